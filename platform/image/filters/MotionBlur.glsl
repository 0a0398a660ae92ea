// The average along a straight streak from p - reach to p + reach, in up to
// 63 evenly spaced bilinear reads.
vec4 motionBlur(Sampler image, vec2 reach)
{
    vec2 p = destCoord();
    float len = length(reach);
    int n = int(clamp(ceil(len), 1.0, 31.0));
    vec4 box = samplerExtent(image);
    bool inside = filterInside(box, p, abs(reach) + 1.0);
    vec4 sum = vec4(0.0);
    for (int i = -n; i <= n; ++i) {
        vec2 q = p + reach * (float(i) / float(n));
        sum += inside ? sampleAt(image, q) : filterReadIn(image, box, q);
    }
    return sum / float(2 * n + 1);
}

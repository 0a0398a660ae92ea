// The average along a straight streak from p - reach to p + reach, in up to
// 63 evenly spaced bilinear reads. Plain reads: beyond the extent the
// picture reads transparent (or repeats its edge when clamped).
vec4 motionBlur(Sampler image, vec2 reach)
{
    vec2 p = destCoord();
    float len = length(reach);
    int n = int(clamp(ceil(len), 1.0, 31.0));
    vec4 sum = vec4(0.0);
    for (int i = -n; i <= n; ++i)
        sum += sampleAt(image, p + reach * (float(i) / float(n)));
    return sum / float(2 * n + 1);
}

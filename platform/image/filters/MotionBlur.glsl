// The average of `count` evenly spaced bilinear reads along the straight
// streak from p - reach to p + reach (one read, at p, when count is 1).
// Plain reads: beyond the extent the picture reads transparent (or repeats
// its edge when clamped).
vec4 motionBlur(Sampler image, vec2 reach, float count)
{
    vec2 p = destCoord();
    int n = int(count);
    vec2 step = n > 1 ? 2.0 * reach / float(n - 1) : vec2(0.0);
    vec2 q = p - (n > 1 ? reach : vec2(0.0));
    vec4 sum = vec4(0.0);
    for (int i = 0; i < n; ++i)
        sum += sampleAt(image, q + float(i) * step);
    return sum / float(max(n, 1));
}

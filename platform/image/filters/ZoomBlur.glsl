// Streaks towards the centre: at distance d the streak is amount (1 - e^(-d/amount))
// long, so the middle stays sharp and the edges smear by at most amount.
// Plain reads: beyond the extent the picture reads transparent.
vec4 zoomBlur(Sampler image, vec2 centre, float amount)
{
    vec2 p = destCoord();
    vec2 toCentre = centre - p;
    float d = length(toCentre);
    if (d <= 0.0 || amount <= 0.0)
        return sampleAt(image, p);
    float len = amount * (1.0 - exp(-d / amount));
    vec2 stride = toCentre / d * len;
    int n = int(clamp(ceil(len), 1.0, 48.0));
    vec4 sum = vec4(0.0);
    for (int i = 0; i <= n; ++i)
        sum += sampleAt(image, p + stride * (float(i) / float(n)));
    return sum / float(n + 1);
}

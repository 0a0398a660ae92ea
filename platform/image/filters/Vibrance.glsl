// Saturation changed by amount, scaled down for colours that are already
// saturated, so dull colours gain most and skin tones stay natural.
vec4 vibrance(Sample c, float amount)
{
    vec4 u = filterUnpremultiply(c);
    vec3 e = filterEncodeSRGB(u.rgb);
    float hi = max(e.r, max(e.g, e.b));
    float lo = min(e.r, min(e.g, e.b));
    float saturation = clamp(hi - lo, 0.0, 1.0);
    float gain = 1.0 + amount * (1.0 - saturation);
    float grey = filterLuminance(e);
    e = grey + (e - grey) * gain;
    return filterPremultiply(vec4(filterDecodeSRGB(e), u.a));
}

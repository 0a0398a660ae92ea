// `local` is the picture blurred over the radius (or the picture itself): its
// luminance decides how much of a pixel counts as shadow or highlight.
vec4 highlightShadowAdjust(Sample c, Sample local, float shadowAmount, float highlightAmount)
{
    vec4 u = filterUnpremultiply(c);
    vec4 l = filterUnpremultiply(local);
    float around = clamp(filterEncode1(filterLuminance(l.rgb)), 0.0, 1.0);
    vec3 e = filterEncodeSRGB(u.rgb);
    float shadowWeight = (1.0 - around) * (1.0 - around);
    float highlightWeight = around * around;
    // Shadows: lift (or deepen) towards a brightened curve of the pixel.
    vec3 lifted = 1.0 - (1.0 - e) * (1.0 - e);
    vec3 deepened = e * e;
    vec3 shadowTarget = shadowAmount >= 0.0 ? lifted : deepened;
    e = mix(e, shadowTarget, abs(shadowAmount) * shadowWeight);
    // Highlights: below 1, pull bright pixels down in proportion.
    e = mix(e, e * (0.5 + 0.5 * highlightAmount), (1.0 - highlightAmount) * highlightWeight);
    return filterPremultiply(vec4(filterDecodeSRGB(e), u.a));
}

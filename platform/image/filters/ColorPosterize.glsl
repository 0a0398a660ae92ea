// Levels on a perceptual (sRGB-encoded) scale, so that the steps look even.
vec4 colorPosterize(Sample c, float levels)
{
    vec4 u = filterUnpremultiply(c);
    vec3 e = clamp(filterEncodeSRGB(u.rgb), 0.0, 1.0);
    float steps = max(levels - 1.0, 1.0);
    e = floor(e * steps + 0.5) / steps;
    return filterPremultiply(vec4(filterDecodeSRGB(e), u.a));
}

// The gradient strip read across its middle row at the pixel's sRGB-encoded
// luminance: 0 at the centre of its first pixel, 1 at the centre of its last.
vec4 colorMap(Sampler image, Sampler gradient)
{
    vec4 u = filterUnpremultiply(sampleAt(image, destCoord()));
    vec4 g = samplerExtent(gradient);
    float t = clamp(filterEncode1(filterLuminance(u.rgb)), 0.0, 1.0);
    vec2 at = vec2(g.x + 0.5 + t * max(g.z - 1.0, 0.0), g.y + 0.5 * g.w);
    vec4 mapped = filterUnpremultiply(filterRead(gradient, at));
    return filterPremultiply(vec4(mapped.rgb, u.a * mapped.a));
}

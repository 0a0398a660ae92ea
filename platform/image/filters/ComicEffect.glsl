// Flat colour in four levels with dark outlines where the luminance turns.
vec4 comicEffect(Sampler image)
{
    vec2 p = destCoord();
    vec4 u = filterUnpremultiply(filterRead(image, p));
    float l[9];
    int k = 0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            l[k++] = filterEncode1(filterLuminance(filterUnpremultiply(filterRead(image, p + vec2(x, y))).rgb));
    float gx = (l[2] + 2.0 * l[5] + l[8]) - (l[0] + 2.0 * l[3] + l[6]);
    float gy = (l[6] + 2.0 * l[7] + l[8]) - (l[0] + 2.0 * l[1] + l[2]);
    float edge = smoothstep(0.25, 0.6, length(vec2(gx, gy)));
    vec3 e = clamp(filterEncodeSRGB(u.rgb), 0.0, 1.0);
    e = floor(e * 3.0 + 0.5) / 3.0;
    e = mix(e, vec3(0.05), edge);
    return filterPremultiply(vec4(filterDecodeSRGB(e), u.a));
}

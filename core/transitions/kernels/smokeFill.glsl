// Stage haze rolling over a picture, lit by two projectors.
// look = (amount, time, scale, beam level); ambient: the haze's colour;
// sources = (first x, first y, second x, second y); colourA, colourB: the
// projectors' colours.
vec4 smokeFill(Sampler image, vec4 look, vec4 ambient, vec4 sources, vec4 colourA, vec4 colourB)
{
    vec2 d = destCoord();
    float s = stageSmoke(d, look.z, look.y) * look.x;
    float veil = clamp(0.06 * look.x + 0.8 * s, 0.0, 0.85);
    float reach = look.z * 0.7;
    float a = exp(-distance(d, sources.xy) / reach);
    float c = exp(-distance(d, sources.zw) / reach);
    vec3 glow = ambient.rgb + (colourA.rgb * a + colourB.rgb * c) * 0.8 * look.w;
    vec3 base = sampleAt(image, samplerTransform(image, d)).rgb;
    return vec4(base * (1.0 - 0.6 * veil) + glow * veil, 1.0);
}

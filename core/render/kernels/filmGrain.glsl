// Luminance-dependent film grain: a mono grain and a weaker dye grain of
// value noise, strongest in the mid-tones and fading to 0.3 of its strength
// in black and white, added in gamma-encoded values. Above white (extended
// range) the grain keeps white's strength: the mid-tone bump 3 y (1 - y)
// turns negative there and would invert the grain.
// grain = (offset, cell size in pixels, strength, unused).
vec4 filmGrain(Sample s, vec4 grain)
{
    vec2 d = destCoord() / grain.y + vec2(grain.x, 0.37 * grain.x);
    float mono = valueNoise(d) * 0.6 + valueNoise(d * 2.13 + 5.1) * 0.4 - 0.5;
    vec3 dye = vec3(valueNoise(d * 1.7 + 3.0), valueNoise(d * 1.7 + 11.0), valueNoise(d * 1.7 + 23.0)) - 0.5;
    vec3 c = toGamma(s.rgb);
    float y = clamp(luma(c), 0.0, 1.0);
    float response = 0.3 + 3.0 * y * (1.0 - y);
    c += (mono * 0.85 + dye * 0.3) * grain.z * response;
    return vec4(toLinear(c), s.a);
}

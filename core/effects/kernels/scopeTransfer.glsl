// A letterboxed widescreen print: luminance from a mix of the sharp and soft
// picture, colour from the soft copy read a little late, a faint cross-tint,
// and grainy near-black bars. bars = (bottom of the band, top, edge softness,
// colour delay); look = (blur mix, grain seed, 0, 0).
vec4 scopeTransfer(Sampler image, Sampler soft, vec4 bars, vec4 look)
{
    vec2 d = destCoord();
    vec3 sharp = sampleAt(image, samplerTransform(image, d)).rgb;
    vec3 blurred = sampleAt(soft, samplerTransform(soft, d)).rgb;
    vec3 late = sampleAt(soft, samplerTransform(soft, d - vec2(bars.w, 0.0))).rgb;
    float Y = luma(mix(sharp, blurred, look.x));
    vec3 c = Y + (late - luma(late));
    c += vec3(-0.012, 0.008, 0.014) * (1.0 - Y) + vec3(0.018, 0.006, -0.012) * Y;
    float inside = smoothstep(bars.x - bars.z, bars.x + bars.z, d.y) * (1.0 - smoothstep(bars.y - bars.z, bars.y + bars.z, d.y));
    float black = 0.03 + 0.025 * (hash12(floor(d / 1.5) + 17.0 * look.y) - 0.5);
    return vec4(mix(vec3(black), clamp(c, 0.0, 1.0), inside), 1.0);
}

// Moving rain mist: streaky curtains falling and drifting with the wind,
// thickened where a gust passes, over a faint haze. Red = density.
// gusts: the 24 × 1 gust strip; frame = the pass's rectangle;
// look = (time, slant, strip width, 0).
vec4 rainMist(Sampler gusts, vec4 frame, vec4 look)
{
    vec2 d = destCoord();
    vec2 uv = (d - frame.xy) / frame.w;
    float time = look.x;
    float slant = look.y;
    float g = sampleAt(gusts, samplerTransform(gusts, vec2(clamp((d.x - frame.x) / frame.z * look.z, 0.5, look.z - 0.5), 0.5))).r;
    vec2 q = vec2((uv.x + uv.y * slant) * 3.2 - time * (0.35 + 0.5 * slant), uv.y * 0.7 + time * 1.6);
    float curtains = fbm(q + vec2(1.5 * fbm(vec2(1.3 * uv.x - 0.2 * time, 0.15 * time)), 0.0));
    float sheets = smoothstep(0.42 - 0.12 * g, 0.75 - 0.1 * g, curtains) * (0.35 + 0.65 * g);
    float haze = fbm(vec2(1.4 * uv.x - 0.08 * time + 17.0, 1.8 * uv.y + 0.05 * time + 17.0));
    return vec4(clamp(0.75 * sheets + 0.35 * haze, 0.0, 1.0), 0.0, 0.0, 1.0);
}

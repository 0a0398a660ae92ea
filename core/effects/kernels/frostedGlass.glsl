// The picture seen through a cold window pane: misted toward the edges and
// corners, with frost ferns of two panes growing in level by level.
// frame = the picture's extent; amount 0…1.
vec4 frostedGlass(Sampler picture, Sampler blurred, Sampler sharp, Sampler soft, vec4 frame, float amount)
{
    vec2 d = destCoord();
    vec4 p = sampleAt(picture, samplerTransform(picture, d));
    vec2 uv = (d - frame.xy) / frame.zw - 0.5;
    float edge = max(2.0 * abs(uv.x), 2.0 * abs(uv.y));
    float corner = 1.41 * length(uv);
    float mist = smoothstep(0.92 - 0.6 * amount, 1.08, max(0.8 * edge, corner)) * smoothstep(0.0, 0.3, amount);
    vec3 c = mix(p.rgb, sampleAt(blurred, samplerTransform(blurred, d)).rgb, mist);
    c = mix(c, vec3(0.5, 0.66, 0.84) * (0.55 + 0.55 * luma(c)), 0.5 * mist);
    vec4 s = sampleAt(soft, samplerTransform(soft, d));
    float grownBack = 1.0 - smoothstep(amount - 0.1, amount, s.g / max(s.r, 0.02));
    c = mix(c, vec3(0.62, 0.77, 0.93), clamp(s.r, 0.0, 1.0) * grownBack * 0.55);
    vec4 f = sampleAt(sharp, samplerTransform(sharp, d));
    float grown = 1.0 - smoothstep(amount - 0.04, amount, f.g / max(f.r, 0.02));
    vec3 ice = mix(vec3(0.46, 0.64, 0.86), vec3(0.86, 0.93, 1.0), f.b / max(f.r, 0.02));
    c = mix(c, ice, clamp(f.r, 0.0, 1.0) * grown * 0.82);
    return vec4(c, p.a);
}

// A coarse thermal camera: people hot, hottest in the middle of the body; the
// room cold, lamps and windows a little warmer; 18 heat bands on a navy to
// white palette, shimmer, sensor noise and a darkened visor edge.
// look = (time, short side, 0, 0); momentsAt: where to read the moments.
vec3 heat(float T)
{
    float x = 6.0 * clamp(T, 0.0, 1.0);
    vec3 s0 = vec3(0.02, 0.01, 0.12), s1 = vec3(0.08, 0.1, 0.62), s2 = vec3(0.5, 0.08, 0.62),
         s3 = vec3(0.95, 0.12, 0.12), s4 = vec3(1.0, 0.55, 0.05), s5 = vec3(1.0, 0.92, 0.2),
         s6 = vec3(1.0, 1.0, 0.92);
    if (x < 1.0) return mix(s0, s1, x);
    if (x < 2.0) return mix(s1, s2, x - 1.0);
    if (x < 3.0) return mix(s2, s3, x - 2.0);
    if (x < 4.0) return mix(s3, s4, x - 3.0);
    if (x < 5.0) return mix(s4, s5, x - 4.0);
    return mix(s5, s6, x - 5.0);
}

vec4 thermalVision(Sampler soft, Sampler matte, Sampler core, Sampler moments, vec4 frame, vec4 look, vec2 momentsAt)
{
    vec2 d = destCoord();
    float t = look.x;
    float S = look.y;
    float someone = sampleAt(moments, samplerTransform(moments, momentsAt)).b > 0.002 ? 1.0 : 0.0;
    vec2 n = vec2(valueNoise(d / (0.03 * S) + vec2(0.0, 2.0 * t)), valueNoise(d / (0.03 * S) + vec2(13.0, 2.0 * t))) - 0.5;
    float m0 = sampleAt(matte, samplerTransform(matte, d)).r * someone;
    vec2 at = d + n * S * (0.002 + 0.004 * m0);
    float y = luma(sampleAt(soft, samplerTransform(soft, at)).rgb);
    float m = sampleAt(matte, samplerTransform(matte, at)).r * someone;
    float body = clamp(1.6 * sampleAt(core, samplerTransform(core, at)).r, 0.0, 1.0) * someone;
    float room = someone > 0.5 ? 0.06 + 0.3 * y + 0.35 * smoothstep(0.82, 1.0, y) : 0.05 + 0.62 * y;
    float person = 0.5 + 0.42 * body + 0.22 * (y - 0.3);
    float T = mix(room, person, m);
    T += (hash12(floor(d / max(1.0, 0.003 * S)) + floor(30.0 * t)) - 0.5) * 0.025;
    T = floor(18.0 * T + 0.5) / 18.0;
    vec3 c = heat(T);
    vec2 uv = (d - frame.xy) / frame.zw - 0.5;
    c *= 1.0 - 0.55 * smoothstep(0.25, 0.75, 0.9 * length(uv * vec2(frame.z / frame.w, 1.0)));
    return vec4(c, 1.0);
}

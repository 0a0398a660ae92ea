// Billows of dust rolling across the frame, thicker in the gusts and lit
// from above, and the close clouds that race past in strong gusts.
// Output (thick, lit, front, 1). look = (time, time × travel rate, strip
// width, time × speed).
float sandGust(Sampler gusts, vec2 d, vec4 frame, float strip)
{
    return sampleAt(gusts, samplerTransform(gusts, vec2(clamp((d.x - frame.x) / frame.z * strip, 0.5, strip - 0.5), 0.5))).r;
}

vec4 sandDust(Sampler gusts, vec4 frame, vec4 look)
{
    vec2 d = destCoord();
    vec2 uv = (d - frame.xy) / frame.w;
    float time = look.x;
    float travel = look.y;
    float g = sandGust(gusts, d, frame, look.z);
    vec2 roll = vec2(fbm(vec2(1.3 * uv.x - 0.6 * travel, 2.0 * uv.y + 0.25 * time)),
                     fbm(vec2(1.3 * uv.x - 0.6 * travel + 7.3, 2.0 * uv.y - 0.2 * time + 3.1))) - 0.5;
    vec2 far = vec2(0.9 * (uv.x - 0.3 * travel), 2.6 * uv.y) + 1.4 * roll;
    vec2 near = vec2(1.7 * (uv.x - 0.65 * travel), 4.0 * uv.y) + 2.2 * roll + 19.0;
    float body = 0.6 * fbm(far) + 0.4 * fbm(near);
    float thick = smoothstep(0.62 - 0.32 * g, 0.86 - 0.2 * g, body);
    float above = 0.6 * fbm(far + vec2(0.0, 0.12)) + 0.4 * fbm(near + vec2(0.0, 0.18));
    float lit = clamp(0.5 + 4.0 * (body - above), 0.0, 1.0);
    vec2 swirl = vec2(fbm(vec2(1.1 * uv.x - 0.9 * look.w, 1.6 * uv.y + 0.6 * time) + 41.0),
                      fbm(vec2(1.1 * uv.x - 0.9 * look.w + 3.7, 1.6 * uv.y - 0.5 * time) + 53.0)) - 0.5;
    vec2 close = vec2(0.55 * (uv.x - look.w), 1.3 * uv.y) + 1.6 * swirl + 71.0;
    float mass = 0.75 * fbm(close) + 0.25 * fbm(2.7 * close + 5.0);
    float front = smoothstep(0.64 - 0.24 * g, 0.84 - 0.16 * g, mass) * smoothstep(0.05, 0.4, g);
    return vec4(thick, lit, front, 1.0);
}

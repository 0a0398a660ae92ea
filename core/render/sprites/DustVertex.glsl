// One quad per dust piece (rect, cell, seed), moved by the draw's mode:
// scatter (≤ 0.5), pour (< 1.5), drain (< 2.5) or ember.

layout(std430, binding = 1) readonly buffer DustPieces { vec4 pieces[]; };

out vec2 uv;
flat out float opacity;
flat out vec4 tint;

void main()
{
    vec2 q = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    int base = gl_InstanceID * 3;
    vec4 rect = pieces[base];
    vec4 cell = pieces[base + 1];
    vec4 seed = pieces[base + 2];
    vec4 state = u1;
    float mode = u2.x;
    uv = vec2(mix(cell.x, cell.z, q.x), mix(cell.w, cell.y, q.y));
    vec2 at;
    if (mode <= 0.5) {
        // At rest each piece lies exactly in place.
        float age = clamp((state.x - seed.x) / 0.45, 0.0, 1.0);
        float size = 1.0 - age * (0.35 + 0.35 * seed.z);
        float turn = age * (seed.y - 0.5) * 9.0;
        vec2 local = (q - 0.5) * rect.zw * size;
        vec2 turned = age > 0.0 ? rotated(local, turn) : local;
        vec2 drift = vec2(state.y * (0.35 + 0.65 * seed.y) * age * age
                              + sin(7.0 * age + 6.28 * seed.w) * rect.z * 3.0 * age,
                          state.z * (seed.w - 0.3) * age * age);
        at = rect.xy + 0.5 * rect.zw + turned + drift;
        opacity = state.w * (1.0 - age * age * age);
        tint = vec4(1.0);
    } else {
        float u = clamp((rect.y - u2.y) / max(1.0, u2.z - u2.y), 0.0, 1.0);
        vec2 where = rect.xy + rect.zw * q;
        vec2 offset = vec2(0.0);
        float seen = 1.0;
        if (mode < 1.5) {
            float heap = 0.09 * sin(24.0 * rect.x / u0.x + seed.y) + 0.05 * sin(80.0 * rect.x / u0.x);
            float start = 0.62 * u + 0.09 + heap + 0.09 * seed.y;
            float left = 1.0 - clamp((state.x - start) / 0.2, 0.0, 1.0);
            seen = state.x > start ? 1.0 : 0.0;
            offset = vec2(sin(9.0 * left + 6.28 * seed.w) * rect.z * 1.5 * left,
                          state.z * (1.0 - (1.0 - left) * (1.0 - left)));
        } else if (mode < 2.5) {
            float start = 0.7 * u + 0.1 * seed.y;
            float gone = clamp((state.x - start) / 0.3, 0.0, 1.0);
            offset = vec2(0.0, -state.z * gone * gone);
            seen = 1.0 - gone * gone * gone;
        } else {
            float age = clamp((state.x - (0.5 - 0.9 * seed.x)) / 0.3, 0.0, 1.0);
            seen = (age > 0.0 && seed.y < state.y)
                ? sin(3.14 * age) * (0.6 + 0.4 * sin(40.0 * age + 6.28 * seed.w)) : 0.0;
            offset = vec2(0.25 * state.z * sin(5.0 * age + 6.28 * seed.w) + 0.3 * state.z * age,
                          state.z * (0.5 + seed.z) * age);
            where = rect.xy + 0.5 * rect.zw + (q - 0.5) * rect.zw * 0.6;
        }
        at = where + offset;
        opacity = state.w * seen;
        tint = mode > 2.5 ? vec4(3.0, 1.1, 0.2, 1.0) : vec4(1.0);
    }
    gl_Position = clipPosition(at + u0.zw);
}

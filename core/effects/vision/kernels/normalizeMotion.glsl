// The neighbourhood's mean motion of what moves, in frame pixels (s per flow
// pixel); lone moving specks fade out.
vec4 normalizeMotion(Sample weighted, float s)
{
    vec2 motion = weighted.a > 0.0001 ? weighted.rg / weighted.a : vec2(0.0);
    return vec4(motion * s * smoothstep(0.005, 0.06, weighted.a), 0.0, 1.0);
}

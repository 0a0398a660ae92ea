// gridFragment, plainFragment and tableFragment, one by FLOOR_KIND (1, 2, 3).
// Needs StageShadow.glsl.

in FloorOut { vec3 world; } v;
out vec4 result;

float stage_hash(float n) { return fract(sin(n) * 43758.5453); }

float stage_noise(float x)
{
    float i = floor(x), s = fract(x);
    return mix(stage_hash(i), stage_hash(i + 1.0), s * s * (3.0 - 2.0 * s));
}

void main()
{
    vec3 world = v.world;
#if FLOOR_KIND == 1
    vec2 g = world.xz / 2.0;
    vec2 d = abs(fract(g - 0.5) - 0.5) / max(fwidth(g), vec2(0.0001));
    float line = 1.0 - min(min(d.x, d.y), 1.0);
    float fade = exp(-max(0.0, -world.z) / 45.0);
    result = vec4(vec3(0.0, 0.012, 0.035) * fade + vec3(0.1, 0.6, 1.0) * 0.8 * line * fade * params.w, 1.0);
#elif FLOOR_KIND == 2
    float shade = lit(world, vec3(0.0, 1.0, 0.0));
    result = vec4(floorInfo.rgb * (0.45 + 0.55 * max(0.0, light.y) * shade), 1.0);
#else
    float shade = lit(world, vec3(0.0, 0.0, 1.0));
    vec2 p = world.xy;
    float y = p.y + 0.35 * sin(0.11 * p.x + 1.7) + 0.15 * sin(0.37 * p.x);
    float fine = stage_noise(14.0 * y + 2.0 * stage_noise(0.8 * p.x));
    float lines = stage_noise(3.1 * y + 3.0 * stage_noise(0.15 * p.x));
    float streak = stage_noise(0.6 * y + 7.0);
    float pores = 0.08 * smoothstep(0.75, 1.0, stage_noise(9.0 * p.x + 40.0 * y));
    vec3 wood = mix(vec3(0.27, 0.16, 0.085), vec3(0.47, 0.31, 0.18), 0.45 * lines + 0.3 * streak + 0.25 * fine)
                * (1.0 - pores);
    vec3 r = reflect(-normalize(light.xyz), vec3(0.0, 0.0, 1.0));
    vec3 toEye = normalize(eye.xyz - world);
    result = vec4(wood * (0.5 + 0.65 * max(0.0, light.z) * shade)
                  + vec3(0.06 * pow(max(0.0, dot(r, toEye)), 12.0) * shade), 1.0);
#endif
}

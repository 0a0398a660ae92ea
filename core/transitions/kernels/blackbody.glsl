// The colour of burning matter at heat t (0 cold soot, about 1 white hot),
// reaching 1.5 times pale yellow-white at its hottest. Placed before the
// kernels of fire that use it.
vec3 blackbody(float t)
{
    vec3 c = vec3(0.045, 0.04, 0.038);
    c = mix(c, vec3(0.42, 0.06, 0.012), smoothstep(0.1, 0.32, t));
    c = mix(c, vec3(1.0, 0.33, 0.035), smoothstep(0.32, 0.56, t));
    c = mix(c, vec3(1.0, 0.68, 0.18), smoothstep(0.56, 0.8, t));
    c = mix(c, vec3(1.0, 0.95, 0.78), smoothstep(0.8, 1.1, t));
    return c * (1.0 + 0.5 * smoothstep(0.95, 1.4, t));
}

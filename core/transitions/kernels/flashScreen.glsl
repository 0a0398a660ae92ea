// The flash's screen of `light` over `base`, keeping light above white when
// hdr is 1, and a premultiplied colour's channels scaled as a colour matrix
// scales them: shared by its glow and its light.
vec4 flashScreen(vec4 light, vec4 base, float hdr)
{
    vec4 plain = light + base - light * base;
    vec3 a = min(light.rgb, vec3(1.0));
    vec3 b = min(base.rgb, vec3(1.0));
    vec3 over = max(light.rgb - 1.0, vec3(0.0)) + max(base.rgb - 1.0, vec3(0.0));
    return hdr > 0.5 ? vec4(a + b - a * b + over, plain.a) : plain;
}

vec4 flashScaled(vec4 c, vec3 k)
{
    return c.a > 0.0 ? vec4(c.rgb * k, c.a) : vec4(0.0);
}

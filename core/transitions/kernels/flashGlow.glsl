// The flash's glow: its three blurs, tight to wide, each tinted (each
// tint.rgb scales a channel) and screened in turn over opaque black, with the
// screen that keeps light above white when hdr is 1.
vec4 flashGlowScreen(vec4 light, vec4 base, float hdr)
{
    vec4 plain = light + base - light * base;
    vec3 a = min(light.rgb, vec3(1.0));
    vec3 b = min(base.rgb, vec3(1.0));
    vec3 over = max(light.rgb - 1.0, vec3(0.0)) + max(base.rgb - 1.0, vec3(0.0));
    return hdr > 0.5 ? vec4(a + b - a * b + over, plain.a) : plain;
}

vec4 flashGlowTinted(vec4 c, vec4 tint)
{
    return c.a > 0.0 ? vec4(c.rgb * tint.rgb, c.a) : vec4(0.0);
}

vec4 flashGlow(Sample tight, Sample middle, Sample wide, vec4 tint0, vec4 tint1, vec4 tint2, float hdr)
{
    vec4 glow = vec4(0.0, 0.0, 0.0, 1.0);
    glow = flashGlowScreen(flashGlowTinted(tight, tint0), glow, hdr);
    glow = flashGlowScreen(flashGlowTinted(middle, tint1), glow, hdr);
    return flashGlowScreen(flashGlowTinted(wide, tint2), glow, hdr);
}

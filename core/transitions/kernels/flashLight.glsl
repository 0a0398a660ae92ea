// The flash's light laid on its picture in one pass: the picture lifted and
// cooled (its red, green and blue times base.rgb), the glow screened over
// it at amounts.x and the rays screened over that at amounts.y, with the
// screen that keeps light above white when base.w is 1.

vec4 flashLightScreen(vec4 light, vec4 base, float hdr)
{
    vec4 plain = light + base - light * base;
    vec3 a = min(light.rgb, vec3(1.0));
    vec3 b = min(base.rgb, vec3(1.0));
    vec3 over = max(light.rgb - 1.0, vec3(0.0)) + max(base.rgb - 1.0, vec3(0.0));
    return hdr > 0.5 ? vec4(a + b - a * b + over, plain.a) : plain;
}

// Each channel of a premultiplied colour times `k`, as a colour matrix scales it.
vec4 flashLightScaled(vec4 c, vec3 k)
{
    return c.a > 0.0 ? vec4(c.rgb * k, c.a) : vec4(0.0);
}

vec4 flashLight(Sample picture, Sample glow, Sample rays, vec4 base, vec2 amounts)
{
    vec4 lit = flashLightScaled(picture, base.rgb);
    lit = flashLightScreen(flashLightScaled(glow, vec3(amounts.x)), lit, base.w);
    return flashLightScreen(flashLightScaled(rays, vec3(amounts.y)), lit, base.w);
}

// The glow screened over the picture at the intensity.
vec4 bloom(Sample c, Sample glow, float intensity)
{
    vec3 base = clamp(c.rgb, 0.0, 1.0);
    vec3 rgb = c.rgb + intensity * glow.rgb * (1.0 - base);
    float a = c.a + (1.0 - c.a) * glow.a * min(intensity, 1.0);
    return vec4(rgb, a);
}

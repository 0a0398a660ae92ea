// A sprite target back to the working space: its premultiplied colours are
// sRGB-encoded (light above 1 on the extended curve, as the half-float
// target keeps it); decoded to linear light, premultiplied again.
float spriteLinear(float e)
{
    float a = abs(e);
    float l = a <= 0.04045 ? a / 12.92 : pow((a + 0.055) / 1.055, 2.4);
    return e < 0.0 ? -l : l;
}

vec4 spriteDecode(Sample c)
{
    if (c.a <= 0.0) return vec4(0.0);
    vec3 e = c.rgb / c.a;
    return vec4(vec3(spriteLinear(e.r), spriteLinear(e.g), spriteLinear(e.b)) * c.a, c.a);
}

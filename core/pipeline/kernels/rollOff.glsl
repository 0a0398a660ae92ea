// Brings HDR light into standard range without clipping its hue: colours
// whose brightest channel is at most 0.8 pass untouched; brighter ones are
// scaled as a whole so that the brightest channel eases towards 1.0.
vec4 rollOff(Sample c)
{
    float top = max(c.r, max(c.g, c.b));
    const float knee = 0.8;
    if (top <= knee) return c;
    float eased = knee + (1.0 - knee) * (1.0 - exp((knee - top) / (1.0 - knee)));
    return vec4(c.rgb * (eased / top), c.a);
}

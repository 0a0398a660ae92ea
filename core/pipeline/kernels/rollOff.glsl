// Brings HDR light into standard range without clipping its hue: colours
// whose brightest channel is at most the knee pass untouched; brighter ones
// are scaled as a whole so that the brightest channel eases towards 1.0.
// The curve is the colour mapping's rolledOffTop (ColorSpace.h), which the
// processor's frames and the canvas's inverse use, and the compositor's
// tests hold this one to it over the whole range of light; the knee is
// handed in from there.
vec4 rollOff(Sample c, float knee)
{
    float top = max(c.r, max(c.g, c.b));
    if (top <= knee) return c;
    float eased = knee + (1.0 - knee) * (1.0 - exp((knee - top) / (1.0 - knee)));
    return vec4(c.rgb * (eased / top), c.a);
}

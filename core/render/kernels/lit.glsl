// Lets light that rises above the picture beneath it ease towards
// base + room along a soft shoulder instead of clipping: the colour is scaled
// as a whole, so its hue stays, and the shoulder never reaches base + room.
vec4 lit(Sample s, Sample under, float room)
{
    float base = max(max(under.r, under.g), max(under.b, 1.0));
    float top = max(s.r, max(s.g, s.b));
    if (top <= base) return s;
    float eased = base + room * (1.0 - exp((base - top) / room));
    return vec4(s.rgb * (eased / top), s.a);
}

// The red channel read `shift` back and the blue `shift` on, green in place,
// each kept at 0 or more, with the most alpha of the three reads: the three
// channels laid apart and joined by their maximum, in one pass.
vec4 rgbSplit(Sampler image, vec2 shift)
{
    vec2 p = destCoord();
    vec4 r = sampleAt(image, p - shift);
    vec4 g = sampleAt(image, p);
    vec4 b = sampleAt(image, p + shift);
    return vec4(max(r.r, 0.0), max(g.g, 0.0), max(b.b, 0.0), max(max(r.a, g.a), b.a));
}

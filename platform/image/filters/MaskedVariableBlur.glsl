// The picture and three blurs of it at a third, two thirds and all of the
// radius; the mask's green (0 sharp, 1 the full radius) picks between them.
vec4 maskedVariableBlur(Sample sharp, Sample third, Sample twoThirds, Sample full, Sample mask)
{
    float m = clamp(mask.g, 0.0, 1.0) * 3.0;
    if (m <= 1.0)
        return mix(sharp, third, m);
    if (m <= 2.0)
        return mix(third, twoThirds, m - 1.0);
    return mix(twoThirds, full, m - 2.0);
}

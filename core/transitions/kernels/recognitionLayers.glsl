// The layers of the recognition display laid over the graded picture in
// one pass, as the colour matrix (for fades and dimming), the source-over
// composite and the screen blends (whose programs come first) would lay
// them one at a time: the glare, the header strip and the display faded by
// amounts.x, then the candidate strip and the match group as they are,
// then the two glints dimmed by amounts.y and screened, keeping light
// above white when amounts.z is 1. Each full-frame pass in between would
// cost more than its layer.
vec4 recognitionScaled(vec4 c, vec4 rows)
{
    return colorMatrix(c, vec4(rows.x, 0.0, 0.0, 0.0), vec4(0.0, rows.y, 0.0, 0.0), vec4(0.0, 0.0, rows.z, 0.0),
                       vec4(0.0, 0.0, 0.0, rows.w), vec4(0.0));
}

vec4 recognitionScreened(vec4 glint, vec4 g, vec3 amounts)
{
    vec4 light = amounts.y < 1.0 ? recognitionScaled(glint, vec4(amounts.yyy, 1.0)) : glint;
    return amounts.z > 0.5 ? hdrScreen(light, g) : blendScreen(light, g);
}

vec4 recognitionLayers(Sample base, Sample glare, Sample header, Sample display, Sample strip, Sample match,
                       Sample glint0, Sample glint1, vec3 amounts)
{
    vec4 fade = vec4(1.0, 1.0, 1.0, amounts.x);
    vec4 g = base;
    vec4 top = recognitionScaled(glare, fade);
    g = top + g * (1.0 - top.a);
    top = recognitionScaled(header, fade);
    g = top + g * (1.0 - top.a);
    top = recognitionScaled(display, fade);
    g = top + g * (1.0 - top.a);
    g = strip + g * (1.0 - strip.a);
    g = match + g * (1.0 - match.a);
    if (amounts.y > 0.0) {
        g = recognitionScreened(glint0, g, amounts);
        g = recognitionScreened(glint1, g, amounts);
    }
    return g;
}

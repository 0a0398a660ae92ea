// The layers of the recognition display laid over the graded picture in
// one pass, as the colour matrix (for the fades) and the source-over
// composite would lay them one at a time: the glare, the header strip and
// the display faded by `scan`, then the candidate strip and the match
// group as they are. Each full-frame pass in between would cost more than
// its layer.
vec4 recognitionFaded(vec4 c, float alpha)
{
    return colorMatrix(c, vec4(1.0, 0.0, 0.0, 0.0), vec4(0.0, 1.0, 0.0, 0.0), vec4(0.0, 0.0, 1.0, 0.0),
                       vec4(0.0, 0.0, 0.0, alpha), vec4(0.0));
}

vec4 recognitionLayers(Sample base, Sample glare, Sample header, Sample display, Sample strip, Sample match, float scan)
{
    vec4 g = base;
    vec4 top = recognitionFaded(glare, scan);
    g = top + g * (1.0 - top.a);
    top = recognitionFaded(header, scan);
    g = top + g * (1.0 - top.a);
    top = recognitionFaded(display, scan);
    g = top + g * (1.0 - top.a);
    g = strip + g * (1.0 - strip.a);
    return match + g * (1.0 - match.a);
}

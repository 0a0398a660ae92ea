// A blurred subject outline made crisp again: grey levels either side of one
// half pushed to black and white over a band of 2 d, smoothed by the step.
vec4 cutThreshold(Sample field, float d)
{
    float m = smoothstep(0.5 - d, 0.5 + d, field.r);
    return vec4(m, m, m, 1.0);
}

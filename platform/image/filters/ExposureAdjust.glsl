// factor = 2^EV, worked out once on the CPU.
vec4 exposureAdjust(Sample c, float factor)
{
    return vec4(c.rgb * factor, c.a);
}

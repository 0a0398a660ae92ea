// The image where the mask's green is 1, the background where it is 0.
vec4 blendWithMask(Sample s, Sample d, Sample mask)
{
    return mix(d, s, mask.g);
}

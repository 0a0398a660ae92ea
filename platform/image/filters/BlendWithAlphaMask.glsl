// The image where the mask is opaque, the background where it is clear.
vec4 blendWithAlphaMask(Sample s, Sample d, Sample mask)
{
    return mix(d, s, mask.a);
}

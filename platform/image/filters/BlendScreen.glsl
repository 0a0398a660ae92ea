vec4 blendScreen(Sample s, Sample d)
{
    return s + d - s * d;
}

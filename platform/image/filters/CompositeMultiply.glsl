vec4 compositeMultiply(Sample s, Sample d)
{
    return s * d;
}

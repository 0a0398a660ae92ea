vec4 compositeSourceOut(Sample s, Sample d)
{
    return s * (1.0 - d.a);
}

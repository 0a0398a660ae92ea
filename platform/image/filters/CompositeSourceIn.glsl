vec4 compositeSourceIn(Sample s, Sample d)
{
    return s * d.a;
}

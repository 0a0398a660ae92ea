vec4 compositeMaximum(Sample s, Sample d)
{
    return max(s, d);
}

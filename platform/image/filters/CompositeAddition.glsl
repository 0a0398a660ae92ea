// Light added to light; coverage adds up to full.
vec4 compositeAddition(Sample s, Sample d)
{
    return vec4(s.rgb + d.rgb, min(s.a + d.a, 1.0));
}

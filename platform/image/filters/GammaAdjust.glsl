vec4 gammaAdjust(Sample c, float power)
{
    vec4 u = filterUnpremultiply(c);
    vec3 v = sign(u.rgb) * pow(abs(u.rgb), vec3(power));
    return filterPremultiply(vec4(v, u.a));
}

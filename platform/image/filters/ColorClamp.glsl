vec4 colorClamp(Sample c, vec4 lowest, vec4 highest)
{
    vec4 u = filterUnpremultiply(c);
    return filterPremultiply(min(max(u, lowest), highest));
}

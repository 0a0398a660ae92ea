vec4 colorMatrix(Sample c, vec4 r, vec4 g, vec4 b, vec4 a, vec4 bias)
{
    vec4 u = filterUnpremultiply(c);
    vec4 o = vec4(dot(u, r), dot(u, g), dot(u, b), dot(u, a)) + bias;
    return filterPremultiply(o);
}

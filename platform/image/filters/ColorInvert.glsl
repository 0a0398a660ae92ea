// The negative as a person sees it: inverted on the sRGB-encoded scale.
vec4 colorInvert(Sample c)
{
    vec4 u = filterUnpremultiply(c);
    vec3 e = filterEncodeSRGB(u.rgb);
    return filterPremultiply(vec4(filterDecodeSRGB(1.0 - e), u.a));
}

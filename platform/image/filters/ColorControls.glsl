// k = (saturation, brightness, contrast)
vec4 colorControls(Sample c, vec3 k)
{
    vec4 u = filterUnpremultiply(c);
    vec3 grey = vec3(filterLuminance(u.rgb));
    vec3 v = grey + (u.rgb - grey) * k.x;
    v += k.y;
    v = (v - 0.5) * k.z + 0.5;
    return filterPremultiply(vec4(v, u.a));
}

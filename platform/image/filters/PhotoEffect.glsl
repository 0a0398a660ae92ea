// The photo looks, sepia and X-ray: a colour matrix with bias on the
// sRGB-encoded colour (rows r, g, b: weights in xyz, bias in w), then a
// contrast about a pivot and a black and white level:
// v = black + ((v - pivot) * contrast + pivot) * (white - black).
// curve = (contrast, pivot, black, white).
vec4 photoEffect(Sample c, vec4 r, vec4 g, vec4 b, vec4 curve)
{
    vec4 u = filterUnpremultiply(c);
    vec3 e = filterEncodeSRGB(u.rgb);
    vec3 m = vec3(dot(r.xyz, e) + r.w, dot(g.xyz, e) + g.w, dot(b.xyz, e) + b.w);
    m = (m - curve.y) * curve.x + curve.y;
    m = curve.z + m * (curve.w - curve.z);
    return filterPremultiply(vec4(filterDecodeSRGB(m), u.a));
}

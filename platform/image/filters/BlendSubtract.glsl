// The background less the image, as a separable blend (see BlendOverlay).
vec4 blendSubtract(Sample s, Sample d)
{
    vec3 cs = filterUnpremultiply(s).rgb, cb = filterUnpremultiply(d).rgb;
    return vec4(s.rgb * (1.0 - d.a) + d.rgb * (1.0 - s.a) + s.a * d.a * (cb - cs), s.a + d.a - s.a * d.a);
}

// The separable blend on premultiplied colour:
// S (1 - Da) + D (1 - Sa) + Sa Da B(D / Da, S / Sa).
vec4 blendOverlay(Sample s, Sample d)
{
    vec3 cs = filterUnpremultiply(s).rgb, cb = filterUnpremultiply(d).rgb;
    vec3 b = mix(2.0 * cs * cb, 1.0 - 2.0 * (1.0 - cs) * (1.0 - cb), step(0.5000001, cb));
    return vec4(s.rgb * (1.0 - d.a) + d.rgb * (1.0 - s.a) + s.a * d.a * b, s.a + d.a - s.a * d.a);
}

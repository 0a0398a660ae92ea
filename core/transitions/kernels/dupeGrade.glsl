// The duplicate print's grade in one pass: the tone curve on the filters'
// perceptual scale, saturation about the luminance, the warm cast (gains
// and biases on unpremultiplied colour), then the film grain. Follows the
// tone-curve filter's program and the film grain kernel, whose sources
// come first. colour = (saturation, opacity, unused, unused): the result's
// alpha (and so, premultiplied, its colour) is scaled by the opacity.
vec4 dupeGrade(Sample c, vec4 knots, vec4 tail, vec4 s0, vec4 s1, vec4 s2, vec4 s3, vec4 colour, vec3 gains,
               vec3 bias, vec4 grain)
{
    vec4 u = filterUnpremultiply(c);
    vec3 q = toneCurveValue(sign(u.rgb) * sqrt(abs(u.rgb)), knots, tail, s0, s1, s2, s3);
    vec3 v = sign(q) * q * q;
    vec3 grey = vec3(filterLuminance(v));
    v = grey + (v - grey) * colour.x;
    v = v * gains + bias;
    return filmGrain(filterPremultiply(vec4(v, u.a)), grain) * colour.y;
}

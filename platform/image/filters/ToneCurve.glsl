// A cubic spline of up to four segments, applied to each channel on a
// perceptual scale (the square root of linear light). knots = (x0, x1, x2,
// x3): the curve's first point, then where segments 1 to 3 begin (segments
// the curve does not have begin at 1e30, so they are never picked). Segment
// i is a + b t + c t^2 + d t^3 with t = v - x[i], its coefficients in si.
// Beyond its first point the curve continues along segment 0's tangent;
// from tail.x on, along the line through (tail.x, tail.y) of slope tail.z.
//
// Written without arrays or loops: a software renderer turns a variable
// index into memory traffic per pixel. The three channels go together, and
// each picks its segment by comparisons.
vec3 toneCurveValue(vec3 v, vec4 knots, vec4 tail, vec4 s0, vec4 s1, vec4 s2, vec4 s3)
{
    vec4 k0 = s0;
    vec3 a = vec3(k0.x), b = vec3(k0.y), c = vec3(k0.z), d = vec3(k0.w), from = vec3(knots.x);
    bvec3 past = greaterThan(v, vec3(knots.y));
    a = mix(a, vec3(s1.x), past); b = mix(b, vec3(s1.y), past);
    c = mix(c, vec3(s1.z), past); d = mix(d, vec3(s1.w), past);
    from = mix(from, vec3(knots.y), past);
    past = greaterThan(v, vec3(knots.z));
    a = mix(a, vec3(s2.x), past); b = mix(b, vec3(s2.y), past);
    c = mix(c, vec3(s2.z), past); d = mix(d, vec3(s2.w), past);
    from = mix(from, vec3(knots.z), past);
    past = greaterThan(v, vec3(knots.w));
    a = mix(a, vec3(s3.x), past); b = mix(b, vec3(s3.y), past);
    c = mix(c, vec3(s3.z), past); d = mix(d, vec3(s3.w), past);
    from = mix(from, vec3(knots.w), past);
    vec3 t = v - from;
    vec3 y = a + t * (b + t * (c + t * d));
    y = mix(y, tail.y + tail.z * (v - tail.x), greaterThanEqual(v, vec3(tail.x)));
    return mix(y, s0.x + s0.y * (v - knots.x), lessThanEqual(v, vec3(knots.x)));
}

vec4 toneCurve(Sample c, vec4 knots, vec4 tail, vec4 s0, vec4 s1, vec4 s2, vec4 s3)
{
    vec4 u = filterUnpremultiply(c);
    vec3 p = sign(u.rgb) * sqrt(abs(u.rgb));
    vec3 q = toneCurveValue(p, knots, tail, s0, s1, s2, s3);
    return filterPremultiply(vec4(sign(q) * q * q, u.a));
}

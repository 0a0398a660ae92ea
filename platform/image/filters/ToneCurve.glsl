// A cubic spline of up to four segments, applied to each channel on a
// perceptual scale (the square root of linear light). knots = x of points 0
// to 3, lastKnot = x of point 4; segment i is a + b t + c t^2 + d t^3 with
// t = v - x[i]. Beyond the ends the curve continues along its end tangent.
float toneCurveValue(float v, vec4 knots, float lastKnot, int segments, vec4 s0, vec4 s1, vec4 s2, vec4 s3)
{
    float xs[5] = float[5](knots.x, knots.y, knots.z, knots.w, lastKnot);
    vec4 ss[4] = vec4[4](s0, s1, s2, s3);
    if (v <= xs[0])
        return s0.x + s0.y * (v - xs[0]);
    int last = segments - 1;
    float endX = xs[segments];
    if (v >= endX) {
        vec4 k = ss[last];
        float h = endX - xs[last];
        float y = k.x + h * (k.y + h * (k.z + h * k.w));
        float slope = k.y + h * (2.0 * k.z + 3.0 * h * k.w);
        return y + slope * (v - endX);
    }
    int i = 0;
    while (i < last && v > xs[i + 1])
        ++i;
    vec4 k = ss[i];
    float t = v - xs[i];
    return k.x + t * (k.y + t * (k.z + t * k.w));
}

vec4 toneCurve(Sample c, vec4 knots, float lastKnot, int segments, vec4 s0, vec4 s1, vec4 s2, vec4 s3)
{
    if (segments < 1 || segments > 4)
        return c;
    vec4 u = filterUnpremultiply(c);
    vec3 p = sign(u.rgb) * sqrt(abs(u.rgb));
    vec3 q = vec3(toneCurveValue(p.r, knots, lastKnot, segments, s0, s1, s2, s3),
                  toneCurveValue(p.g, knots, lastKnot, segments, s0, s1, s2, s3),
                  toneCurveValue(p.b, knots, lastKnot, segments, s0, s1, s2, s3));
    return filterPremultiply(vec4(sign(q) * q * q, u.a));
}

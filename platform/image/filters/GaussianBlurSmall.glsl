// A Gaussian too narrow to reach beyond two pixels, in one pass: each axis
// is a centre tap of weight taps.y and a pair of taps (one and two pixels
// out, read together by one bilinear read at distance taps.x) of weight
// taps.z on each side; the nine reads of both axes together make the
// separable product exactly.
vec4 gaussianBlurSmall(Sampler image, vec4 taps)
{
    vec2 p = destCoord();
    float o = taps.x, c = taps.y, e = taps.z;
    vec4 centre = sampleAt(image, p);
    vec4 sides = sampleAt(image, p + vec2(o, 0.0)) + sampleAt(image, p - vec2(o, 0.0))
        + sampleAt(image, p + vec2(0.0, o)) + sampleAt(image, p - vec2(0.0, o));
    vec4 corners = sampleAt(image, p + vec2(o, o)) + sampleAt(image, p + vec2(-o, o))
        + sampleAt(image, p + vec2(o, -o)) + sampleAt(image, p - vec2(o, o));
    return c * c * centre + c * e * sides + e * e * corners;
}

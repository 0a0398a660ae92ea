// One axis of a Lanczos-3 resampling by `scale` about the origin: the output
// at p reads the source pixel centres within 3 (3 / scale when shrinking)
// pixels of p / scale, weighted and normalised. Reads land on texel centres.
//
// The weight at distance d (in output pixels) is 3 sin(pi d) sin(pi d / 3) /
// (pi d)^2. With t = pi d / 3 and sin 3t = 3 sin t - 4 sin^3 t that is
// sin^2 t (3 - 4 sin^2 t) / (3 t^2), and t moves by a constant step from one
// tap to the next, so sin t follows by a rotation: two sines per pixel rather
// than two per tap (trigonometry is what the software renderer pays most for).
vec4 lanczosScaleTransform(Sampler image, vec2 axis, float scale)
{
    vec2 p = destCoord();
    float along = dot(p, axis) / scale;
    vec2 across = p - axis * dot(p, axis);
    float stretch = min(scale, 1.0);
    float support = 3.0 / stretch;
    float first = floor(along - support - 0.5) + 0.5;
    const float third = 3.14159265 / 3.0;
    float t;
    float step = stretch * third;
    float s = sin((first - along) * step), c = cos((first - along) * step);
    float ss = sin(step), cs = cos(step);
    vec4 sum = vec4(0.0);
    float total = 0.0;
    for (float x = first; x <= along + support; x += 1.0) {
        // |t| < pi is |d| < 3, the kernel's reach.
        t = (x - along) * step;
        float w = 0.0;
        if (abs(t) < 1e-6 * third)
            w = 1.0;
        else if (abs(t) < 3.14159265) {
            float s2 = s * s;
            w = s2 * (3.0 - 4.0 * s2) / (3.0 * t * t);
        }
        if (w != 0.0) {
            sum += w * sampleAt(image, across + axis * x);
            total += w;
        }
        float next = s * cs + c * ss;
        c = c * cs - s * ss;
        s = next;
    }
    return total != 0.0 ? sum / total : vec4(0.0);
}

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

// The same with a fixed count of reads, written out one by one: the
// software renderer runs straight code several times faster than a loop
// over the same reads. The caller picks a count at least the reach needs;
// reads past the reach weigh nothing.
#define LANCZOS_BEGIN                                                   \
    vec2 p = destCoord();                                               \
    float along = dot(p, axis) / scale;                                 \
    vec2 across = p - axis * dot(p, axis);                              \
    float stretch = min(scale, 1.0);                                    \
    float support = 3.0 / stretch;                                      \
    float x = floor(along - support - 0.5) + 0.5;                       \
    const float third = 3.14159265 / 3.0;                               \
    float step = stretch * third;                                       \
    float s = sin((x - along) * step), c = cos((x - along) * step);     \
    float ss = sin(step), cs = cos(step);                               \
    vec4 sum = vec4(0.0);                                               \
    float total = 0.0
#define LANCZOS_TAP                                                                          \
    {                                                                                        \
        float t = (x - along) * step;                                                        \
        float s2 = s * s;                                                                    \
        float w = abs(t) < 3.14159265 ? s2 * (3.0 - 4.0 * s2) / (3.0 * max(t * t, 1e-12)) : 0.0; \
        w = abs(t) < 1e-6 * third ? 1.0 : w;                                                 \
        sum += w * sampleAt(image, across + axis * x);                                       \
        total += w;                                                                          \
        float next = s * cs + c * ss;                                                        \
        c = c * cs - s * ss;                                                                 \
        s = next;                                                                            \
        x += 1.0;                                                                            \
    }
#define LANCZOS_TAPS4 LANCZOS_TAP LANCZOS_TAP LANCZOS_TAP LANCZOS_TAP
#define LANCZOS_END return total != 0.0 ? sum / total : vec4(0.0)

vec4 lanczosTaps8(Sampler image, vec2 axis, float scale)
{
    LANCZOS_BEGIN;
    LANCZOS_TAPS4 LANCZOS_TAPS4
    LANCZOS_END;
}

vec4 lanczosTaps10(Sampler image, vec2 axis, float scale)
{
    LANCZOS_BEGIN;
    LANCZOS_TAPS4 LANCZOS_TAPS4 LANCZOS_TAP LANCZOS_TAP
    LANCZOS_END;
}

vec4 lanczosTaps12(Sampler image, vec2 axis, float scale)
{
    LANCZOS_BEGIN;
    LANCZOS_TAPS4 LANCZOS_TAPS4 LANCZOS_TAPS4
    LANCZOS_END;
}

vec4 lanczosTaps14(Sampler image, vec2 axis, float scale)
{
    LANCZOS_BEGIN;
    LANCZOS_TAPS4 LANCZOS_TAPS4 LANCZOS_TAPS4 LANCZOS_TAP LANCZOS_TAP
    LANCZOS_END;
}

vec4 lanczosTaps16(Sampler image, vec2 axis, float scale)
{
    LANCZOS_BEGIN;
    LANCZOS_TAPS4 LANCZOS_TAPS4 LANCZOS_TAPS4 LANCZOS_TAPS4
    LANCZOS_END;
}

vec4 lanczosTaps20(Sampler image, vec2 axis, float scale)
{
    LANCZOS_BEGIN;
    LANCZOS_TAPS4 LANCZOS_TAPS4 LANCZOS_TAPS4 LANCZOS_TAPS4 LANCZOS_TAPS4
    LANCZOS_END;
}

vec4 lanczosTaps24(Sampler image, vec2 axis, float scale)
{
    LANCZOS_BEGIN;
    LANCZOS_TAPS4 LANCZOS_TAPS4 LANCZOS_TAPS4 LANCZOS_TAPS4 LANCZOS_TAPS4 LANCZOS_TAPS4
    LANCZOS_END;
}

vec4 lanczosTaps32(Sampler image, vec2 axis, float scale)
{
    LANCZOS_BEGIN;
    LANCZOS_TAPS4 LANCZOS_TAPS4 LANCZOS_TAPS4 LANCZOS_TAPS4 LANCZOS_TAPS4 LANCZOS_TAPS4 LANCZOS_TAPS4
    LANCZOS_TAPS4
    LANCZOS_END;
}

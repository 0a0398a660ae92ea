// One direction of a separable Gaussian: a centre read of weight `centre`
// and, on each side, pairs of neighbouring taps (1 and 2, 3 and 4, ...)
// each read by one bilinear read placed between them at their weights'
// centre, so 2n + 1 taps cost n + 1 reads. The caller works out the
// distances (`offsets0`, then `offsets1`) and the normalised weights of each
// side's pairs. There is one entry per count of pairs, each written out
// read by read: the software renderer runs straight code several times
// faster than a loop over the same reads. Plain reads: this is the hot
// path, and beyond the extent the picture reads transparent (or repeats its
// edge when clamped).

#define GAUSSIAN_BEGIN vec2 p = destCoord(); vec4 sum = centre * sampleAt(image, p)
#define GAUSSIAN_PAIR(o, w) sum += (w) * (sampleAt(image, p + direction * (o)) + sampleAt(image, p - direction * (o)))

vec4 gaussianBlur1(Sampler image, vec2 direction, vec4 offsets0, vec4 offsets1, vec4 weights0, vec4 weights1,
                   float centre)
{
    GAUSSIAN_BEGIN;
    GAUSSIAN_PAIR(offsets0.x, weights0.x);
    return sum;
}

vec4 gaussianBlur2(Sampler image, vec2 direction, vec4 offsets0, vec4 offsets1, vec4 weights0, vec4 weights1,
                   float centre)
{
    GAUSSIAN_BEGIN;
    GAUSSIAN_PAIR(offsets0.x, weights0.x);
    GAUSSIAN_PAIR(offsets0.y, weights0.y);
    return sum;
}

vec4 gaussianBlur3(Sampler image, vec2 direction, vec4 offsets0, vec4 offsets1, vec4 weights0, vec4 weights1,
                   float centre)
{
    GAUSSIAN_BEGIN;
    GAUSSIAN_PAIR(offsets0.x, weights0.x);
    GAUSSIAN_PAIR(offsets0.y, weights0.y);
    GAUSSIAN_PAIR(offsets0.z, weights0.z);
    return sum;
}

vec4 gaussianBlur4(Sampler image, vec2 direction, vec4 offsets0, vec4 offsets1, vec4 weights0, vec4 weights1,
                   float centre)
{
    GAUSSIAN_BEGIN;
    GAUSSIAN_PAIR(offsets0.x, weights0.x);
    GAUSSIAN_PAIR(offsets0.y, weights0.y);
    GAUSSIAN_PAIR(offsets0.z, weights0.z);
    GAUSSIAN_PAIR(offsets0.w, weights0.w);
    return sum;
}

vec4 gaussianBlur5(Sampler image, vec2 direction, vec4 offsets0, vec4 offsets1, vec4 weights0, vec4 weights1,
                   float centre)
{
    GAUSSIAN_BEGIN;
    GAUSSIAN_PAIR(offsets0.x, weights0.x);
    GAUSSIAN_PAIR(offsets0.y, weights0.y);
    GAUSSIAN_PAIR(offsets0.z, weights0.z);
    GAUSSIAN_PAIR(offsets0.w, weights0.w);
    GAUSSIAN_PAIR(offsets1.x, weights1.x);
    return sum;
}

vec4 gaussianBlur6(Sampler image, vec2 direction, vec4 offsets0, vec4 offsets1, vec4 weights0, vec4 weights1,
                   float centre)
{
    GAUSSIAN_BEGIN;
    GAUSSIAN_PAIR(offsets0.x, weights0.x);
    GAUSSIAN_PAIR(offsets0.y, weights0.y);
    GAUSSIAN_PAIR(offsets0.z, weights0.z);
    GAUSSIAN_PAIR(offsets0.w, weights0.w);
    GAUSSIAN_PAIR(offsets1.x, weights1.x);
    GAUSSIAN_PAIR(offsets1.y, weights1.y);
    return sum;
}

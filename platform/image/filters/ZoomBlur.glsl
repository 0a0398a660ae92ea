// Streaks towards the centre: at distance d the streak is amount (1 - e^(-d/amount))
// long, so the middle stays sharp and the edges smear by at most amount.
// A short streak is one pass that reads the picture at p and at evenly
// spaced points towards the centre, `spacing` of the streak's length apart.
// streak = (centre x, centre y, amount, spacing). One program per count of
// reads, written out: the software renderer runs straight code several
// times faster than a loop over the same reads. Plain reads: beyond the
// extent the picture reads transparent (or repeats its edge when clamped).

// From p to the next read.
vec2 zoomStep(vec2 p, vec4 streak)
{
    vec2 toCentre = streak.xy - p;
    float d = length(toCentre);
    if (d <= 0.0)
        return vec2(0.0);
    float len = streak.z * (1.0 - exp(-d / streak.z));
    return toCentre * (len * streak.w / d);
}

#define ZOOM_READ(k) sum += sampleAt(image, p + (k) * step)

vec4 zoomBlur4(Sampler image, vec4 streak)
{
    vec2 p = destCoord();
    vec2 step = zoomStep(p, streak);
    vec4 sum = sampleAt(image, p);
    ZOOM_READ(1.0);
    ZOOM_READ(2.0);
    ZOOM_READ(3.0);
    return sum * 0.25;
}

vec4 zoomBlur7(Sampler image, vec4 streak)
{
    vec2 p = destCoord();
    vec2 step = zoomStep(p, streak);
    vec4 sum = sampleAt(image, p);
    ZOOM_READ(1.0);
    ZOOM_READ(2.0);
    ZOOM_READ(3.0);
    ZOOM_READ(4.0);
    ZOOM_READ(5.0);
    ZOOM_READ(6.0);
    return sum * (1.0 / 7.0);
}

// A long streak is two passes over points a fixed `spacing` (streak.w,
// in pixels) apart along the way to the centre, so that the second pass's
// reads, all on one pixel's way in, land on runs the first pass laid at
// the same spacing and the two fit together evenly however fast the streak
// lengthens with the distance. The first pass reads a run of points one
// spacing apart, shortened where the streak is shorter than the run.
vec2 zoomRunStep(vec2 p, vec4 streak, float lastRead)
{
    vec2 toCentre = streak.xy - p;
    float d = length(toCentre);
    if (d <= 0.0)
        return vec2(0.0);
    float len = streak.z * (1.0 - exp(-d / streak.z));
    return toCentre * (min(streak.w, len / lastRead) / d);
}

vec4 zoomRun4(Sampler image, vec4 streak)
{
    vec2 p = destCoord();
    vec2 step = zoomRunStep(p, streak, 3.0);
    vec4 sum = sampleAt(image, p);
    ZOOM_READ(1.0);
    ZOOM_READ(2.0);
    ZOOM_READ(3.0);
    return sum * 0.25;
}

vec4 zoomRun7(Sampler image, vec4 streak)
{
    vec2 p = destCoord();
    vec2 step = zoomRunStep(p, streak, 6.0);
    vec4 sum = sampleAt(image, p);
    ZOOM_READ(1.0);
    ZOOM_READ(2.0);
    ZOOM_READ(3.0);
    ZOOM_READ(4.0);
    ZOOM_READ(5.0);
    ZOOM_READ(6.0);
    return sum * (1.0 / 7.0);
}

// The second pass reads the first pass's runs of `run` points one after
// the other, as many as the pixel's streak holds: each point stands for
// the spacing from it towards the centre, so a run covers `run` spacings
// from half a spacing in from its first point, and a streak of length len
// holds len / (run x spacing) runs, the first starting at the pixel. The
// last run, held in part, is weighted by that part and read centred on it,
// so that the streak ends where it should, faded over its last run's
// length either side of its end rather than past it.
#define ZOOM_RUN(k) \
    part = clamp(runs - (k), 0.0, 1.0); \
    sum += sampleAt(image, p + ((k) + 0.5 / run - 0.5 * (1.0 - part)) * step) * part

// From p to the next run, and how many runs the streak holds.
vec3 zoomRunsStep(vec2 p, vec4 streak, float run)
{
    vec2 toCentre = streak.xy - p;
    float d = length(toCentre);
    if (d <= 0.0)
        return vec3(0.0, 0.0, 1.0);
    float len = streak.z * (1.0 - exp(-d / streak.z));
    return vec3(toCentre * (run * streak.w / d), len / (streak.w * run));
}

// Near the centre the runs give way to `near`, the streaks read point by
// point (zoomNear): all of it within near.x pixels, blended to the runs
// over the next 1 / near.y.
vec4 zoomNearOr(Sampler near, vec2 p, vec4 streak, vec2 blend, vec4 runs)
{
    float t = clamp((length(streak.xy - p) - blend.x) * blend.y, 0.0, 1.0);
    return mix(sampleAt(near, p), runs, t);
}

vec4 zoomRuns4(Sampler image, Sampler near, vec4 streak, float run, vec2 blend)
{
    vec2 p = destCoord();
    vec3 next = zoomRunsStep(p, streak, run);
    vec2 step = next.xy;
    float runs = next.z;
    float part;
    vec4 sum = vec4(0.0);
    ZOOM_RUN(0.0);
    ZOOM_RUN(1.0);
    ZOOM_RUN(2.0);
    ZOOM_RUN(3.0);
    return zoomNearOr(near, p, streak, blend, sum / clamp(runs, 1e-6, 4.0));
}

vec4 zoomRuns7(Sampler image, Sampler near, vec4 streak, float run, vec2 blend)
{
    vec2 p = destCoord();
    vec3 next = zoomRunsStep(p, streak, run);
    vec2 step = next.xy;
    float runs = next.z;
    float part;
    vec4 sum = vec4(0.0);
    ZOOM_RUN(0.0);
    ZOOM_RUN(1.0);
    ZOOM_RUN(2.0);
    ZOOM_RUN(3.0);
    ZOOM_RUN(4.0);
    ZOOM_RUN(5.0);
    ZOOM_RUN(6.0);
    return zoomNearOr(near, p, streak, blend, sum / clamp(runs, 1e-6, 7.0));
}

// A streak near the centre read whole, at each pixel of its length and its
// two ends, out to `reach` pixels from the centre (nothing beyond): there
// the streaks are short and converge, so it costs few reads over a small
// patch, and every read lies on the pixel's own way in.
vec4 zoomNear(Sampler image, vec4 streak, float reach)
{
    vec2 p = destCoord();
    vec2 toCentre = streak.xy - p;
    float d = length(toCentre);
    if (d <= 0.0 || d >= reach)
        return sampleAt(image, p);
    float len = streak.z * (1.0 - exp(-d / streak.z));
    float n = min(ceil(len), 48.0);
    vec2 step = toCentre * (len / (n * d));
    vec4 sum = 0.5 * (sampleAt(image, p) + sampleAt(image, p + n * step));
    for (float i = 1.0; i < n; i += 1.0)
        sum += sampleAt(image, p + i * step);
    return sum / n;
}

// A long streak's first pass drawn smaller than the picture it reads:
// each point of the run read twice, a quarter of a spacing either side of
// it, so that the reads are close enough together to cover the way in
// the picture's own pixels, and the run as sharp across the streak as the
// picture. Drawn smaller, a run's sharp ends would fall between its pixels
// and show as beads where one run meets the next, so each run fades in
// and out over two points, one beyond each end, weighted a quarter and
// three quarters, which the run before or after makes whole. `image` at
// `weight` laid over `under`, mixed at each read, for two pictures.
#define ZOOM_PAIR_READ(t, w) sum += sampleAt(image, p + (t) * step) * (w)
#define ZOOM_PAIR_READ_OVER(t, w) \
    top = sampleAt(image, p + (t) * step) * weight; \
    sum += (top + sampleAt(under, p + (t) * step) * (1.0 - top.a)) * (w)
// The run's reads, a quarter of a spacing either side of each point, and
// their weights, for either way of reading them.
#define ZOOM_PAIR_RUN(READ) \
    READ(-1.25, 0.01785714); READ(-0.75, 0.01785714); READ(-0.25, 0.05357143); READ(0.25, 0.05357143); \
    READ(0.75, 0.07142857); READ(1.25, 0.07142857); READ(1.75, 0.07142857); READ(2.25, 0.07142857); \
    READ(2.75, 0.07142857); READ(3.25, 0.07142857); READ(3.75, 0.07142857); READ(4.25, 0.07142857); \
    READ(4.75, 0.07142857); READ(5.25, 0.07142857); READ(5.75, 0.05357143); READ(6.25, 0.05357143); \
    READ(6.75, 0.01785714); READ(7.25, 0.01785714)

vec4 zoomRunPairs7(Sampler image, vec4 streak)
{
    vec2 p = destCoord();
    vec2 step = zoomRunStep(p, streak, 6.0);
    vec4 sum = vec4(0.0);
    ZOOM_PAIR_RUN(ZOOM_PAIR_READ);
    return sum;
}

vec4 zoomRunPairsOver7(Sampler image, Sampler under, vec4 streak, float weight)
{
    vec2 p = destCoord();
    vec2 step = zoomRunStep(p, streak, 6.0);
    vec4 top;
    vec4 sum = vec4(0.0);
    ZOOM_PAIR_RUN(ZOOM_PAIR_READ_OVER);
    return sum;
}

// A long streak's picture at half its size, each pixel the mean of the
// 2 x 2 pixels it covers (one bilinear read between them), so that the
// runs read a picture filtered for their size and a video frame is decoded
// as it is read; `image` at `weight` laid over `under`, mixed at each read,
// for two pictures.
vec4 zoomHalve(Sampler image)
{
    return sampleAt(image, 2.0 * destCoord());
}

vec4 zoomHalveOver(Sampler image, Sampler under, float weight)
{
    vec2 c = 2.0 * destCoord();
    vec4 top = sampleAt(image, c) * weight;
    return top + sampleAt(under, c) * (1.0 - top.a);
}

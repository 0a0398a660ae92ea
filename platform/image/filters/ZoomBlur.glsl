// Streaks towards the centre: at distance d the streak is amount (1 - e^(-d/amount))
// long, so the middle stays sharp and the edges smear by at most amount.
// A pass reads the picture at p and at evenly spaced points towards the
// centre, `spacing` of the streak's length apart; a long streak is two
// passes, sparse points first, then short steps over those.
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

// The same read of `image` at `weight` laid over `under`, both read at
// every point: the streak of a mix of two pictures without a pass that
// mixes them first.
#define ZOOM_READ_OVER(k) \
    top = sampleAt(image, p + (k) * step) * weight; \
    sum += top + sampleAt(under, p + (k) * step) * (1.0 - top.a)

vec4 zoomBlurOver7(Sampler image, Sampler under, vec4 streak, float weight)
{
    vec2 p = destCoord();
    vec2 step = zoomStep(p, streak);
    vec4 top;
    vec4 sum = vec4(0.0);
    ZOOM_READ_OVER(0.0);
    ZOOM_READ_OVER(1.0);
    ZOOM_READ_OVER(2.0);
    ZOOM_READ_OVER(3.0);
    ZOOM_READ_OVER(4.0);
    ZOOM_READ_OVER(5.0);
    ZOOM_READ_OVER(6.0);
    return sum * (1.0 / 7.0);
}

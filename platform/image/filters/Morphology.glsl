// The largest (or smallest) value in reach, channel by channel. A disc for
// small radii (direction 0); larger ones run as two passes along the axes.
vec4 morphology(Sampler image, vec2 direction, float radius, float takeMaximum)
{
    vec2 p = destCoord();
    vec4 best = sampleAt(image, p);
    int r = int(floor(radius));
    if (direction == vec2(0.0)) {
        for (int y = -r; y <= r; ++y)
            for (int x = -r; x <= r; ++x) {
                if (float(x * x + y * y) > radius * radius)
                    continue;
                vec4 v = sampleAt(image, p + vec2(x, y));
                best = takeMaximum > 0.5 ? max(best, v) : min(best, v);
            }
        return best;
    }
    for (int i = -r; i <= r; ++i) {
        vec4 v = sampleAt(image, p + direction * float(i));
        best = takeMaximum > 0.5 ? max(best, v) : min(best, v);
    }
    return best;
}

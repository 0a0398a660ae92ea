// The old picture melting down the screen in columns: each column of the
// outgoing picture slides down by its own drop, the incoming picture showing
// above it. offsets: one pixel per column, its drop in pixels in red;
// frame = (x, y, width, height); columns: how many.
vec4 screenMelt(Sampler from, Sampler to, Sampler offsets, vec4 frame, int columns)
{
    vec2 d = destCoord();
    float n = float(columns);
    float column = clamp(floor((d.x - frame.x) / frame.z * n), 0.0, n - 1.0);
    float drop = sampleAt(offsets, samplerTransform(offsets, vec2(column + 0.5, 0.5))).r;
    if (drop >= frame.y + frame.w - d.y)
        return sampleAt(to, samplerTransform(to, d));
    return sampleAt(from, samplerTransform(from, vec2(d.x, d.y + drop)));
}

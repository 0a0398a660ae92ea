// Cells around points scattered one per `radius` square (a fixed pattern
// anchored at the centre); every pixel takes the colour at its nearest point.
vec4 crystallize(Sampler image, vec2 centre, float radius)
{
    vec2 q = (destCoord() - centre) / radius;
    vec2 base = floor(q);
    float best = 1e9;
    vec2 nearest = q;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) {
            vec2 cell = base + vec2(x, y);
            vec2 seed = cell + vec2(filterCellHash(cell, 1.0), filterCellHash(cell, 2.0));
            float d = distance(q, seed);
            if (d < best) {
                best = d;
                nearest = seed;
            }
        }
    return filterRead(image, centre + nearest * radius);
}

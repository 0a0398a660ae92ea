// Round dots of `radius` on points scattered one per 2 radius square, each
// the colour under its middle; transparent between the dots.
vec4 pointillize(Sampler image, vec2 centre, float radius)
{
    vec2 p = destCoord();
    float spacing = 2.0 * radius;
    vec2 q = (p - centre) / spacing;
    vec2 base = floor(q);
    vec4 result = vec4(0.0);
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) {
            vec2 cell = base + vec2(x, y);
            vec2 jitter = vec2(filterCellHash(cell, 3.0), filterCellHash(cell, 4.0)) * 0.5 + 0.25;
            vec2 seed = centre + (cell + jitter) * spacing;
            float d = distance(p, seed);
            float cover = 1.0 - smoothstep(radius - 0.75, radius + 0.75, d);
            if (cover > 0.0)
                result = filterRead(image, seed) * cover + result * (1.0 - cover);
        }
    return result;
}

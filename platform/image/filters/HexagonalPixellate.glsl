// Hexagonal cells `scale` pixels across (flat to flat), one centred on
// `centre`; each takes the colour read at its middle and six points around it.
vec4 hexagonalPixellate(Sampler image, vec2 centre, float scale)
{
    vec2 q = (destCoord() - centre) / scale;
    // Two offset rectangular lattices; the nearer centre wins.
    vec2 spacing = vec2(1.0, 1.7320508);
    vec2 a = floor(q / spacing + 0.5) * spacing;
    vec2 b = (floor((q - spacing * 0.5) / spacing + 0.5) + 0.5) * spacing;
    vec2 cell = distance(q, a) <= distance(q, b) ? a : b;
    vec2 middle = centre + cell * scale;
    vec4 sum = filterRead(image, middle);
    for (int i = 0; i < 6; ++i) {
        float angle = float(i) * 1.0471976;
        sum += filterRead(image, middle + 0.3 * scale * vec2(cos(angle), sin(angle)));
    }
    return sum / 7.0;
}

// The beads of rain on a windscreen, one pixel per glass cell: (centre x,
// centre y within the cell in cell units, radius in cells, 1); radius 0 is
// no bead. rain = (share of cells with a bead, seed, cell, 0).
vec4 rainBeads(vec4 rain)
{
    vec2 k = floor(destCoord());
    if (hash12(k + rain.y) > rain.x) return vec4(0.0, 0.0, 0.0, 1.0);
    vec2 offset = 0.2 + 0.6 * vec2(hash12(k + 7.1), hash12(k + 3.3));
    float size = hash12(k + 11.7);
    return vec4(offset, 0.12 + 0.3 * size * size, 1.0);
}

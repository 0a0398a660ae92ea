// The beads resting on the lens, one pixel per cell: each cell runs its own
// cycle of 3 to 8 seconds, holds a bead in a share `keep` of its cycles, and
// the bead shrinks away over the last 0.8 seconds.
// rain = (keep, time, cell size, 0). Output (centre in the cell, radius, 1).
vec4 lensBeads(vec4 rain)
{
    vec2 k = floor(destCoord());
    float life = 3.0 + 5.0 * hash12(k + 5.3);
    float t = rain.y + hash12(k + 9.1) * life;
    float cycle = floor(t / life);
    float age = t - cycle * life;
    if (hash12(k + 13.7 * cycle) > rain.x)
        return vec4(0.0, 0.0, 0.0, 1.0);
    vec2 centre = 0.2 + 0.6 * vec2(hash12(k + 3.1 * cycle + 7.1), hash12(k + 5.9 * cycle + 3.3));
    float h = hash12(k + 2.3 * cycle + 11.7);
    float radius = 0.15 + 0.3 * h * h;
    return vec4(centre, radius * (1.0 - smoothstep(life - 0.8, life, age)), 1.0);
}

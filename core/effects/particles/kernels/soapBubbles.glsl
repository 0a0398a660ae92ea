// Soap bubbles over a picture: each pixel looks only at the bubbles listed
// in its grid cell (at most 12, farthest first), drawing whole bubbles as a
// swirling thin film with a bent rim, reflections lit by the scene around
// them, and popping ones as a ring of flying droplets.
// bubbles: a table one column per bubble, row 0 (centre x, centre y, radius,
// seed), row 1 (wobble, burst, 0, 0). grid: 12 bubble numbers per cell side
// by side, −1 after the last. look = (time, cell size, grid origin x, y).
vec4 soapBubbles(Sampler picture, Sampler scene, Sampler bubbles, Sampler grid, vec4 look)
{
    vec2 d = destCoord();
    vec4 ge = samplerExtent(grid);
    vec2 cells = max(vec2(ge.z / 12.0, ge.w), vec2(1.0));
    // Pixels beyond the last whole cell read the last cell, which lists the
    // bubbles that reach them.
    vec2 cell = clamp(floor((d - look.zw) / look.y), vec2(0.0), cells - 1.0);
    vec4 film = vec4(0.0);
    vec2 bend = vec2(0.0);
    for (int j = 0; j < 12; ++j) {
        float i = sampleAt(grid, ge.xy + vec2(cell.x * 12.0 + float(j) + 0.5, cell.y + 0.5)).r;
        if (i < 0.0)
            break;
        vec4 b = sampleAt(bubbles, vec2(i + 0.5, 0.5));
        vec2 centre = b.xy;
        float r = max(b.z, 1.0);
        float seed = b.w;
        vec2 q = (d - centre) / r;
        if (dot(q, q) > 4.0)
            continue;
        vec4 e = sampleAt(bubbles, vec2(i + 0.5, 1.5));
        q *= vec2(1.0 + 0.06 * e.x, 1.0 - 0.06 * e.x);
        float l = length(q);
        if (e.y >= 0.0) {
            float burst = e.y;
            float n = floor(atan(q.y, q.x) / 6.2832 * 14.0 + 0.5);
            float spoke = n / 14.0 * 6.2832;
            vec2 drop = vec2(cos(spoke), sin(spoke)) * (1.0 + 0.9 * burst * (0.7 + 0.6 * hash12(vec2(n, seed))));
            float size = max(1.2 / r, 0.035);
            float spray = (1.0 - smoothstep(size * 0.5, size, length(q - drop))) * (1.0 - burst);
            film = vec4(vec3(0.8 * spray), 0.8 * spray) + film * (1.0 - 0.8 * spray);
        } else if (l < 1.0 + 1.5 / r) {
            float edge = 1.0 - smoothstep(1.0 - 1.0 / r, 1.0 + 0.5 / r, l);
            vec3 around = (sampleAt(scene, centre + vec2(0.0, 1.4) * r).rgb
                           + sampleAt(scene, centre + vec2(-1.2, -0.7) * r).rgb
                           + sampleAt(scene, centre + vec2(1.2, -0.7) * r).rgb) / 3.0;
            float lit = clamp(0.35 + 1.2 * dot(around, vec3(0.3, 0.55, 0.15)), 0.0, 1.0);
            float ml = min(l, 1.0);
            bend += (d - centre) * 0.08 * pow(ml, 6.0) * edge;
            vec2 swirl = vec2(valueNoise(q * 1.7 + vec2(13.0 * seed, 0.25 * look.x)),
                              valueNoise(q * 1.7 + vec2(0.2 * look.x, 7.0 * seed))) - 0.5;
            float thick = 0.55 - 0.3 * q.y + 0.5 * valueNoise(q * 2.3 + 2.5 * swirl + 5.0 * seed);
            vec3 colour = 0.5 + 0.5 * cos(6.2832 * (1.6 * thick + vec3(0.0, 0.33, 0.67)));
            float rim = 0.06 + 0.85 * ml * ml * ml * ml;
            float line = smoothstep(0.9, 0.985, l) * (1.0 - smoothstep(0.985, 1.0, l));
            vec2 w = (q - vec2(-0.4, 0.42)) * vec2(1.25, 1.0);
            float window = smoothstep(0.27, 0.12, max(abs(w.x), abs(w.y)) + 0.35 * length(w))
                           * (0.75 + 0.25 * step(0.02, abs(w.x + 0.1 * w.y)));
            float glint = smoothstep(0.1, 0.04, length(q - vec2(0.45, -0.5)));
            float shine = (0.65 * window + 0.6 * glint) * lit;
            vec3 c = colour * rim * (0.35 + 0.65 * lit) + shine;
            float a = min((0.7 * rim + 0.3 * line + shine) * edge, 1.0);
            film = vec4(c * edge, a) + film * (1.0 - a);
        }
    }
    vec4 behind = sampleAt(picture, d - bend);
    return film + behind * (1.0 - film.a);
}

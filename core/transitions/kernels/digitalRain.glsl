// Falling columns of green glyphs added onto a picture, lit by the brightness
// of another. glyphs: an atlas of 8 × 8 cells, the glyph in red; grid = (cell
// width, cell height, left edge, top edge); rain = (time in rows, density,
// seed, how much the picture's brightness shapes the rain); atlas = (atlas
// cell width, cell height, atlas top, how strongly the glyphs form the picture).
vec4 digitalRain(Sampler image, Sampler glyphs, Sampler picture, vec4 grid, vec4 rain, vec4 atlas)
{
    vec2 d = destCoord();
    float column = floor((d.x - grid.z) / grid.x);
    float down = (grid.w - d.y) / grid.y;
    float row = floor(down);
    vec2 f = vec2(fract((d.x - grid.z) / grid.x), fract(down));
    float seed = rain.z;
    vec2 middle = vec2(grid.z + (column + 0.5) * grid.x, grid.w - (row + 0.5) * grid.y);
    float lit = luma(toGamma(sampleAt(picture, samplerTransform(picture, middle)).rgb));
    float trail = 0.0, head = 0.0;
    for (int layer = 0; layer < 3; ++layer) {
        float id = 3.0 * column + float(layer) + 7.0 * seed;
        float speed = 0.55 + 0.9 * hash12(vec2(id, 1.7));
        float tail = 7.0 + 18.0 * hash12(vec2(id, 2.9));
        float period = 40.0 + 30.0 * hash12(vec2(id, 4.1));
        float position = rain.x * speed + hash12(vec2(id, 6.3)) * period;
        float drop = floor(position / period);
        float k = mod(position, period) - row;
        float on = smoothstep(0.0, 0.15, 1.15 * rain.y - hash12(vec2(id, drop + 8.5)));
        float fade = pow(clamp(1.0 - k / tail, 0.0, 1.0), 1.6);
        trail = max(trail, (k >= 0.0 && k <= tail ? 1.0 : 0.0) * fade * on);
        head = max(head, (k >= 0.0 && k <= 1.0 ? 1.0 : 0.0) * on);
    }
    float rainLight = max(trail, head) * mix(1.0, 0.1 + 1.6 * lit, rain.w);
    float formed = 1.25 * atlas.w * lit;
    float light = max(rainLight, formed);
    float rate = 0.05 + 0.4 * hash12(vec2(column, row + 31.0));
    float tick = floor(rain.x * rate + 9.0 * hash12(vec2(column, row + 47.0)));
    float g = floor(64.0 * hash12(vec2(13.0 * column + tick, 7.0 * row + seed)));
    vec2 at = vec2((mod(g, 8.0) + f.x) * atlas.x, atlas.z - (floor(g / 8.0) + f.y) * atlas.y);
    float glyph = sampleAt(glyphs, samplerTransform(glyphs, at)).r;
    vec3 green = mix(vec3(0.02, 0.35, 0.08), vec3(0.25, 1.0, 0.45), clamp(light, 0.0, 1.0));
    vec3 colour = mix(green, vec3(0.85, 1.0, 0.9), head * (1.0 - atlas.w));
    vec3 base = sampleAt(image, samplerTransform(image, d)).rgb;
    return vec4(base + toLinear(colour * glyph * clamp(light, 0.0, 1.3)), 1.0);
}

// Points of light, each a hot core with a faint halo, smeared along its
// streak and opened into a soft disc when far out of focus. Every output
// pixel reads only the glows listed in its own cell of the grid.
// glows: the sheet (row 0 place, row 1 size, row 2 colour), one column a glow;
// grid: per cell 16 glow indices, free places -1;
// look = (cell side, rectangle min x, rectangle min y, 0).
vec4 glowPoints(Sampler glows, Sampler grid, vec4 look)
{
    vec2 d = destCoord();
    vec3 light = vec3(0.0);
    vec2 cell = floor((d - look.yz) / look.x);
    for (int j = 0; j < 16; ++j) {
        float i = sampleAt(grid, samplerTransform(grid, vec2(cell.x * 16.0 + float(j) + 0.5, cell.y + 0.5))).r;
        if (i < 0.0)
            break;
        vec4 place = sampleAt(glows, samplerTransform(glows, vec2(i + 0.5, 0.5)));
        vec4 size = sampleAt(glows, samplerTransform(glows, vec2(i + 0.5, 1.5)));
        vec4 colour = sampleAt(glows, samplerTransform(glows, vec2(i + 0.5, 2.5)));
        vec2 a = place.xy - place.zw;
        vec2 ab = place.xy - a;
        float t = clamp(dot(d - a, ab) / max(dot(ab, ab), 0.0001), 0.0, 1.0);
        float s = distance(d, a + ab * t);
        float r = max(size.x, 0.35);
        float blur = size.y;
        float spread = r / (r + 0.5 * length(ab));
        float sharp = exp(-(s * s) / (r * r)) + 0.18 * exp(-s / (2.5 * r));
        float edge = max(1.0, 0.12 * blur);
        float disc = (1.0 - smoothstep(blur - edge, blur + edge, s)) * (0.9 + 0.15 * smoothstep(0.5 * blur, blur, s));
        float opened = clamp(1.4 * pow(r / max(blur, 0.0001), 1.3), 0.0, 1.0);
        float defocus = smoothstep(1.2 * r, 3.0 * r, blur);
        float shape = mix(sharp, disc * opened, defocus);
        light += colour.rgb * colour.a * shape * spread;
    }
    return vec4(light, 1.0);
}

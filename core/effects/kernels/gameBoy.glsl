// Four shades of green on a dot-matrix screen: one sample per dot at its
// centre, ordered dithering, the faint gaps between dots and the slow pixels
// of a passive display (a share of the previous frame lingers).
// frame = (left, top, dot, 0); look = (grid, ghost, 0, 0).
float ditherValue(vec2 cell)
{
    vec2 a = mod(cell, 2.0);
    vec2 b = mod(floor(cell / 2.0), 2.0);
    return 4.0 * mod(2.0 * a.x + 3.0 * a.y, 4.0) + mod(2.0 * b.x + 3.0 * b.y, 4.0);
}

vec4 gameBoy(Sampler image, Sampler previous, vec4 frame, vec4 look)
{
    vec2 d = destCoord();
    vec2 local = vec2(d.x - frame.x, frame.y - d.y) / frame.z;
    vec2 cell = floor(local);
    vec2 f = fract(local);
    vec2 middle = vec2(frame.x + (cell.x + 0.5) * frame.z, frame.y - (cell.y + 0.5) * frame.z);
    float Y = luma(sampleGamma(image, middle));
    float before = luma(sampleGamma(previous, middle));
    Y = mix(Y, before, look.y);
    Y = clamp((Y - 0.5) * 1.2 + 0.5, 0.0, 1.0);
    float b = ditherValue(cell);
    float shade = clamp(floor(3.0 * Y + (b + 0.5) / 16.0), 0.0, 3.0);
    vec3 c0 = vec3(15.0, 56.0, 15.0) / 255.0;
    vec3 c1 = vec3(48.0, 98.0, 48.0) / 255.0;
    vec3 c2 = vec3(139.0, 172.0, 15.0) / 255.0;
    vec3 c3 = vec3(155.0, 188.0, 15.0) / 255.0;
    vec3 colour = shade < 0.5 ? c0 : (shade < 1.5 ? c1 : (shade < 2.5 ? c2 : c3));
    float edge = min(min(f.x, f.y), 1.0 - max(f.x, f.y));
    float gap = 1.0 - smoothstep(0.0, 0.12, edge);
    colour = mix(colour, mix(colour, c3, 0.45), gap * look.x);
    return vec4(toLinear(colour), 1.0);
}

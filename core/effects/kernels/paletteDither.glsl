// A four-colour palette with ordered dithering, one sample per dot at its
// centre; the palette colours are gamma values. frame = (left, top, dot
// width, dot height).
float paletteDitherValue(vec2 cell)
{
    vec2 a = mod(cell, 2.0);
    vec2 b = mod(floor(cell / 2.0), 2.0);
    return 4.0 * mod(2.0 * a.x + 3.0 * a.y, 4.0) + mod(2.0 * b.x + 3.0 * b.y, 4.0);
}

vec4 paletteDither(Sampler image, vec4 frame, vec4 c0, vec4 c1, vec4 c2, vec4 c3)
{
    vec2 d = destCoord();
    vec2 local = vec2((d.x - frame.x) / frame.z, (frame.y - d.y) / frame.w);
    vec2 cell = floor(local);
    vec2 middle = vec2(frame.x + (cell.x + 0.5) * frame.z, frame.y - (cell.y + 0.5) * frame.w);
    float b = paletteDitherValue(cell);
    vec3 g = sampleGamma(image, middle) + ((b + 0.5) / 16.0 - 0.5) * 0.45;
    vec3 weights = vec3(0.3, 0.59, 0.11);
    vec3 best = c0.rgb;
    vec3 e = (g - c0.rgb) * weights;
    float nearest = dot(e, e);
    e = (g - c1.rgb) * weights;
    if (dot(e, e) < nearest) { nearest = dot(e, e); best = c1.rgb; }
    e = (g - c2.rgb) * weights;
    if (dot(e, e) < nearest) { nearest = dot(e, e); best = c2.rgb; }
    e = (g - c3.rgb) * weights;
    if (dot(e, e) < nearest) { nearest = dot(e, e); best = c3.rgb; }
    return vec4(toLinear(best), 1.0);
}

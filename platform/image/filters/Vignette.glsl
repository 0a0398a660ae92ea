// Darkening towards the corners of the picture's own extent, by distance
// from its middle in half diagonals: untouched within half the radius, then
// rising smoothly over the next 0.75 to the full intensity.
vec4 vignette(Sample c, vec4 box, float intensity, float radius)
{
    vec2 halfSize = 0.5 * box.zw;
    vec2 q = (destCoord() - (box.xy + halfSize)) / max(length(halfSize), 1e-6);
    float d = length(q);
    float start = 0.5 * radius;
    float t = smoothstep(start, start + 0.75, d);
    return vec4(c.rgb * (1.0 - intensity * t), c.a);
}

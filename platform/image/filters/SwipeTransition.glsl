// A soft band `width` wide sweeps across the extent along the angle; behind
// it the target shows, ahead of it the picture, and in it the two blend under
// a veil of the colour at the opacity. geometry = (direction x, y, start,
// span) with positions measured along the direction; look = (width, opacity, time, 0).
vec4 swipeTransition(Sampler image, Sampler target, vec4 geometry, vec4 look, vec4 color)
{
    vec2 p = destCoord();
    float s = dot(p, geometry.xy);
    float width = max(look.x, 1.0);
    float front = geometry.z - 0.5 * width + look.z * (geometry.w + width);
    float u = clamp((s - front) / width + 0.5, 0.0, 1.0);  // 0 behind the band, 1 ahead
    vec4 a = filterRead(image, p), b = filterRead(target, p);
    vec4 mixed = mix(b, a, smoothstep(0.0, 1.0, u));
    float veil = look.y * (1.0 - abs(2.0 * u - 1.0));
    return mix(mixed, color, clamp(veil, 0.0, 1.0));
}

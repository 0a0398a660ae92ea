// The colours mixed by the position along point0 -> point1, clamped to the
// ends; smoothed by smoothstep when `smoothed` is 1.
vec4 linearGradient(vec2 point0, vec2 point1, vec4 color0, vec4 color1, float smoothed)
{
    vec2 axis = point1 - point0;
    float length2 = dot(axis, axis);
    float t = length2 > 0.0 ? clamp(dot(destCoord() - point0, axis) / length2, 0.0, 1.0) : 0.0;
    if (smoothed > 0.5)
        t = t * t * (3.0 - 2.0 * t);
    return mix(color0, color1, t);
}

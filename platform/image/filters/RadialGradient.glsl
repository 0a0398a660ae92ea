// color0 within radius0, color1 beyond radius1, mixed linearly between.
vec4 radialGradient(vec2 centre, vec2 radii, vec4 color0, vec4 color1)
{
    float d = distance(destCoord(), centre);
    float span = radii.y - radii.x;
    float t = span != 0.0 ? clamp((d - radii.x) / span, 0.0, 1.0) : (d < radii.x ? 0.0 : 1.0);
    return mix(color0, color1, t);
}

// 2 count wedges about the centre, each a mirror of its neighbour; the wedge
// at `angle` shows the picture as it is.
vec4 kaleidoscope(Sampler image, vec2 centre, float count, float angle)
{
    vec2 v = destCoord() - centre;
    float wedge = 3.14159265 / max(count, 1.0);
    float a = atan(v.y, v.x) - angle;
    a = mod(a, 2.0 * wedge);
    if (a > wedge)
        a = 2.0 * wedge - a;
    a += angle;
    return filterRead(image, centre + length(v) * vec2(cos(a), sin(a)));
}

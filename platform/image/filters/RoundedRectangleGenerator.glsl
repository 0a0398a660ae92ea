// The colour inside the rectangle with corners rounded by `radius`,
// antialiased over one pixel.
vec4 roundedRectangleGenerator(vec4 box, float radius, vec4 color)
{
    vec2 halfSize = 0.5 * box.zw;
    float r = min(radius, min(halfSize.x, halfSize.y));
    vec2 q = abs(destCoord() - (box.xy + halfSize)) - (halfSize - r);
    float outside = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
    return color * clamp(0.5 - outside, 0.0, 1.0);
}

// Bars `width` wide across the direction of the angle sweep the target in;
// every other bar runs `barOffset` pixels ahead of its neighbours.
// geometry = (direction x, y, start, span); bars = (width, barOffset, time, 0).
vec4 barsSwipeTransition(Sampler image, Sampler target, vec4 geometry, vec4 bars)
{
    vec2 p = destCoord();
    vec2 across = vec2(-geometry.y, geometry.x);
    float bar = floor(dot(p, across) / max(bars.x, 1.0));
    float lead = mod(bar, 2.0) < 0.5 ? bars.y : -bars.y;
    float s = dot(p, geometry.xy);
    float travel = geometry.w + 2.0 * abs(bars.y) + 2.0;
    float front = geometry.z - abs(bars.y) - 1.0 + bars.z * travel + lead;
    float u = clamp(s - front + 0.5, 0.0, 1.0);  // one-pixel edge
    return mix(filterRead(target, p), filterRead(image, p), u);
}

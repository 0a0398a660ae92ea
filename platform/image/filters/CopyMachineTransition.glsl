// The scanning light of a copier sweeps across the extent: behind it the
// target, ahead of it the picture, and on it a bar of the colour at the
// opacity with a soft glow before and after. geometry = (direction x, y,
// start, span); look = (width, opacity, time, 0).
vec4 copyMachineTransition(Sampler image, Sampler target, vec4 geometry, vec4 look, vec4 color)
{
    vec2 p = destCoord();
    float s = dot(p, geometry.xy);
    float width = max(look.x, 1.0);
    float front = geometry.z - 1.5 * width + look.z * (geometry.w + 3.0 * width);
    float d = (s - front) / width;  // 0 at the bar's middle
    vec4 base = d < 0.0 ? filterRead(target, p) : filterRead(image, p);
    float bar = 1.0 - smoothstep(0.35, 0.5, abs(d));
    float glow = exp(-4.0 * d * d);
    float light = clamp(look.y * max(bar, 0.6 * glow), 0.0, 1.0);
    vec4 lit = vec4(base.rgb + color.rgb * light, max(base.a, color.a * light));
    return mix(lit, color, clamp(bar * (look.y - 1.0), 0.0, 1.0));
}

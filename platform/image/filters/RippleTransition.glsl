// A ring spreads from the centre: inside it the target, outside the
// picture, and in the ring both are displaced along the radius by up to
// `scale` pixels and lit by the shading image's alpha read across its middle.
// ring = (centre x, y, width, scale); timing = (time, farthest distance, 0, 0).
vec4 rippleTransition(Sampler image, Sampler target, Sampler shading, vec4 ring, vec2 timing)
{
    vec2 p = destCoord();
    vec2 v = p - ring.xy;
    float d = length(v);
    float width = max(ring.z, 1.0);
    float radius = timing.x * (timing.y + width);
    float u = (d - (radius - width)) / width;  // 0 inner edge, 1 outer edge of the ring
    if (u <= 0.0)
        return filterRead(target, p);
    if (u >= 1.0)
        return filterRead(image, p);
    vec2 dir = d > 0.0 ? v / d : vec2(0.0);
    vec2 q = p + dir * ring.w * sin(6.2831853 * u) * (1.0 - u);
    vec4 c = mix(filterRead(target, q), filterRead(image, q), smoothstep(0.3, 0.7, u));
    vec4 s = samplerExtent(shading);
    float light = filterRead(shading, vec2(s.x + u * s.z, s.y + 0.5 * s.w)).a;
    return vec4(c.rgb + light * c.a, c.a);
}

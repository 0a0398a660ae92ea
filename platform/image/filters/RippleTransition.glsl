// A ring spreads from the centre: inside it the target, outside the
// picture, and in the ring both are displaced along the radius by up to
// `scale` pixels and lit by the shading image's alpha read across its middle.
// ring = (centre x, y, width, scale); timing = (time, farthest distance, 0, 0).
// One way for every pixel, three reads: the software renderer runs both
// sides of a branch that its pixels take apart, five reads then. Outside
// the ring the displacement and the light come to nothing and the mix
// takes one picture whole.
vec4 rippleTransition(Sampler image, Sampler target, Sampler shading, vec4 ring, vec2 timing)
{
    vec2 p = destCoord();
    vec2 v = p - ring.xy;
    float d = length(v);
    float width = max(ring.z, 1.0);
    float radius = timing.x * (timing.y + width);
    float u = (d - (radius - width)) / width;  // 0 inner edge, 1 outer edge of the ring
    float inRing = u > 0.0 && u < 1.0 ? 1.0 : 0.0;
    float k = clamp(u, 0.0, 1.0);
    vec2 dir = d > 0.0 ? v / d : vec2(0.0);
    vec2 q = p + dir * ring.w * sin(6.2831853 * k) * (1.0 - k);
    vec4 c = mix(filterRead(target, q), filterRead(image, q), smoothstep(0.3, 0.7, u));
    vec4 s = samplerExtent(shading);
    float light = inRing * filterRead(shading, vec2(s.x + k * s.z, s.y + 0.5 * s.w)).a;
    return vec4(c.rgb + light * c.a, c.a);
}

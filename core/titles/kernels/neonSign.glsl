// Lit tubes: the scene dims except where the sign's light falls, a haze
// hangs around the tubes, unlit glass is dark and lit tubes burn towards
// white. p = (glow, scene level, headroom, opacity).
vec4 neonSign(Sampler picture, Sampler shape, Sampler near, Sampler far, vec4 colour, vec4 p)
{
    vec2 d = destCoord();
    vec4 behind = sampleAt(picture, d);
    vec4 tube = sampleAt(shape, d);
    float closeBy = sampleAt(near, d).r;
    float distant = sampleAt(far, d).r;
    float glow = p.x;
    vec3 c = behind.rgb * (p.y + (1.0 - p.y) * min(1.0, 4.0 * distant));
    c = mix(c, colour.rgb * c, min(1.0, 2.2 * distant * glow));
    c += colour.rgb * distant * 0.7 * glow;
    c = mix(c, colour.rgb * max(1.0, 0.6 * p.z), min(1.0, 1.5 * closeBy * (0.35 + glow)));
    c = mix(c, 0.55 * c + 0.14 + 0.06 * colour.rgb, 0.8 * tube.a);
    float burn = tube.a > 0.001 ? tube.r / tube.a : 0.0;
    c = mix(c, mix(colour.rgb, vec3(1.0), 0.72) * p.z, tube.a * burn);
    return vec4(mix(behind.rgb, c, p.w), behind.a);
}

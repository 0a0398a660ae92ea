// A sunbeam through a shaded room: the picture shaded outside the beam,
// warmed where it falls, with motes behind and in front of the people.
// look = (shade, most, 0, 0).
vec4 sunlitScene(Sampler picture, Sampler person, Sampler beam, Sampler behind, Sampler front, vec4 look)
{
    vec2 d = destCoord();
    vec4 p = sampleAt(picture, samplerTransform(picture, d));
    float them = sampleAt(person, samplerTransform(person, d)).r;
    vec4 b = sampleAt(beam, samplerTransform(beam, d));
    float lit = clamp(b.a, 0.0, 1.0);
    vec3 shaded = pow(max(p.rgb, vec3(0.0)), vec3(1.0 + 0.6 * look.x)) * (1.0 - 0.55 * look.x);
    vec3 c = mix(shaded, p.rgb * (vec3(1.0) + 0.6 * b.rgb), lit) + b.rgb;
    c += sampleAt(behind, samplerTransform(behind, d)).rgb * (1.0 - them) + sampleAt(front, samplerTransform(front, d)).rgb;
    return vec4(min(c, vec3(look.y)), p.a);
}

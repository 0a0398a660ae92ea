// Winter light over the scene and ice on the people: skin and clothes
// drained to ice with their creases carved, rime on texture, a glimmer on
// the finest bright points and frost ferns on facial skin.
// cold = (freeze, scene chill, growth).
vec4 frozen(Sampler picture, Sampler person, Sampler inside, Sampler detail, Sampler fine, Sampler head, Sampler ferns,
            vec4 cold)
{
    vec2 d = destCoord();
    vec4 p = sampleAt(picture, samplerTransform(picture, d));
    vec3 c = p.rgb;
    float y = luma(c);
    vec3 steel = y * vec3(0.66, 0.8, 1.02);
    vec3 scene = mix(c, steel, 0.92 * cold.y) * (1.0 - 0.22 * cold.y);
    float them = sampleAt(person, samplerTransform(person, d)).r;
    if (them < 0.004)
        return vec4(scene, p.a);
    float faces = sampleAt(head, samplerTransform(head, d)).r;
    float in_ = clamp((sampleAt(inside, samplerTransform(inside, d)).r - 0.5) * 2.0, 0.0, 1.0);
    float texture_ = y - luma(sampleAt(detail, samplerTransform(detail, d)).rgb);
    float focus = 0.72 + 0.28 * faces;
    float carved = clamp(0.85 * y + 0.06 + texture_ * (1.0 + 1.6 * faces), 0.0, 1.0);
    vec3 ice = mix(vec3(0.05, 0.1, 0.2), vec3(0.42, 0.56, 0.72), smoothstep(0.0, 0.46, carved));
    ice = mix(ice, vec3(0.9, 0.95, 1.0), smoothstep(0.4, 0.98, carved));
    vec3 chilled = mix(y * vec3(0.72, 0.86, 1.06) * 1.04, ice, 0.55);
    vec3 v = mix(c, chilled, clamp(1.05 * cold.x * focus, 0.0, 1.0));
    float rough = smoothstep(0.012, 0.075, abs(texture_)) * max(smoothstep(0.0, 0.3, in_), faces);
    float light = clamp(0.5 + 0.75 * y + 3.0 * texture_, 0.3, 1.1);
    v = mix(v, vec3(0.86, 0.93, 1.0) * light, clamp(0.9 * rough * cold.x, 0.0, 1.0));
    float glint = y - luma(sampleAt(fine, samplerTransform(fine, d)).rgb);
    float glimmer = smoothstep(0.005, 0.024, glint) * cold.z * (0.3 + 0.7 * faces);
    v = mix(v, vec3(0.97, 0.99, 1.0), clamp(glimmer, 0.0, 0.9));
    vec4 f = sampleAt(ferns, samplerTransform(ferns, d));
    if (f.r > 0.004) {
        float grown = 1.0 - smoothstep(cold.z - 0.05, cold.z, f.g / max(f.r, 0.02));
        vec3 ferny = mix(vec3(0.72, 0.84, 0.96), vec3(0.97, 0.99, 1.0), f.b / max(f.r, 0.02));
        v = mix(v, ferny, clamp(f.r, 0.0, 1.0) * grown * 0.7 * smoothstep(0.015, 0.07, c.r - c.b)
                          * smoothstep(0.03, 0.25, in_) * step(0.001, cold.z));
    }
    return vec4(mix(scene, v, them), p.a);
}

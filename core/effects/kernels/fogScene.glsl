// Ground fog over the picture: a pale grey-blue as bright as the scene
// around it, thick behind the people and closing its gaps toward the most,
// with a front layer veiling everything, the people too.
vec4 fogScene(Sampler picture, Sampler person, Sampler back, Sampler front, Sampler ambient, float amount)
{
    vec2 d = destCoord();
    vec4 p = sampleAt(picture, samplerTransform(picture, d));
    float them = sampleAt(person, samplerTransform(person, d)).r;
    float b = sampleAt(back, samplerTransform(back, d)).r;
    float f = sampleAt(front, samplerTransform(front, d)).r;
    vec3 around = sampleAt(ambient, samplerTransform(ambient, d)).rgb;
    float level = clamp(dot(around, vec3(0.3, 0.55, 0.15)) * 1.3 + 0.08, 0.0, 1.0);
    vec3 fog = mix(vec3(0.88, 0.91, 0.95) * level, around * 1.2, 0.25);
    float behind = clamp((0.08 + 0.9 * b) * min(1.0, 1.6 * amount), 0.0, 1.0);
    behind = 1.0 - (1.0 - behind) * (1.0 - 0.97 * smoothstep(0.55, 1.0, amount));
    vec3 c = mix(p.rgb, fog, behind * (1.0 - them));
    c = mix(c, fog * 1.04, clamp(0.85 * f * amount, 0.0, 0.9));
    return vec4(c, p.a);
}

// Light laid over the picture: what is behind the people hidden by them,
// what is in front not; capped at most.
vec4 glowsOver(Sampler picture, Sampler person, Sampler behind, Sampler front, float most)
{
    vec2 d = destCoord();
    vec4 p = sampleAt(picture, samplerTransform(picture, d));
    float them = sampleAt(person, samplerTransform(person, d)).r;
    vec3 c = p.rgb + sampleAt(behind, samplerTransform(behind, d)).rgb * (1.0 - them)
             + sampleAt(front, samplerTransform(front, d)).rgb;
    return vec4(min(c, vec3(most)), p.a);
}

// Breath mist over the picture, as bright as the light around it.
vec4 breathOver(Sampler picture, Sampler density, Sampler ambient)
{
    vec2 d = destCoord();
    vec4 p = sampleAt(picture, samplerTransform(picture, d));
    float f = sampleAt(density, samplerTransform(density, d)).r;
    float level = clamp(1.15 * luma(sampleAt(ambient, samplerTransform(ambient, d)).rgb) + 0.42, 0.0, 1.0);
    vec3 mist = vec3(0.9, 0.95, 1.0) * level;
    return vec4(mix(p.rgb, mist, clamp(0.82 * f, 0.0, 0.82)), p.a);
}

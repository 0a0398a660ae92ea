// Light streaming towards a centre in uneven beams: each pixel gathers the
// light between itself and the centre in 28 jittered samples, weighted
// towards itself, and the sum is broken into broad and fine drifting beams.
// geometry = (centre x, centre y, reach as a fraction of the way to the
// centre, time).
vec4 rays(Sampler light, vec4 geometry)
{
    vec2 d = destCoord();
    vec2 toCentre = geometry.xy - d;
    // Sampled on a circle, so the pattern has no seam where the angle wraps.
    vec2 around = toCentre / max(length(toCentre), 0.001);
    float broad = valueNoise(around * 2.4 + vec2(geometry.w * 0.3, 3.1));
    float fine = valueNoise(around * 15.0 + vec2(7.7, -geometry.w * 0.8));
    float beams = 0.25 + 1.6 * broad * broad * (0.4 + 0.9 * fine);
    vec3 sum = vec3(0.0);
    float weights = 0.0;
    for (int i = 0; i < 28; ++i) {
        float t = (float(i) + hash12(d + float(i))) / 28.0;
        float w = 1.0 - t;
        sum += sampleAt(light, samplerTransform(light, d + toCentre * t * geometry.z)).rgb * w;
        weights += w;
    }
    return vec4(sum / max(weights, 1e-6) * beams, 1.0);
}

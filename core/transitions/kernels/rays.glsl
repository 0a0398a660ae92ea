// Light streaming towards a centre in uneven beams: each pixel gathers the
// light between itself and the centre in 28 jittered samples, weighted
// towards itself, and the sum is broken into broad and fine drifting beams.
// geometry = (centre x, centre y, reach as a fraction of the way to the
// centre, time). After raysBeams.glsl.

// The light gathered at `d`.
vec3 raysGathered(Sampler light, vec2 d, vec4 geometry)
{
    vec2 toCentre = geometry.xy - d;
    vec3 sum = vec3(0.0);
    float weights = 0.0;
    for (int i = 0; i < 28; ++i) {
        float t = (float(i) + hash12(d + float(i))) / 28.0;
        float w = 1.0 - t;
        sum += sampleAt(light, samplerTransform(light, d + toCentre * t * geometry.z)).rgb * w;
        weights += w;
    }
    return sum / max(weights, 1e-6);
}

vec4 rays(Sampler light, vec4 geometry)
{
    vec2 d = destCoord();
    return vec4(raysGathered(light, d, geometry) * raysBeams(geometry.xy - d, geometry.w), 1.0);
}

// The gathered light alone, worked out at a reduced size where it is
// smooth; the beams, fine near the centre, are laid on it at full size
// (raysBeamsOn, or in the pass that lays the light on the picture).
vec4 raysLight(Sampler light, vec4 geometry)
{
    return vec4(raysGathered(light, destCoord(), geometry), 1.0);
}

// beams = (centre x, centre y, time, unused)
vec4 raysBeamsOn(Sampler gathered, vec4 beams)
{
    vec2 d = destCoord();
    vec4 c = sampleAt(gathered, d);
    return vec4(c.rgb * raysBeams(beams.xy - d, beams.z), c.a);
}

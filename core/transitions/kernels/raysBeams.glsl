// The rays' beams by the way to the centre, broad and fine, drifting with
// time: shared by the rays and by the flash's light, which lays them on
// the picture at full size. Sampled on a circle, so the pattern has no
// seam where the angle wraps.
float raysBeams(vec2 toCentre, float time)
{
    vec2 around = toCentre / max(length(toCentre), 0.001);
    float broad = valueNoise(around * 2.4 + vec2(time * 0.3, 3.1));
    float fine = valueNoise(around * 15.0 + vec2(7.7, -time * 0.8));
    return 0.25 + 1.6 * broad * broad * (0.4 + 0.9 * fine);
}

// The lights seen through a hexagonal aperture turned by 15 degrees: 48 taps
// spread evenly over a disc of the radius, kept inside the hexagon.
vec4 flareIris(Sampler light, float radius)
{
    vec2 d = destCoord();
    vec3 sum = vec3(0.0);
    float weights = 0.0;
    for (int i = 0; i < 48; ++i) {
        float fi = float(i) + 0.5;
        float angle = fi * 2.39996323;
        vec2 o = vec2(cos(angle), sin(angle)) * sqrt(fi / 48.0);
        vec2 q = vec2(abs(0.966 * o.x - 0.259 * o.y), abs(0.259 * o.x + 0.966 * o.y));
        float edge = max(0.866 * q.x + 0.5 * q.y, q.y);
        float inside = 1.0 - smoothstep(0.82, 0.9, edge);
        sum += sampleAt(light, samplerTransform(light, d + o * radius)).rgb * inside;
        weights += inside;
    }
    return vec4(sum / max(weights, 0.0001) * 2.2, 1.0);
}

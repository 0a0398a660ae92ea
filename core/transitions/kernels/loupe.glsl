// A magnifying loupe's lens bending the picture under it, each colour a
// little differently, with a darker rim, a thin bright ring and a window
// reflected in its glass. lens = (centre x, centre y, radius, strength).
vec4 loupe(Sampler picture, vec4 lens)
{
    vec2 d = destCoord();
    vec2 centre = lens.xy;
    float radius = max(lens.z, 0.0001), strength = lens.w;
    vec2 v = d - centre;
    float rho = length(v) / radius;
    if (rho > 1.0) return sampleAt(picture, samplerTransform(picture, d));
    float k = 0.18 * strength;
    float soft = 0.012 * strength * rho * rho * rho;
    vec3 c = vec3(0.0);
    for (int i = -1; i <= 1; ++i) {
        float s = float(i) * soft;
        c.r += sampleAt(picture, samplerTransform(picture, centre + v * (1.0 - 0.92 * k * rho * rho + s))).r;
        c.g += sampleAt(picture, samplerTransform(picture, centre + v * (1.0 - k * rho * rho + s))).g;
        c.b += sampleAt(picture, samplerTransform(picture, centre + v * (1.0 - 1.1 * k * rho * rho + s))).b;
    }
    c /= 3.0;
    c *= 1.0 - 0.35 * strength * smoothstep(0.82, 0.95, rho);
    c += vec3(0.5, 0.48, 0.45) * strength * exp(-pow((rho - 0.968) / 0.012, 2.0));
    vec2 g = v / radius - vec2(-0.32, 0.42);
    c += 0.07 * strength * exp(-(g.x * g.x + 2.6 * g.y * g.y) / 0.05);
    return vec4(c, 1.0);
}

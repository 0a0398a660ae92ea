// Puffs of breath turned into a curling density of mist. puffs: a 24 × 1
// table of (centre, radius, thickness), the free places zero; look =
// (scale, time).
vec4 breathDensity(Sampler puffs, vec2 look)
{
    vec2 d = destCoord();
    vec2 uv = d / look.x;
    vec2 rise = vec2(0.0, -0.12 * look.y);
    vec2 warp = vec2(valueNoise(9.0 * uv + rise), valueNoise(9.0 * uv + rise + 7.3)) - 0.5;
    vec2 at = d + warp * look.x * 0.05;
    float sum = 0.0;
    for (int i = 0; i < 24; ++i) {
        vec4 puff = sampleAt(puffs, samplerTransform(puffs, vec2(float(i) + 0.5, 0.5)));
        if (puff.z <= 0.0)
            break;
        vec2 q = (at - puff.xy) / puff.z;
        sum += puff.w * exp(-2.2 * dot(q, q));
    }
    if (sum < 0.004)
        return vec4(0.0, 0.0, 0.0, 1.0);
    float n = fbm(11.0 * uv + 1.6 * rise + 2.2 * warp);
    float fine = fbm(31.0 * uv + 2.6 * rise - 3.0 * warp);
    float density = 1.0 - exp(-1.7 * sum);
    density *= smoothstep(0.34, 0.74, 0.8 * n + 0.35 * fine + 0.08 * density);
    return vec4(density, density, density, 1.0);
}

// The density of a fog bank (wide flat billows rolling sideways, rising in
// lobes and tendrils) or of smoke (round billows rising slowly, thicker low
// down), thinned and curled aside where people just walked through.
// frame = (min x, min y, height, time); shape = (fog, bank height, billow
// size, drift); more = (seed, 0).
vec4 hazeDensity(Sampler wake, vec4 frame, vec4 shape, vec2 more)
{
    vec2 d = destCoord();
    vec2 p = (d - frame.xy) / frame.z;
    float time = frame.w;
    float w = sampleAt(wake, samplerTransform(wake, d)).r;
    float e = 0.03 * frame.z;
    vec2 slope = vec2(sampleAt(wake, samplerTransform(wake, d + vec2(e, 0.0))).r - sampleAt(wake, samplerTransform(wake, d - vec2(e, 0.0))).r,
                      sampleAt(wake, samplerTransform(wake, d + vec2(0.0, e))).r - sampleAt(wake, samplerTransform(wake, d - vec2(0.0, e))).r);
    vec2 uv = p / shape.z + more.x * 7.31;
    vec2 drift = vec2(time * shape.w / shape.z, 0.0);
    bool fog = shape.x > 0.5;
    vec2 squash = fog ? vec2(0.55, 1.5) : vec2(1.0, 1.0);
    vec2 rise = fog ? vec2(0.0) : vec2(0.0, -time * 0.05 / shape.z);
    vec2 q = uv * squash - drift + rise + slope * 1.5;
    vec2 warp = vec2(fbm(0.7 * q + vec2(0.02 * time, 3.1)), fbm(0.7 * q + vec2(5.2, 0.015 * time))) - 0.5;
    float billow = fbm(q + 1.4 * warp);
    float curl = fbm(2.3 * q - 0.6 * drift + 11.0);
    float n = 0.75 * billow + 0.35 * curl;
    float density;
    if (fog) {
        float lifted = p.y - (billow - 0.42) * shape.y * 1.8 - (curl - 0.42) * shape.y * 0.7;
        float body = exp(-max(lifted, 0.0) / (0.45 * shape.y));
        density = clamp(body * (0.75 + (n - 0.42) * 1.6), 0.0, 1.0);
    } else {
        float profile = 0.55 + 0.45 * exp(-p.y / 0.9);
        density = smoothstep(0.42, 0.72, n + 0.3 * (profile - 0.5)) * profile;
    }
    density *= 1.0 - 0.85 * clamp(w, 0.0, 1.0);
    return vec4(density, density, density, 1.0);
}

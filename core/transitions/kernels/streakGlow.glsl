// Sharp star streaks with their blue-tinted glows, soft-clipped below 1.
// gains = (tight, wide, haze, core).
vec4 streakGlow(Sampler streaks, Sampler tight, Sampler wide, Sampler haze, vec4 gains)
{
    vec2 d = destCoord();
    vec3 core = sampleAt(streaks, samplerTransform(streaks, d)).rgb;
    vec3 glow = sampleAt(tight, samplerTransform(tight, d)).rgb * gains.x
              + sampleAt(wide, samplerTransform(wide, d)).rgb * gains.y
              + sampleAt(haze, samplerTransform(haze, d)).rgb * gains.z;
    vec3 light = core * gains.w + glow * vec3(0.45, 0.65, 1.0);
    return vec4(vec3(1.0) - exp(-light), 1.0);
}

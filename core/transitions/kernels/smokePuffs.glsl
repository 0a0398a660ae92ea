// Puffs of smoke as soft, lumpy clouds lit from above, the smoke alone,
// premultiplied. puffs: one pixel per puff (centre x, centre y, radius,
// seed); look = (time, thin, scale, count); air = (haze, field centre x,
// field centre y, spread).
float smokeField(vec2 uv, float t)
{
    vec2 turn = vec2(fbm(1.3 * uv + vec2(0.21 * t, -0.13 * t)), fbm(1.3 * uv + vec2(-0.17 * t, 0.19 * t) + 7.7)) - 0.5;
    float billow = fbm(0.8 * uv + 1.4 * turn + vec2(0.0, -0.06 * t));
    float curl = fbm(2.2 * uv + 2.0 * turn + vec2(31.0, 31.0 - 0.1 * t));
    return 0.85 * billow + 0.2 * curl;
}

vec4 smokePuffs(Sampler puffs, vec4 look, vec4 air)
{
    vec2 d = destCoord();
    float time = look.x;
    float envelope = 0.0;
    for (int i = 0; i < 20; ++i) {
        if (float(i) >= look.w) break;
        vec4 puff = sampleAt(puffs, samplerTransform(puffs, vec2(float(i) + 0.5, 0.5)));
        vec2 q = (d - puff.xy) / max(puff.z, 1.0);
        float l = length(q);
        if (l >= 1.6) continue;
        vec2 roll = q / max(l, 0.2) * time * 0.45 + vec2(7.3 * puff.w, 3.1 * puff.w);
        float lumps = 0.55 * valueNoise(2.2 * q - roll) + 0.3 * valueNoise(4.6 * q - 2.0 * roll + 3.0)
                    + 0.15 * valueNoise(9.5 * q - 3.0 * roll + 9.0) - 0.5;
        float dist = l - 0.8 * lumps;
        envelope = 1.0 - (1.0 - envelope) * (1.0 - smoothstep(1.15, 0.6, dist));
    }
    if (envelope <= 0.0) return vec4(0.0);
    vec2 uv = (d - air.yz) / (0.6 * look.z * air.w);
    float field = smokeField(uv, time);
    float above = smokeField(uv + vec2(0.0, 0.15), time);
    float lit = clamp(0.55 + 1.8 * (field - above), 0.0, 1.0);
    float thick = smoothstep(0.3, 0.8, field);
    float density = envelope * (0.3 + 0.9 * thick);
    float alpha = smoothstep(1.3 * look.y - 0.1, 1.3 * look.y + 0.3, density);
    float grey = mix(0.48, 0.84, lit) * (0.92 + 0.12 * thick);
    vec3 colour = vec3(0.99 * grey, grey, 1.02 * grey);
    float hazeAlpha = air.x * sqrt(envelope) * smoothstep(0.35, 0.8, field) * 0.4;
    float hazeGrey = 0.66 + 0.12 * field;
    float total = alpha + hazeAlpha * (1.0 - alpha);
    return vec4(colour * alpha + hazeGrey * hazeAlpha * (1.0 - alpha), total);
}

// The smoke of up to 24 burst fireworks: lumpy grey clouds that spread,
// drift with the wind, sink a little and glow in their burst's colour at
// first. table: one column per record; rows (centre x, centre y, radius,
// age), (colour, seed). look = (count, time, wind in pixels per second, 0).
vec4 fireworkSmoke(Sampler table, vec4 look)
{
    vec2 d = destCoord();
    vec4 smoke = vec4(0.0);
    for (int i = 0; i < 24; ++i) {
        if (float(i) >= look.x)
            break;
        vec4 row0 = sampleAt(table, vec2(float(i) + 0.5, 0.5));
        vec4 row1 = sampleAt(table, vec2(float(i) + 0.5, 1.5));
        float R = row0.z, t = row0.w, seed = row1.a;
        if (!(t > 0.0))
            continue;
        float r = R * (0.55 + 0.6 * (1.0 - exp(-0.7 * t)));
        vec2 centre = row0.xy + vec2(look.z * t, -0.04 * R * t);
        vec2 q = (d - centre) / max(r, 0.0001);
        float l = length(q);
        if (l >= 1.4)
            continue;
        vec2 roll = vec2(31.0 * seed, 17.0 * seed) + vec2(0.08 * t, -0.05 * t);
        float lumps = 0.7 * fbm(2.2 * q + roll) + 0.3 * valueNoise(6.0 * q + 2.0 * roll);
        float shape = smoothstep(1.15, 0.25, l + (lumps - 0.5) * 0.9);
        float thick = shape * smoothstep(0.0, 0.5, t) * exp(-t / 3.0) * (0.3 + 0.5 * lumps);
        vec3 colour = vec3(0.42, 0.41, 0.44) + row1.rgb * 0.45 * exp(-t / 0.6);
        float alpha = min(0.6 * thick, 1.0);
        smoke = vec4(colour * alpha, alpha) + smoke * (1.0 - alpha);
    }
    return smoke;
}

// A ball of fire and smoke on its own, premultiplied: blast = (centre x,
// centre y, radius, scale), look = (time, heat, clear, cover).
vec4 fireball(vec4 blast, vec4 look)
{
    vec2 d = destCoord();
    float time = look.x, heat = look.y, clear = look.z, cover = look.w;
    float radius = max(blast.z, 1.0);
    vec2 q = (d - blast.xy) / radius;
    vec2 shaped = vec2(q.x, q.y < 0.0 ? 1.35 * q.y : 0.9 * q.y);
    float r = length(shaped);
    vec2 u = 2.2 * q;
    vec2 warp = vec2(fbm(0.9 * u + vec2(0.35 * time, 0.0)), fbm(0.9 * u + vec2(5.2, 1.3 - 0.35 * time))) - 0.5;
    float billow = fbm(u + 1.7 * warp + vec2(0.0, -0.3 * time));
    float edge = 0.78 + 0.75 * (billow - 0.5);
    float body = smoothstep(edge + 0.07, edge - 0.12, r);
    if (body <= 0.0) return vec4(0.0);
    float fine = fbm(7.0 * d / blast.w + 2.5 * warp + vec2(0.0, -1.1 * time));
    float core = 1.0 - smoothstep(0.0, 1.0, r / max(edge, 0.05));
    float fuel = (0.25 + 0.85 * core) * (0.35 + 1.1 * fine) * (0.5 + billow);
    float t = heat * pow(fuel, 1.5) * 1.1;
    float soot = smoothstep(0.45, 0.7, fbm(1.6 * u + 2.0 * warp + 11.0));
    t = t * (1.0 - soot * (0.35 + 0.5 * (1.0 - heat)));
    t = t * (0.35 + 0.65 * smoothstep(-0.02, 0.18, edge - r));
    vec3 colour = blackbody(t) + vec3(0.17, 0.165, 0.16) * (1.0 - heat) * (1.0 - smoothstep(0.1, 0.4, t)) * (0.5 + 0.9 * billow);
    float wisps = fbm(1.4 * u + warp + vec2(0.0, -0.5 * time));
    float left = 1.0 - smoothstep(wisps, wisps + 0.4, 1.4 * clear);
    float rim = mix(mix(0.7, 1.0, smoothstep(0.0, 0.15, edge - r)), 1.0, cover);
    float alpha = mix(body * rim, 1.0, cover * step(0.001, body)) * left * (1.0 - 0.45 * clear);
    return vec4(colour * alpha, alpha);
}

// A tunnel of blue cloud streaming out of a bright far end.
// geometry = (centre x, centre y, scale, time).
float tunnelCloud(float u, float w, float period, float salt)
{
    return mix(fbm(vec2(u, w) + salt), fbm(vec2(u - period, w) + salt), u / period);
}

vec4 hyperTunnel(vec4 geometry)
{
    vec2 d = destCoord();
    vec2 v = (d - geometry.xy) / max(geometry.z, 0.0001);
    float r = max(length(v), 0.001);
    float turn = atan(v.y, v.x) / 6.2831853 + 0.5;
    float depth = log(r);
    float end = exp(-5.0 * r);
    float glow = exp(-3.2 * r);
    float t = geometry.w;
    vec3 colour = vec3(0.0);
    float cover = 0.0;
    for (int k = 0; k < 3; ++k) {
        float fk = float(k);
        float around = 7.0 + 4.0 * fk;
        float u = fract(turn + 0.02 * depth * depth) * around;
        float along = (depth - t * (1.0 - 0.25 * fk)) * around / 6.2831853 * 0.45;
        float here = 0.75 * tunnelCloud(u, along, around, 17.0 * fk)
                   + 0.35 * tunnelCloud(3.0 * u, 1.4 * along, 3.0 * around, 17.0 * fk + 5.0);
        float deeper = 0.75 * tunnelCloud(u, along - 0.15, around, 17.0 * fk)
                     + 0.35 * tunnelCloud(3.0 * u, 1.4 * (along - 0.15), 3.0 * around, 17.0 * fk + 5.0);
        float density = smoothstep(0.52 - 0.12 * smoothstep(0.3, 1.0, r), 0.7, here) * smoothstep(0.0, 0.05, r);
        float lit = clamp(0.48 + 2.0 * (here - deeper) + 0.7 * end, 0.0, 1.0);
        vec3 cloud = mix(vec3(0.03, 0.08, 0.5), vec3(0.5, 0.72, 1.0), lit * lit);
        cloud = mix(cloud, vec3(0.12, 0.3, 0.9), 0.2 * fk);
        cloud = mix(cloud * (0.6 + 0.4 * glow), vec3(0.85, 0.92, 1.0), 0.85 * glow);
        float alpha = density * (0.85 - 0.2 * fk);
        colour += (1.0 - cover) * alpha * cloud;
        cover += (1.0 - cover) * alpha;
    }
    colour += (1.0 - cover) * mix(vec3(0.01, 0.03, 0.3), vec3(0.45, 0.65, 1.0), end);
    float near = (depth - 1.8 * t) * 8.0 / 6.2831853;
    float bank = tunnelCloud(fract(turn + 0.02 * depth) * 8.0, near, 8.0, 41.0);
    float fog = smoothstep(0.48, 0.72, bank) * smoothstep(0.1, 0.35, r);
    colour = mix(colour, vec3(0.3, 0.48, 1.0), 0.5 * fog);
    colour += vec3(0.4, 0.62, 1.0) * exp(-7.0 * r) * 0.6;
    colour *= 1.0 - 0.25 * smoothstep(0.6, 1.2, r);
    return vec4(colour, 1.0);
}

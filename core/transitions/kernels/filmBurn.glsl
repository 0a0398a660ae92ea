// Film melting in the projector gate: a ragged hole burns outward from a
// centre. Ahead of the front the film shimmers in the heat, scorches brown
// and blisters; along it a fiery rim and embers glow; behind it the
// projector lamp shows through, unevenly bright.
// burn = (centre x, centre y, scale of the pattern, burn front);
// detail = (seed, heat shimmer in pixels, 0, 0).
vec4 filmBurn(Sampler image, vec4 burn, vec4 detail)
{
    vec2 d = destCoord();
    vec2 uv = (d - burn.xy) / max(burn.z, 0.0001);
    float seed = detail.x;
    float late = length(uv) * 1.1 + (fbm(uv * 2.6 + seed) - 0.5) * 0.9 + (fbm(uv * 11.0 - seed) - 0.5) * 0.18;
    float e = burn.w - late;
    vec2 at = d;
    if (e <= 0.02) {
        float heat = exp(-abs(e) * 9.0);
        vec2 warp = vec2(fbm(uv * 7.0 + burn.w * 4.0) - 0.5, fbm(uv * 7.0 + 13.0 - burn.w * 4.0) - 0.5);
        at += warp * heat * detail.y * 2.0;
    }
    vec3 film = sampleAt(image, samplerTransform(image, at)).rgb;
    float scorch = smoothstep(-0.16, -0.015, e);
    float blisters = smoothstep(0.55, 0.75, fbm(uv * 16.0 + seed * 3.0)) * smoothstep(-0.28, -0.05, e);
    film = mix(film, film * vec3(0.5, 0.28, 0.12) + vec3(0.12, 0.05, 0.0), scorch * 0.9);
    film *= 1.0 - blisters * 0.55;
    film += vec3(0.6, 0.35, 0.1) * blisters * scorch * 0.4;
    float rim = smoothstep(-0.02, 0.0, e) * (1.0 - smoothstep(0.0, 0.035, e));
    float embers = smoothstep(-0.05, 0.0, e) * (1.0 - smoothstep(0.0, 0.08, e));
    vec3 fire = mix(vec3(1.0, 0.32, 0.03), vec3(1.0, 0.92, 0.6), rim);
    float hole = smoothstep(0.0, 0.025, e);
    vec3 lamp = vec3(1.0, 0.96, 0.88) * (1.15 - 0.15 * fbm(uv * 3.0));
    return vec4(clamp(mix(film, lamp, hole) + fire * (embers * 0.9 + rim * 1.6), 0.0, 1.0), 1.0);
}

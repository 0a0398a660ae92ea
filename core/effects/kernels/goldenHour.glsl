// Late-afternoon light: a warm grade, warm haze thickest toward a low sun
// hidden behind the people, rims of light on their edges that face it.
// person: the matte; soft: its softened copy; sun = (centre, radius, frame height).
vec4 goldenHour(Sampler picture, Sampler person, Sampler soft, vec4 sun, float most)
{
    vec2 d = destCoord();
    vec4 p = sampleAt(picture, samplerTransform(picture, d));
    float them = sampleAt(person, samplerTransform(person, d)).r;
    float softened = sampleAt(soft, samplerTransform(soft, d)).r;
    float h = sun.w;
    // The matte reaches a little past the people: its edge strip counts as
    // behind them, else a dark line shows around them.
    float inside = them * smoothstep(0.4, 0.8, softened);
    vec2 toSun = sun.xy - d;
    float dist = length(toSun);
    vec2 towards = toSun / max(dist, 1.0);

    vec3 c = max(p.rgb, vec3(0.0));
    float y = luma(c);
    c = mix(vec3(y), c, 0.9) * vec3(1.1, 0.98, 0.78);
    c += vec3(0.05, 0.03, 0.0) * (1.0 - y);
    c = pow(c, vec3(0.95));

    float near = exp(-dist / (0.55 * h));
    c = mix(c, vec3(1.0, 0.75, 0.45), (0.06 + 0.32 * near) * (1.0 - inside));

    float beside = sampleAt(soft, samplerTransform(soft, d + towards * h * 0.008)).r;
    float rim = clamp((them - beside) * 3.0, 0.0, 1.0);
    rim *= rim;
    c += vec3(1.0, 0.78, 0.45) * rim * (0.35 + 0.9 * exp(-dist / (0.7 * h)));

    float q = dist / sun.z;
    float disc = (1.0 - smoothstep(0.85, 1.0, q)) * (1.0 - inside);
    float glow = 0.8 * exp(-0.6 * q) * (1.0 - 0.95 * inside) + 0.35 * exp(-dist / (0.35 * h)) * (1.0 - 0.6 * inside);
    c += vec3(1.0, 0.97, 0.88) * disc * 1.5 + vec3(1.0, 0.72, 0.38) * glow;
    return vec4(min(c, vec3(most)), p.a);
}

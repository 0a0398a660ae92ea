// A person as a blue hologram in a dimmed, blue-lit room: cyan tones,
// scanlines with a rolling band, a soft rim, torn rows, a beam rising from
// below with dust motes in it, and flickering brightness.
// look = (time, dim, short side, 0); tear = (centre y, half-height, shift, 0).
vec4 projection(Sampler picture, Sampler room, Sampler matte, Sampler glow, Sampler halo, Sampler moments, vec4 frame,
                vec4 look, vec4 tear, vec2 momentsAt)
{
    vec2 d = destCoord();
    float t = look.x;
    float dim = look.y;
    float S = look.z;
    float torn = 1.0 - smoothstep(0.7 * tear.y, tear.y, abs(d.y - tear.x));
    vec2 at = vec2(d.x + tear.z * torn, d.y);
    vec4 mo = sampleAt(moments, samplerTransform(moments, momentsAt));
    bool someone = mo.b > 0.002;
    float present = someone ? 1.0 : 0.0;
    vec3 src = sampleAt(picture, samplerTransform(picture, at)).rgb;
    float m = someone ? sampleAt(matte, samplerTransform(matte, at)).r : 1.0;
    float y = someone ? 0.3 + 0.7 * pow(clamp((luma(src) - 0.03) * 1.6, 0.0, 1.0), 0.6) : clamp(1.1 * luma(src), 0.0, 1.0);
    vec3 deep = vec3(0.04, 0.22, 0.62), cyan = vec3(0.3, 0.82, 1.0), white = vec3(0.9, 1.0, 1.0);
    vec3 holo = y < 0.55 ? mix(deep, cyan, y / 0.55) : mix(cyan, white, (y - 0.55) / 0.45);
    float period = max(2.0, 0.0028 * S);
    float lines = 0.62 + 0.38 * cos(6.2831853 * d.y / period);
    float rolled = (fract((d.y - frame.y) / frame.w * 0.8 - 0.18 * t) - 0.5) * 7.0;
    float band = 1.0 + 0.25 * exp(-rolled * rolled);
    holo *= lines * band * dim * 1.12;
    float cover = m * (someone ? mix(0.45, 0.95, y) : mix(0.1, 0.9, y)) * (0.85 + 0.15 * dim);

    vec3 c = sampleAt(room, samplerTransform(room, d)).rgb * present;
    float near = sampleAt(glow, samplerTransform(glow, d)).r * present;
    c = c * vec3(0.55, 0.72, 1.15) + vec3(0.0, 0.01, 0.03);
    c += vec3(0.05, 0.3, 0.62) * near * 1.3 * dim;

    vec2 person = someone ? frame.xy + frame.zw * vec2(mo.r / mo.b, mo.g / mo.b) : frame.xy + 0.5 * frame.zw;
    vec2 apex = vec2(person.x, frame.y - 0.12 * frame.w);
    float rise = d.y - apex.y;
    float spread = 0.38 * rise;
    float across = abs(d.x - apex.x);
    float cone = rise > 0.0 ? (1.0 - smoothstep(0.6 * spread, spread, across)) * (0.4 + 0.6 * smoothstep(spread, 0.0, across)) : 0.0;
    float fade = exp(-rise / (0.55 * frame.w)) * (1.0 - smoothstep(person.y, person.y + 0.35 * frame.w, d.y));
    float cell = 0.012 * S;
    vec2 drift = d - vec2(0.004 * S * t, 0.02 * S * t);
    vec2 g = floor(drift / cell);
    vec2 mote = (g + 0.2 + 0.6 * vec2(hash12(g), hash12(g + 3.7))) * cell;
    vec2 off = drift - mote;
    float speck = hash12(g + 9.1) > 0.82 ? exp(-dot(off, off) / (0.000004 * S * S)) : 0.0;
    float twinkle = 0.5 + 0.5 * sin(6.0 * t + 40.0 * hash12(g + 1.3));
    c += vec3(0.12, 0.5, 0.85) * cone * fade * (0.3 + 1.6 * speck * twinkle) * dim;

    c = mix(c, holo, cover);
    float rim = clamp(sampleAt(halo, samplerTransform(halo, at)).r - 0.6 * m, 0.0, 1.0) * present;
    c += vec3(0.15, 0.6, 1.0) * rim * 0.55 * dim;
    return vec4(c, 1.0);
}

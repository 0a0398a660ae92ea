// Light leaking into a film camera: a drifting red-orange-white glow, centred
// at leak.y across the width with half-width leak.z, strongest near the top
// and bottom edges, screened over the picture. In high-dynamic-range frames
// (extra.y = 1) its hottest part and the picture's light above white are
// kept past 1.
// frame = (minX, minY, width, height); leak = (strength, centre, half-width,
// drift); extra = (seed, hdr, 0, 0).
vec4 lightLeak(Sampler image, vec4 frame, vec4 leak, vec4 extra)
{
    vec2 d = destCoord();
    vec2 uv = (d - frame.xy) / frame.w;
    float x = (d.x - frame.x) / frame.z;
    float field = 0.7 * fbm(uv * vec2(1.1, 1.7) + vec2(leak.w, extra.x))
                + 0.3 * fbm(uv * 3.1 - vec2(1.6 * leak.w, 0.0) + extra.x);
    float reach = 1.0 - smoothstep(0.25, 1.0, abs(x - leak.y) / max(leak.z, 0.001));
    float edge = 0.75 + 0.25 * smoothstep(0.4, 1.0, abs(uv.y - 0.5) * 2.0);
    float i = clamp((1.9 * field - 0.45) * reach * edge * leak.x, 0.0, 1.6);
    vec3 c = mix(vec3(0.55, 0.04, 0.0), vec3(1.0, 0.42, 0.06), smoothstep(0.1, 0.55, i));
    c = mix(c, vec3(1.0, 0.95, 0.78), smoothstep(0.6, 1.2, i));
    vec3 light = toLinear(c * smoothstep(0.0, 0.35, i)) * (1.0 + extra.y * smoothstep(0.9, 1.6, i));
    vec3 b = sampleAt(image, samplerTransform(image, d)).rgb;
    vec3 over = max(b - 1.0, 0.0) + max(light - 1.0, 0.0);
    vec3 screened = 1.0 - (1.0 - clamp(b, 0.0, 1.0)) * (1.0 - clamp(light, 0.0, 1.0));
    return vec4(screened + extra.y * over, 1.0);
}

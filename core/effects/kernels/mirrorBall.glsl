// A dark dance floor lit by the turning spots of a mirror ball hung at the
// camera: spots sweep over walls and floor in perspective; on the people
// they come from another part of the ball and break at their outline.
// frame = the picture's extent; ball = (time, spot size S, base brightness, 0).
vec4 mirrorBall(Sampler image, Sampler person, vec4 frame, vec4 ball)
{
    vec2 d = destCoord();
    float time = ball.x;
    float S = ball.y;
    float f = 0.75 * frame.w;
    vec3 ray = normalize(vec3((d - frame.xy - frame.zw * 0.5) / f, 1.0));
    float p = -0.45;
    ray = vec3(ray.x, ray.y * cos(p) - ray.z * sin(p), ray.y * sin(p) + ray.z * cos(p));
    float e = asin(clamp(ray.y, -1.0, 1.0));
    float near = smoothstep(0.35, 0.65, sampleAt(person, samplerTransform(person, d)).r);
    float cell = 3.2 * S / f;
    float a = atan(ray.x, ray.z) + 0.25 * time + 0.45 * near * cell;
    e += 0.3 * near * cell;
    float r0 = S / f;
    vec3 light = vec3(0.0);
    float row0 = floor(e / cell);
    for (int i = -1; i <= 1; ++i) {
        float row = row0 + float(i);
        float width = cell / max(cos((row + 0.5) * cell), 0.2);
        float column0 = floor(a / width);
        for (int j = -1; j <= 1; ++j) {
            vec2 c = vec2(column0 + float(j), row);
            float present = hash12(c + 2.3) <= 0.38 ? 1.0 : 0.0;
            vec2 centre = (c + 0.5 + (vec2(hash12(c + 5.1), hash12(c + 9.4)) - 0.5) * 0.6) * vec2(width, cell);
            float r = r0 * (0.45 + 0.4 * hash12(c + 13.7));
            float gap = length(vec2((a - centre.x) * cos(e), e - centre.y));
            float disc = 1.0 - smoothstep(0.8 * r, r, gap);
            float twinkle = 0.6 + 0.4 * sin(time * (2.0 + 3.0 * hash12(c + 17.3)) + 6.28 * hash12(c + 21.9));
            float t = hash12(c + 29.1);
            vec3 colour = t < 0.08 ? vec3(1.0, 0.3, 0.35)
                        : t < 0.16 ? vec3(0.35, 0.5, 1.0)
                        : t < 0.22 ? vec3(1.0, 0.7, 0.25)
                                   : vec3(1.0, 0.97, 0.9);
            light += colour * disc * twinkle * present;
        }
    }
    vec3 base = sampleAt(image, samplerTransform(image, d)).rgb;
    vec3 albedo = max(base, vec3(0.16));
    vec3 c = base * ball.z + albedo * light * mix(2.2, 1.0, near) + light * 0.06 * (1.0 - 0.5 * near);
    return vec4(c, 1.0);
}

// Flying sand at three depths, a streak per grid cell carried right along the
// wind and sloping down a little, with sheets of fine sand streaming past in
// grainy ribbons. perHeight = one frame height in the pass's pixels;
// look = (amount, time × speed, speed, strip width).
float sandStreaks(vec2 uv, float travel, float speed, vec2 cell, float width, float keep, float g, float seed)
{
    vec2 q = vec2(uv.x - travel, uv.y + 0.105 * uv.x);
    float len = clamp(0.02 * speed * (0.7 + 0.6 * g), 3.0 * width, 2.9 * cell.x);
    float sum = 0.0;
    for (int k = 0; k < 4; ++k) {
        vec2 id = floor(q / cell) + vec2(float(k), 0.0);
        vec2 r = vec2(hash12(id + seed), hash12(id + seed + 41.7));
        if (hash12(id + seed + 83.1) > keep)
            continue;
        vec2 head = (id + vec2(0.2 + 0.6 * r.x, 0.15 + 0.7 * r.y)) * cell;
        float along = (head.x - q.x) / len;
        float across = (q.y - head.y) / width;
        float trail = smoothstep(-0.06, 0.04, along) * (1.0 - smoothstep(0.25, 1.0, along));
        sum += trail * exp(-across * across) * (0.55 + 0.45 * hash12(id + seed + 7.7));
    }
    return sum;
}

vec4 sandDrift(Sampler gusts, vec4 frame, vec2 perHeight, vec4 look)
{
    vec2 d = destCoord();
    vec2 p = d - frame.xy;
    vec2 uv = p / perHeight;
    float amount = look.x;
    float travel = look.y;
    float speed = look.z;
    float g = sampleAt(gusts, samplerTransform(gusts, vec2(clamp(p.x / frame.z * look.w, 0.5, look.w - 0.5), 0.5))).r;
    float many = amount * (0.5 + 0.5 * g);
    float sand = 0.4 * sandStreaks(uv, 0.35 * travel, 0.35 * speed, vec2(0.045, 0.012), 0.0015, 0.55 * many, g, 3.0)
                 + 0.5 * sandStreaks(uv, 0.6 * travel, 0.6 * speed, vec2(0.08, 0.026), 0.003, 0.45 * many, g, 11.0)
                 + 0.55 * sandStreaks(uv, travel, speed, vec2(0.12, 0.07), 0.008, 0.45 * many, g, 29.0);
    float stream = fbm(vec2(1.4 * (uv.x - 0.8 * travel), 34.0 * uv.y + 3.57 * uv.x));
    float ribbons = smoothstep(0.5, 0.75, stream) * (0.5 + 0.5 * hash12(floor(vec2(380.0 * uv.x, 1080.0 * uv.y))));
    sand += ribbons * amount * (0.15 + 0.35 * g);
    float s = clamp(sand, 0.0, 1.0);
    return vec4(s, s, s, 1.0);
}

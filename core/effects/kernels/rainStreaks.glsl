// Rain at several depths, a streak per grid cell, in the rain's own frame
// where the streaks stand still and upright. The far and middle pass
// (nearest 0) gives far rain in red and middle rain in green; the close pass
// (nearest 1) gives close drops in red and drops by the lens in green.
// perHeight = one frame height in the pass's pixels; look = (amount, time,
// slant, strip width).
float rainLayer(vec2 uv, float time, float slant, float speed, vec2 cell, float width, float keep, float seed)
{
    vec2 q = vec2(uv.x + uv.y * slant, uv.y + speed * time);
    float len = clamp(0.033 * speed, 4.0 * width, 1.9 * cell.y);
    float sum = 0.0;
    for (int k = 0; k < 3; ++k) {
        vec2 id = floor(q / cell) - vec2(0.0, float(k));
        vec2 r = vec2(hash12(id + seed), hash12(id + seed + 41.7));
        if (hash12(id + seed + 83.1) > keep)
            continue;
        vec2 head = (id + vec2(0.15 + 0.7 * r.x, 0.1 + 0.8 * r.y)) * cell;
        float along = (q.y - head.y) / len;
        float across = (q.x - head.x) / width;
        float trail = smoothstep(0.0, 0.12, along) * (1.0 - smoothstep(0.8, 1.0, along));
        sum += trail * exp(-across * across) * (0.5 + 0.5 * hash12(id + seed + 7.7));
    }
    return sum;
}

vec4 rainStreaks(Sampler gusts, vec4 frame, vec2 perHeight, vec4 look, float nearest)
{
    vec2 d = destCoord();
    vec2 p = d - frame.xy;
    vec2 uv = p / perHeight;
    float amount = look.x;
    float time = look.y;
    float slant = look.z;
    float g = sampleAt(gusts, samplerTransform(gusts, vec2(clamp(p.x / frame.z * look.w, 0.5, look.w - 0.5), 0.5))).r;
    float many = (0.4 + 0.6 * amount) * (0.65 + 0.35 * g);
    float red = 0.0;
    float green = 0.0;
    if (nearest > 0.5) {
        red = rainLayer(uv, time, slant, 10.0, vec2(0.15, 0.6), 0.009, 0.3 * many, 53.0);
        green = rainLayer(uv, time, slant, 18.0, vec2(0.3, 1.4), 0.03, 0.05 * many, 71.0);
    } else {
        red = 0.55 * rainLayer(uv, time, slant, 1.3, vec2(0.012, 0.05), 0.0011, 0.55 * many, 3.0)
              + 0.75 * rainLayer(uv, time, slant, 2.1, vec2(0.022, 0.08), 0.0016, 0.5 * many, 11.0);
        green = rainLayer(uv, time, slant, 3.8, vec2(0.045, 0.15), 0.0025, 0.4 * many, 29.0);
    }
    return vec4(clamp(red, 0.0, 1.0), clamp(green, 0.0, 1.0), 0.0, 1.0);
}

// The sparks of up to 24 fireworks over a pass image: climbing rockets and
// bursts of rings of sparks that fly out against drag, sag under gravity,
// trail, fade and, for some shells, crackle and blink by sectors.
// table: one column per record; rows (centre x, centre y, radius, age),
// (colour, kind), (seed, life, 0, 0), (inner colour, 0).
// look = (count, time, pass height, enlarge).

float flown(float t, float k) { return 1.0 - exp(-k * t); }
float sagged(float t, float k, float g) { return g * (t - flown(t, k) / k); }

struct Burst {
    float r, t, k, g, trail, w, squash;
};

float ring(vec2 q, float n, float u, float seed, Burst b)
{
    vec2 p = vec2(q.x, q.y / b.squash);
    float m = floor(atan(p.y, p.x) / 6.2832 * n + 0.5);
    float light = 0.0;
    for (int s = -1; s <= 1; ++s) {
        float id = m + float(s);
        float angle = (id + 0.35 * (hash12(vec2(id, seed)) - 0.5)) / n * 6.2832;
        vec2 dir = vec2(cos(angle), sin(angle) * b.squash);
        float reach = u * (0.85 + 0.3 * hash12(vec2(id, seed + 3.1)));
        float back = max(b.t - b.trail, 0.0);
        vec2 head = dir * reach * b.r * flown(b.t, b.k);
        vec2 tail = dir * reach * b.r * flown(back, b.k) + vec2(0.0, (sagged(b.t, b.k, b.g) - sagged(back, b.k, b.g)) * b.r);
        vec2 along = head - tail;
        float f = clamp(dot(q - tail, along) / max(dot(along, along), 0.001), 0.0, 1.0);
        float dist = length(q - tail - along * f);
        float hot = length(q - head);
        light += exp(-dist * dist / (b.w * b.w)) * (0.1 + 0.6 * f * f) + 0.8 * exp(-hot * hot / (2.2 * b.w * b.w));
    }
    return light;
}

float crackles(vec2 p, float reach, float time, float seed, float w, float density)
{
    float cell = max(4.0 * w, 0.03 * reach);
    vec2 id = floor(p / cell);
    float clumps = smoothstep(0.55, 0.85, valueNoise(p / max(0.12 * reach, 1.0) + 23.0 * seed));
    float inside = (1.0 - smoothstep(0.75, 1.1, length(p) / max(reach, 1.0))) * clumps;
    if (inside <= 0.0)
        return 0.0;
    float now = 20.0 * time;
    float sum = 0.0;
    for (int s = 0; s < 2; ++s) {
        float slot = floor(now) - float(s);
        if (hash12(id + vec2(17.0 * seed, 0.37 * slot)) < density * inside) {
            vec2 at = (id + 0.2 + 0.6 * vec2(hash12(id + vec2(1.91 * slot, 5.0 * seed)), hash12(id + vec2(seed, 3.3 * slot)))) * cell;
            float dd = length(p - at);
            sum += exp(-dd * dd / (1.6 * w * w)) * exp(-(now - slot) * 2.2);
        }
    }
    return sum;
}

vec4 fireworkSparks(Sampler table, vec4 look)
{
    vec2 d = destCoord();
    float time = look.y;
    float w = max(0.9, look.z * 0.0016 * look.w);
    float gain = min(1.0, look.z * 0.0016 * look.w / w);
    vec3 sum = vec3(0.0);
    for (int i = 0; i < 24; ++i) {
        if (float(i) >= look.x)
            break;
        float x = float(i) + 0.5;
        vec4 row0 = sampleAt(table, vec2(x, 0.5));
        vec4 row1 = sampleAt(table, vec2(x, 1.5));
        vec4 row2 = sampleAt(table, vec2(x, 2.5));
        vec4 row3 = sampleAt(table, vec2(x, 3.5));
        vec2 centre = row0.xy;
        float r = row0.z, t = row0.w;
        vec3 colour = row1.rgb;
        float kind = row1.a, seed = row2.x, life = row2.y;
        vec3 inner = row3.rgb;
        vec2 q = d - centre;
        if (kind > 2.5) {
            float up = 1.0 - (1.0 - t) * (1.0 - t);
            vec2 head = vec2(sin(23.0 * t + 9.0 * seed) * 1.5 * w, -r * (1.0 - up));
            vec2 tail = head - vec2(0.0, 0.12 * r * (1.0 - 0.6 * t));
            vec2 along = head - tail;
            float f = clamp(dot(q - tail, along) / max(dot(along, along), 0.000001), 0.0, 1.0);
            float dist = length(q - tail - along * f);
            float flicker = 0.7 + 0.3 * hash12(vec2(floor(30.0 * time), seed));
            sum += vec3(1.0, 0.75, 0.45) * exp(-dist * dist / (w * w)) * f * f * flicker * 0.9;
            continue;
        }
        if (dot(q, q) >= 4.0 * r * r)
            continue;
        bool willow = kind > 0.5 && kind < 1.5;
        Burst b;
        b.r = r;
        b.t = t;
        b.k = willow ? 1.1 : 2.4;
        b.g = willow ? 0.55 : 0.2;
        b.trail = willow ? 0.9 : 0.09;
        b.w = w;
        b.squash = kind > 1.5 ? 0.45 : 1.0;
        float fade = smoothstep(0.0, 0.04, t) * (1.0 - smoothstep(life * (willow ? 0.45 : 0.6), life, t));
        vec2 p = q + vec2(0.0, sagged(t, b.k, b.g) * r);
        if (seed > 0.3 && t > life * 0.45 && t < life + 0.5) {
            float window = smoothstep(life * 0.45, life * 0.6, t) * (1.0 - smoothstep(life * 0.9, life + 0.5, t));
            sum += vec3(1.0, 0.9, 0.7) * 2.2 * crackles(vec2(p.x, p.y / b.squash), r * flown(t, b.k), time, seed, w, 0.5 * window) * gain;
        }
        if (fade > 0.0) {
            float crackle = 1.0;
            if (seed > 0.3 && t > life * 0.55)
                crackle = hash12(vec2(floor(24.0 * time), floor(atan(p.y, p.x) * 9.0) + seed)) >= 0.45 ? 1.0 : 0.0;
            vec3 light = colour * ring(p, 64.0, 1.0, seed, b);
            if (kind < 1.5)
                light += inner * (ring(p, 46.0, 0.72, seed + 7.0, b) + ring(p, 26.0, 0.42, seed + 13.0, b));
            light = mix(light, vec3(0.4 * (light.r + light.g + light.b)) * 1.4, 0.4 * exp(-8.0 * t));
            float core = exp(-dot(q, q) / (0.004 * r * r)) * max(0.0, 1.0 - t / 0.08);
            sum += (light * crackle + vec3(1.0, 0.95, 0.85) * core * 2.0) * fade * gain;
        }
    }
    return vec4(sum, 1.0);
}

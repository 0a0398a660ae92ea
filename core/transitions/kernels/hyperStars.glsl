// Star streaks for a jump to light speed: fixed stars around a centre that
// twinkle, then stretch outward into dashed streaks as the speed rises.
// geometry = (centre x, centre y, scale, frame size); stars = (speed, gain,
// seed, twinkle time); motion = (flow, layers, 0, 0).
vec4 hyperStars(vec4 geometry, vec4 stars, vec4 motion)
{
    vec2 d = destCoord();
    float scale = max(geometry.z, 0.0001);
    vec2 v = (d - geometry.xy) / scale;
    float r = length(v);
    float px = 1.0 / scale;
    float turn = atan(v.y, v.x) / 6.2831853 + 0.5;
    float s = stars.x, seed = stars.z, flow = motion.x;
    vec3 light = vec3(0.0);
    for (int L = 0; L < 6; ++L) {
        if (float(L) >= motion.y) break;
        float bins = 520.0 + 150.0 * float(L);
        float xl = turn * bins + float(L) * 0.29;
        float side = fract(xl) < 0.5 ? -1.0 : 0.0;
        for (int k = 0; k < 2; ++k) {
            float i = floor(xl) + side + float(k);
            for (int j = 0; j < 2; ++j) {
                vec2 id = vec2(mod(i, bins) + float(L) * 1000.0 + float(j) * 7919.0, seed);
                float present = hash12(id + 3.3) >= 0.45 ? 1.0 : 0.0;
                float r0 = 0.03 + 1.05 * sqrt(hash12(id + 1.7));
                float ks = 0.5 + hash12(id + 9.1);
                float tail = r0;
                float lead = r0 * (1.0 + s * s * 1.5 * ks);
                float r1 = max(lead, tail + 2.0 * px);
                float centreAngle = (i + 0.2 + 0.6 * hash12(id + 4.4)) / bins;
                float across = abs(turn - centreAngle) * 6.2831853 * r * scale;
                float width = (0.55 + 1.1 * hash12(id + 5.7)) * (0.5 + 0.9 * r) * max(1.0, geometry.w / 900.0);
                float line = exp(-across * across / (width * width));
                float along = smoothstep(tail - 1.5 * px, tail + px, r) * (1.0 - smoothstep(r1 - 1.5 * px, r1, r));
                float u = (r - tail) / max(r1 - tail, px);
                float dashes = 1.0 + floor(hash12(id + 6.6) * 3.0);
                float gap = smoothstep(0.25, 0.4, fract(u * dashes + hash12(id + 8.8) - flow * 0.35 * ks));
                float broken = mix(1.0, 0.25 + 0.75 * gap,
                                   smoothstep(0.35, 0.8, s) * (hash12(id + 2.2) >= 0.4 ? 1.0 : 0.0));
                float bright = (0.35 + 0.65 * hash12(id + 7.3)) * (0.8 + 0.25 * r);
                if (s < 0.25) {
                    float n = valueNoise(vec2(stars.w * (2.0 + 4.0 * hash12(id + 1.1)) + hash12(id + 6.1) * 50.0, id.x));
                    bright *= 1.0 - (1.0 - smoothstep(0.0, 0.25, s)) * 0.75 * smoothstep(0.3, 0.8, n);
                }
                vec3 tint = mix(vec3(1.0), vec3(0.62, 0.66, 1.0), hash12(id + 0.9) * (0.4 + 0.6 * s));
                light += tint * present * line * along * broken * bright;
            }
        }
    }
    return vec4(min(light * stars.y, vec3(4.0)), 1.0);
}

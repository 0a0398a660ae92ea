// The flood: the picture seen through and above a sheet of water in a glass
// tank, with the falling stream, the plunge of white water where it lands,
// bubbles, caustics, the silvery underside and bright meniscus of the
// surface, whitecaps, spray, wet glass after draining and flung drops.
//
// frame  (minX, minY, width, height)
// water  (mean level over the frame's bottom in pixels, clock in seconds,
//         number of surface columns, number of drops)
// stream (centre from the frame's left, top, bottom, width), pixels
// look   (flow, churn, wetness, -)
// more   (-, bubble cell size in pixels, cell columns, cell rows)

float floodSurface(Sampler surface, vec4 frame, vec4 water, float x)
{
    float column = clamp(x / frame.z * water.z, 0.5, max(water.z - 0.5, 0.5));
    return water.x + sampleAt(surface, vec2(column, 0.5)).r;
}

float floodCaustic(vec2 p, float t)
{
    vec2 q = p * 6.2831853 - 250.0;
    vec2 i = q;
    float c = 1.0;
    for (int n = 0; n < 4; n++) {
        float tt = t * (1.0 - 3.5 / float(n + 1));
        i = q + vec2(cos(tt - i.x) + sin(tt + i.y), sin(tt - i.y) + cos(tt + i.x));
        vec2 v = vec2(q.x / (sin(i.x + tt) / 0.005), q.y / (cos(i.y + tt) / 0.005));
        float l = length(v);
        c += l > 0.0 ? 1.0 / l : 0.0;
    }
    c = 1.17 - pow(c / 4.0, 1.4);
    return pow(abs(c), 8.0);
}

vec4 flood(Sampler picture, Sampler surface, Sampler drops, Sampler bubbles, vec4 frame, vec4 water, vec4 stream,
           vec4 look, vec4 more)
{
    vec2 d = destCoord();
    vec2 f = d - frame.xy;
    float H = frame.w;
    float time = water.y;
    float flow = look.x;
    float churn = look.y;
    float wet = look.z;
    float s = floodSurface(surface, frame, water, f.x);
    float depth = s - f.y;

    // Under the water.
    vec3 U = vec3(0.0);
    if (depth > -2.0) {
        float stirred = 0.25 + 0.75 * churn;
        vec2 uv = f / H;
        vec2 wobble = (vec2(valueNoise(uv * vec2(6.0, 9.0) + vec2(0.0, 1.1 * time)),
                            valueNoise(uv * vec2(6.0, 9.0) + vec2(13.7, 0.9 * time))) - 0.5)
            * H * 0.014 * stirred * smoothstep(0.0, 0.02 * H, depth);
        float slope = floodSurface(surface, frame, water, f.x + 2.0) - floodSurface(surface, frame, water, f.x - 2.0);
        wobble.y += 2.5 * slope * exp(-max(depth, 0.0) / (0.08 * H));
        U = sampleAt(picture, d + wobble).rgb;

        // The surface seen from below mirrors what is under it.
        float band = 0.022 * H;
        float mirror = (1.0 - smoothstep(0.0, band, depth)) * smoothstep(-1.0, 1.0, depth);
        vec3 M = sampleAt(picture, vec2(d.x, d.y - 1.5 * band + 0.5 * depth)).rgb;
        U = mix(U, 0.8 * M + 0.18, 0.5 * mirror);

        U = U * vec3(0.84, 0.95, 0.98) + vec3(0.0, 0.012, 0.022);
        U = U * (1.0 - 0.18 * clamp(depth / H, 0.0, 1.0));
        U += vec3(0.85, 1.0, 1.0) * 0.12 * clamp(floodCaustic(uv * 1.6 + wobble / H, 0.7 * time), 0.0, 1.0)
            * exp(-max(depth, 0.0) / (0.6 * H));

        // The plunge of white water under the stream; its froth is the
        // costly part, so it runs only where the plume shows.
        float plunge = max(0.6 * stream.w + 0.8 * max(depth, 0.0), 0.0001);
        float across = (f.x - stream.x) / plunge;
        float plume = flow * exp(-across * across) * exp(-max(depth, 0.0) / (0.12 * H));
        if (plume > 0.004) {
            vec2 boil = vec2(fbm(6.0 * uv + vec2(0.0, 2.5 * time)), fbm(6.0 * uv + vec2(5.2, 2.1 * time))) - 0.5;
            float foam = fbm(vec2(18.0 * f.x / H, 14.0 * f.y / H + 4.5 * time) + 3.0 * boil);
            float froth = smoothstep(0.32, 0.55, foam);
            U = U * (1.0 - 0.08 * plume * (1.0 - froth));
            vec3 white = vec3(0.95, 0.98, 1.0) * (0.86 + 0.14 * froth);
            U = mix(U, white, clamp(plume * (0.6 + 0.6 * froth), 0.0, 0.97));
            vec2 cell = f / (0.007 * H);
            float fizz = step(0.93, hash12(floor(cell) + 7.3 * floor(24.0 * time)))
                * (1.0 - smoothstep(0.18, 0.32, length(fract(cell) - 0.5)));
            U = mix(U, vec3(1.0), 0.7 * fizz * clamp(1.5 * plume, 0.0, 1.0));
        }

        // Bubbles, binned in cells no narrower than twice the widest, so
        // only the four cells nearest the pixel can reach it.
        vec2 cellAt = f / more.y;
        vec2 g = floor(cellAt);
        vec2 toward = step(0.5, fract(cellAt)) * 2.0 - 1.0;
        for (int j = 0; j < 2; j++) {
            for (int i = 0; i < 2; i++) {
                vec2 k = g + vec2(float(i), float(j)) * toward;
                if (k.x < 0.0 || k.y < 0.0 || k.x >= more.z || k.y >= more.w)
                    continue;
                for (int slot = 0; slot < 4; slot++) {
                    vec4 b = sampleAt(bubbles, vec2(4.0 * k.x + float(slot) + 0.5, k.y + 0.5));
                    float radius = b.z;
                    if (radius <= 0.0)
                        break;
                    vec2 o = (d - b.xy) / radius;
                    float len = length(o);
                    if (len < 1.0) {
                        float shine = clamp(radius / (0.008 * H), 0.45, 1.0);
                        float edge = smoothstep(1.0, 1.0 - 1.5 / radius, len);
                        float rim = smoothstep(0.55, 1.0, len);
                        vec2 g1 = o - vec2(-0.35, 0.42);
                        vec2 g2 = o - vec2(0.3, -0.5);
                        vec3 B = U * (1.0 - 0.4 * rim) + 0.5 * rim * shine + 1.4 * shine * exp(-30.0 * dot(g1, g1))
                            + vec3(0.9, 0.97, 1.0) * 0.45 * shine * exp(-22.0 * dot(g2, g2));
                        U = mix(U, B, edge * (0.6 + 0.4 * shine));
                    }
                }
            }
        }
    }

    // Above the water.
    vec3 A = vec3(0.0);
    if (depth < 2.0) {
        A = sampleAt(picture, d).rgb;
        if (wet > 0.0) {
            float sheen = wet * exp(-max(-depth, 0.0) / (0.35 * H));
            float streaks = fbm(vec2(38.0 * f.x / H, 2.5 * f.y / H));
            vec2 swim = vec2((valueNoise(vec2(30.0 * f.x / H, 3.0 * f.y / H)) - 0.5) * 0.006 * H * sheen, 0.0);
            A = sampleAt(picture, d + swim).rgb;
            A = A * (1.0 - 0.05 * sheen) + vec3(0.9, 0.97, 1.0) * 0.035 * sheen * smoothstep(0.5, 0.8, streaks);
        }

        // The falling sheet, down to its head while that is still in the
        // air, else to just under the surface.
        bool falling = stream.z > water.x + 1.0;
        float bottom = falling ? stream.z : min(stream.z, s) - 3.0;
        float half_ = 0.5 * stream.w;
        if (half_ > 0.0 && stream.y > bottom && f.y > bottom - stream.w && f.y < stream.y) {
            float along = clamp((stream.y - f.y) / H, 0.0, 1.0);
            float running = (f.y + 4.5 * H * time) / H;
            // Each side of the sheet frays with noise of its own.
            float side = f.x < stream.x ? 1.7 : 9.3;
            float ragged = (valueNoise(vec2(14.0 * running, side)) - 0.5) * 0.012 * H * (0.4 + along);
            float o = (f.x - stream.x) / max(half_ + ragged, 0.0001);
            float front = falling ? bottom + 0.03 * H * valueNoise(vec2(25.0 * f.x / H, 3.0 * time)) : bottom;
            if (abs(o) < 1.0 && f.y > front) {
                float edge = smoothstep(1.0, 1.0 - 2.0 / half_, abs(o)) * smoothstep(front, front + 2.0, f.y);
                float streaks = valueNoise(vec2(40.0 * f.x / H, 2.0 * running));
                float fine = valueNoise(vec2(140.0 * f.x / H, 6.0 * running));
                vec2 bend = vec2((streaks - 0.5) * 0.012 * H + (fine - 0.5) * 0.004 * H, 0.0);
                vec3 V = sampleAt(picture, d + bend).rgb * vec3(0.86, 0.95, 0.99) * (0.88 + 0.22 * streaks) + 0.03;
                float air = smoothstep(0.35, 0.8, valueNoise(vec2(50.0 * f.x / H, 3.5 * running))) * (0.3 + 0.7 * along);
                air = max(air, 0.5 * smoothstep(0.7, 0.95, fine));
                V = mix(V, vec3(0.93, 0.97, 1.0), clamp(0.75 * air + 0.12, 0.0, 0.9));
                V += 0.27 * smoothstep(0.82, 0.97, abs(o));
                float sheen = smoothstep(0.6, 0.8, valueNoise(vec2(22.0 * f.x / H, 1.6 * running)));
                V += vec3(0.95, 0.98, 1.0) * 0.3 * sheen;
                vec2 gc = vec2(80.0 * f.x / H, 40.0 * running);
                vec2 ga = floor(gc);
                vec2 go = (fract(gc) - 0.25 - 0.5 * vec2(hash12(ga + 3.3), hash12(ga + 8.1))) * vec2(1.0, 0.45);
                V += step(0.92, hash12(ga)) * exp(-90.0 * dot(go, go));
                A = mix(A, V, edge);
            }
        }

        // Froth heaped where the stream lands.
        float across = (f.x - stream.x) / max(0.95 * stream.w, 0.0001);
        if (flow > 0.0 && abs(across) < 3.5 && -depth < 0.3 * H) {
            vec2 churned = vec2((fbm(vec2(9.0 * f.x / H, 9.0 * f.y / H - 3.0 * time)) - 0.5) * 2.0, 0.0);
            float froth = fbm(vec2(26.0 * f.x / H, 20.0 * f.y / H - 6.0 * time) + churned);
            float heap = H * (0.045 + 0.13 * froth) * exp(-0.45 * across * across);
            float crown = flow * (1.0 - smoothstep(0.6 * heap, heap, -depth)) * exp(-0.3 * across * across);
            float lit = fbm(vec2(26.0 * f.x / H, 20.0 * (f.y + 0.004 * H) / H - 6.0 * time) + churned) - froth;
            vec3 white = mix(vec3(0.72, 0.8, 0.86), vec3(0.98, 0.99, 1.0),
                             0.6 * smoothstep(-0.05, 0.08, -lit) + 0.4 * froth);
            A = mix(A, white, clamp(2.5 * crown * smoothstep(0.15, 0.35, froth), 0.0, 0.98));
            vec2 gf = f / (0.008 * H);
            float fleck = step(0.985, hash12(floor(gf) + 13.1 * floor(20.0 * time)))
                * (1.0 - smoothstep(0.2, 0.35, length(fract(gf) - 0.5))) * flow * exp(-0.4 * across * across)
                * (1.0 - smoothstep(heap, heap + 0.1 * H, -depth));
            A = mix(A, vec3(0.95), 0.8 * fleck);
        }
    }

    // The two meet at the surface, under a bright line with a dark one
    // just below it.
    vec3 c = mix(A, U, smoothstep(-1.0, 1.0, depth));
    float m0 = depth / (0.0022 * H);
    c = mix(c, vec3(0.97, 0.99, 1.0), 0.55 * exp(-m0 * m0));
    float m1 = (depth - 0.006 * H) / (0.003 * H);
    c = c * (1.0 - 0.25 * exp(-m1 * m1));

    // Whitecaps, twinkles, breaking foam and spray near the surface.
    if (abs(depth) < 0.06 * H) {
        float rideUp = s - water.x;
        float sR = floodSurface(surface, frame, water, f.x + 3.0);
        float sL = floodSurface(surface, frame, water, f.x - 3.0);
        float tilt = (sR - sL) / 6.0;
        float facing = clamp(0.55 - 2.5 * tilt, 0.0, 1.0);
        float gl = (depth - 0.003 * H) / (0.006 * H);
        float glow = exp(-gl * gl);
        c += vec3(0.95, 0.98, 1.0) * 0.4 * facing * facing * facing * glow;

        vec2 tc = vec2(f.x / (0.012 * H), depth / (0.012 * H));
        vec2 ta = floor(tc) + 5.1 * floor(14.0 * time);
        vec2 to = fract(tc) - 0.25 - 0.5 * vec2(hash12(ta + 2.7), hash12(ta + 6.6));
        float twinkle = step(0.94, hash12(ta)) * exp(-60.0 * dot(to, to))
            * (1.0 - smoothstep(0.0, 0.012 * H, abs(depth - 0.004 * H))) * (0.4 + facing);
        c = mix(c, vec3(1.0), 0.9 * clamp(twinkle, 0.0, 1.0));

        float steep = abs(sR - sL) / 6.0;
        float breaking = smoothstep(0.025 * H, 0.06 * H, rideUp) * (0.5 + 0.5 * smoothstep(0.2, 0.5, steep));
        float wall = 1.0 - smoothstep(0.0, 0.08 * H, min(f.x, frame.z - f.x));
        float crash = wall * smoothstep(0.01 * H, 0.04 * H, rideUp);
        float cap = H * (0.008 + 0.03 * crash);
        float band = (1.0 - smoothstep(0.5 * cap, cap, -depth)) * (1.0 - smoothstep(0.006 * H, 0.02 * H, depth));
        float foam = fbm(vec2(30.0 * f.x / H, 24.0 * f.y / H - 5.0 * time) + vec2(0.7 * time, 0.0));
        float away = abs(f.x - stream.x);
        float floating = churn * exp(-away / (0.6 * H))
            * smoothstep(0.45, 0.65, fbm(vec2((away - 0.35 * H * time) / H * 9.0, 6.0 * f.y / H) + 11.0));
        float caps = max(max(breaking, crash), floating) * band * smoothstep(0.3, 0.5, foam);
        c = mix(c, vec3(0.95, 0.98, 1.0) * (0.88 + 0.12 * foam), clamp(1.6 * caps, 0.0, 0.95));

        vec2 sc = f / (0.007 * H);
        float spray = step(0.97, hash12(floor(sc) + 3.7 * floor(20.0 * time)))
            * (1.0 - smoothstep(0.2, 0.35, length(fract(sc) - 0.5))) * crash
            * (1.0 - smoothstep(cap, cap + 0.05 * H, -depth)) * step(0.0, -depth);
        c = mix(c, vec3(0.95), 0.8 * spray);
    }

    // Drops flung over everything: beads of clear water showing the scene
    // behind them turned over and shrunk, lit from the top left.
    for (int i = 0; i < 24; i++) {
        if (float(i) >= water.w)
            break;
        vec4 D = sampleAt(drops, vec2(float(i) + 0.5, 0.5));
        if (D.z <= 0.0)
            continue;
        vec2 o = (d - D.xy) / D.z;
        float len = length(o);
        if (len < 1.0) {
            float h = sqrt(max(0.0, 1.0 - len * len));
            vec3 view = sampleAt(picture, D.xy - 2.2 * D.z * o).rgb;
            vec2 glint = o - vec2(-0.35, 0.4);
            view = view * (0.7 + 0.4 * h) + 0.12 + exp(-25.0 * dot(glint, glint));
            float alpha = smoothstep(1.0, 1.0 - 1.5 / D.z, len);
            c = mix(c, view, alpha);
        }
    }
    return vec4(c, 1.0);
}

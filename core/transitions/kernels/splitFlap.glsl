// A split-flap board: each slot falls flap by flap from its piece of the
// outgoing picture through letters to its piece of the incoming one.
// frame = (x, y, width, height); grid = (columns, rows, slot width, slot
// height); timing = (clock, flap, steps, shutter); look = (shown, seed, atlas
// cell width, atlas cell height); atlasGrid = (atlas columns, atlas height, 0, 0).
float cardCoverage(vec2 p, vec2 size, float radius)
{
    vec2 q = abs(p - 0.5 * size) - (0.5 * size - radius);
    float distance = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
    return 1.0 - smoothstep(-0.5, 0.5, distance);
}

vec3 flapFace(Sampler from, Sampler to, Sampler glyphs, vec4 frame, vec4 look, vec4 atlasGrid, vec2 origin,
              vec2 size, float card, float last, float letter, vec2 p)
{
    if (card < 0.5 || card > last - 0.5) {
        vec2 at = vec2(frame.x + origin.x + p.x, frame.y + frame.w - origin.y - p.y);
        vec3 c = card < 0.5 ? sampleAt(from, samplerTransform(from, at)).rgb : sampleAt(to, samplerTransform(to, at)).rgb;
        return 0.92 * c + 0.012;
    }
    float g = mod(letter + card, 36.0);
    vec2 cell = vec2(mod(g, atlasGrid.x), floor(g / atlasGrid.x));
    vec2 uv = clamp(p / size, 0.0, 1.0);
    vec2 at = vec2((cell.x + uv.x) * look.z, atlasGrid.y - (cell.y + uv.y) * look.w);
    float ink = sampleAt(glyphs, samplerTransform(glyphs, at)).r;
    return mix(vec3(0.004), vec3(0.8, 0.77, 0.68), ink);
}

vec3 flapModule(Sampler from, Sampler to, Sampler glyphs, vec4 frame, vec4 grid, vec4 look, vec4 atlasGrid,
                vec2 local, vec2 cell, float k, float last, float letter)
{
    vec2 slot = grid.zw;
    vec2 inset = vec2(0.06, 0.045) * slot;
    vec2 size = slot - 2.0 * inset;
    vec2 p = local - inset;
    vec2 origin = cell * slot + inset;
    float mid = 0.5 * size.y;
    float card = min(floor(k), last);
    float f = card >= last ? 0.0 : k - card;
    float angle = 3.14159265 * f * f;
    float c = cos(angle), sn = sin(angle);
    float moving = f >= 0.0001 ? 1.0 : 0.0;
    float radius = 0.06 * slot.x;
    float split = max(1.0, 0.014 * size.y);
    float cover = cardCoverage(p, size, radius);
    vec3 colour = vec3(0.022) * (0.6 + 0.4 * smoothstep(0.0, 1.5 * inset.y, p.y + 0.5 * inset.y));
    if (p.y < mid - 0.5 * split) {
        vec3 face = flapFace(from, to, glyphs, frame, look, atlasGrid, origin, size, moving > 0.5 ? card + 1.0 : card,
                             last, letter, p);
        face = face * (1.0 - 0.5 * sn * smoothstep(0.0, mid, p.y)) + 0.02 * (1.0 - p.y / mid) * look.x;
        colour = mix(colour, face, cover);
    } else if (p.y > mid + 0.5 * split) {
        float since = k - card;
        float lift = card > 0.5 ? 0.45 * exp(-3.0 * since) * abs(sin(9.0 * since)) : 0.0;
        float along = (p.y - mid) / max(mid * cos(lift), 0.001);
        vec3 face;
        float coverage;
        if (along <= 1.0) {
            float wider = 1.0 + 0.1 * sin(lift) * along;
            vec2 q = vec2(0.5 * size.x + (p.x - 0.5 * size.x) / wider, mid + along * mid);
            face = flapFace(from, to, glyphs, frame, look, atlasGrid, origin, size, card, last, letter, q)
                 * (1.0 + 0.3 * sin(lift) * along);
            coverage = cardCoverage(q, size, radius);
        } else {
            face = 0.4 * flapFace(from, to, glyphs, frame, look, atlasGrid, origin, size, card - 1.0, last, letter, p);
            coverage = cover;
        }
        face *= 1.0 - 0.55 * moving * sn * exp(-(p.y - mid) / (0.18 * size.y));
        face += 0.09 * (1.0 - smoothstep(0.0, max(1.5, 1.2 * split), p.y - mid - 0.5 * split)) * look.x;
        colour = mix(colour, face, along >= 1.0 ? max(coverage, cover) : coverage);
    }
    if (moving > 0.5) {
        float reach = mid * abs(c);
        float along = c > 0.0 ? (mid - p.y) / max(reach, 0.001) : (p.y - mid) / max(reach, 0.001);
        if (along >= 0.0 && along <= 1.0) {
            float wider = 1.0 + 0.1 * sn * along;
            float x = 0.5 * size.x + (p.x - 0.5 * size.x) / wider;
            if (x >= 0.0 && x <= size.x) {
                vec2 q = vec2(x, c > 0.0 ? mid - along * mid : mid + along * mid);
                vec3 face = flapFace(from, to, glyphs, frame, look, atlasGrid, origin, size,
                                     c > 0.0 ? card : card + 1.0, last, letter, q);
                float light = c > 0.0 ? 0.25 + 0.75 * c : 0.45 + 0.55 * (-c);
                float a0 = c > 0.0 ? 0.7 : 2.5;
                face = face * light + exp(-((angle - a0) / 0.3) * ((angle - a0) / 0.3)) * 0.12 * along;
                colour = mix(colour, face, cardCoverage(q, size, radius));
            }
        }
    }
    return colour;
}

vec4 splitFlap(Sampler from, Sampler to, Sampler glyphs, vec4 frame, vec4 grid, vec4 timing, vec4 look,
               vec4 atlasGrid)
{
    vec2 d = destCoord();
    vec2 q = vec2(d.x - frame.x, frame.y + frame.w - d.y);
    vec2 cell = clamp(floor(q / grid.zw), vec2(0.0), grid.xy - 1.0);
    vec2 local = q - cell * grid.zw;
    float seed = look.y, steps = timing.z;
    float last = clamp(floor(mix(0.35 * steps, steps + 0.99, hash12(cell + seed))), 2.0, steps);
    float letter = floor(36.0 * hash12(cell + seed + 3.0));
    float start = 0.04 * hash12(cell + seed + 7.0);
    float k = (timing.x - start) / timing.y;
    vec3 board = vec3(0.0);
    for (int i = 0; i < 3; ++i) {
        float t = clamp(k + (float(i) - 1.0) * timing.w, 0.0, last + 3.0);
        board += flapModule(from, to, glyphs, frame, grid, look, atlasGrid, local, cell, t, last, letter);
    }
    board /= 3.0;
    vec3 plain = k <= 0.0 ? sampleAt(from, samplerTransform(from, d)).rgb : sampleAt(to, samplerTransform(to, d)).rgb;
    return vec4(mix(plain, board, look.x), 1.0);
}

// Eight colours, but only two in each block of 8 × 8 dots: each block takes
// the two most common colours of its dots, bright when the block is light,
// and each dot the nearer of the two. `load` = (lines arrived, blocks rows in
// colour, 0, 0) lets a tape-loading picture draw line by line.
// frame = (left, top, dot, 0).
float clashIndex(vec3 g) { return step(0.5, g.b) + 2.0 * step(0.5, g.r) + 4.0 * step(0.5, g.g); }

vec3 clashColour(float i) { return vec3(mod(floor(i / 2.0), 2.0), floor(i / 4.0), mod(i, 2.0)); }

vec4 colourClash(Sampler image, vec4 frame, vec4 load)
{
    vec2 d = destCoord();
    float cell = frame.z;
    vec2 px = floor(vec2(d.x - frame.x, frame.y - d.y) / cell);
    vec2 block = floor(px / 8.0);
    float counts[8];
    for (int k = 0; k < 8; ++k) counts[k] = 0.0;
    float light = 0.0;
    for (int j = 0; j < 8; ++j) {
        for (int i = 0; i < 8; ++i) {
            vec2 q = block * 8.0 + vec2(float(i), float(j)) + 0.5;
            vec3 g = sampleGamma(image, vec2(frame.x + q.x * cell, frame.y - q.y * cell));
            light += luma(g);
            counts[int(clashIndex(g))] += 1.0;
        }
    }
    int first = 0;
    for (int k = 1; k < 8; ++k)
        if (counts[k] > counts[first]) first = k;
    int second = -1;
    for (int k = 0; k < 8; ++k) {
        if (k == first) continue;
        if (second < 0 || counts[k] > counts[second]) second = k;
    }
    if (counts[second] <= 0.0) second = first;
    float bright = light / 64.0 > 0.5 ? 1.0 : 0.84;
    vec3 a = clashColour(float(first)) * bright;
    vec3 b = clashColour(float(second)) * bright;
    vec3 own = sampleGamma(image, vec2(frame.x + (px.x + 0.5) * cell, frame.y - (px.y + 0.5) * cell));
    bool useA = dot(own - a, own - a) <= dot(own - b, own - b);
    vec3 chosen = useA ? a : b;
    vec3 other = useA ? b : a;
    float y = px.y;
    float order = floor(y / 64.0) * 64.0 + mod(y, 8.0) * 8.0 + floor(mod(y, 64.0) / 8.0);
    bool ink = luma(chosen) <= luma(other);
    vec3 mono = (ink && luma(a) != luma(b)) ? vec3(0.0) : vec3(0.84);
    vec3 colour = block.y < load.y ? chosen : mono;
    if (order < load.x) return vec4(toLinear(colour), 1.0);
    return vec4(0.0);
}

// Fan-fold paper coming out of a dot-matrix printer: the new sheet printed
// pass by pass up to the head, the old sheet above it printed whole, with
// tractor holes, perforations and the ribbon's uneven ink.
// frame = (x, y, width, height); page = (sheet scale, top, gap, feed);
// state = (band, head, direction, pitch); look = (seed, 0, 0, 0).
float bayerPair(vec2 a)
{
    a = floor(a);
    return fract(0.5 * a.x + 0.75 * a.y * a.y);
}

float bayerEight(vec2 a) { return bayerPair(a / 4.0) / 16.0 + bayerPair(a / 2.0) / 4.0 + bayerPair(a); }

float pageInk(Sampler image, vec2 P, vec4 frame, float scale, float pitch, float seed, float band, float head,
              float direction)
{
    vec2 base = floor(P / pitch - 0.5);
    float ink = 0.0;
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
            vec2 cell = base + vec2(float(i), float(j));
            float pass = floor(cell.y / 8.0);
            float shift = (hash12(vec2(pass, seed)) - 0.5) * 0.6 * pitch;
            vec2 centre = (cell + 0.5) * pitch + vec2(shift, 0.0);
            bool printed = pass + 0.5 <= band || (abs(pass - band) <= 0.1 && (head - centre.x) * direction >= 0.0);
            vec2 at = vec2(frame.x, frame.y + frame.w) + vec2(centre.x, -centre.y) / scale;
            float lightness = luma(sampleGamma(image, at));
            float on = lightness <= 0.94 * bayerEight(cell) + 0.03 ? 1.0 : 0.0;
            float r = 0.62 * pitch;
            float dot = 1.0 - smoothstep(r - 0.7, r + 0.7, length(P - centre));
            ink = max(ink, printed ? on * dot : 0.0);
        }
    }
    return ink;
}

vec4 dotMatrix(Sampler from, Sampler to, vec4 frame, vec4 page, vec4 state, vec4 look)
{
    vec2 d = destCoord();
    float w = frame.z, h = frame.w, scale = page.x, pitch = state.w;
    float x = d.x - frame.x;
    float Y = (frame.y + h - d.y) - page.y + page.w;
    float left = w * (1.0 - scale) / 2.0;
    float pageH = h * scale;
    vec2 grain = vec2(x, Y);
    vec3 paper = vec3(0.955, 0.945, 0.915)
               * (0.965 + 0.035 * valueNoise(0.4 * grain) + 0.015 * valueNoise(0.05 * grain));

    float margin = 0.045 * w, spacing = 0.05 * h;
    float hx = min(abs(x - margin / 2.0), abs(x - (w - margin / 2.0)));
    float hole = 1.0 - smoothstep(0.011 * h, 0.011 * h + 1.0, length(vec2(hx, mod(Y, spacing) - spacing / 2.0)));
    float stripLine = min(abs(x - margin), abs(x - (w - margin)));
    float strip = (mod(Y, 0.012 * h) <= 0.007 * h ? 1.0 : 0.0) * (1.0 - smoothstep(0.5, 1.5, stripLine));
    float gap = page.z;
    float tearLine = min(abs(Y + gap / 2.0), abs(Y - (pageH + gap / 2.0)));
    float tear = (mod(x, 0.012 * h) <= 0.007 * h ? 1.0 : 0.0) * (1.0 - smoothstep(0.5, 1.5, tearLine));
    paper *= 1.0 - 0.3 * max(strip, tear);

    float ink = 0.0;
    vec2 P = vec2(x - left, Y);
    if (P.x >= 0.0 && P.x < w * scale) {
        if (Y >= 0.0 && Y < pageH)
            ink = pageInk(to, P, frame, scale, pitch, look.x, state.x, state.y, state.z);
        else if (Y >= -gap - pageH && Y < -gap)
            ink = pageInk(from, P + vec2(0.0, gap + pageH), frame, scale, pitch, look.x + 5.0, 1000.0, 0.0, 1.0);
    }
    ink *= 0.78 + 0.22 * valueNoise(0.9 * grain + 3.0);
    vec3 colour = mix(paper, vec3(0.1, 0.1, 0.13), ink);
    colour = mix(colour, vec3(0.1), hole);
    return vec4(toLinear(colour), 1.0);
}

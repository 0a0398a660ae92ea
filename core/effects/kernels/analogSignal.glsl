// A picture as a composite video signal or a worn tape makes it: jittering
// scan lines, tracking bands with ragged edges, the head-switching tear,
// softened and ringing luminance, smeared and delayed YIQ chroma, snow,
// streaks, hum and a vertical roll with a black blanking bar.
// frame = (x, y, w, h) of the picture; timing = (seed, lines, jitter, roll);
// band = (position from the top, width, shift, snow);
// colour = (smear, delay, chroma, sharpen); noise = (snow, hum, hum phase,
// head switch); extra = (flag, 0, 0, 0).
vec4 analogSignal(Sampler image, vec4 frame, vec4 timing, vec4 band1, vec4 band2, vec4 colour, vec4 noise,
                  vec4 extra)
{
    vec2 d = destCoord();
    float w = frame.z;
    float h = frame.w;
    float blank = 0.07 * h;
    float fromTop = mod(frame.y + h - d.y + timing.w, h + blank);
    float inBlank = fromTop >= h ? 1.0 : 0.0;
    float line = floor(fromTop / (h / max(timing.y, 1.0)));
    float s = timing.x;

    float shift = (hash12(vec2(line, s)) - 0.5) * timing.z;
    float rag = (hash12(vec2(line, s + 5.0)) - 0.5) * 0.45;
    float b1 = 1.0 - smoothstep(0.35, 1.0, abs(fromTop - band1.x) / max(band1.y, 1.0) + rag);
    float b2 = 1.0 - smoothstep(0.35, 1.0, abs(fromTop - band2.x) / max(band2.y, 1.0) + rag);
    float tear = 0.35 + 0.65 * valueNoise(vec2(0.23 * line, 1.37 * s));
    shift += (b1 * band1.z + b2 * band2.z) * tear;
    float head = smoothstep(0.972 * h, h, fromTop) * noise.w;
    shift += head * w * 0.045 * (0.6 + 0.4 * hash12(vec2(line, s + 7.0)));
    float flagEnvelope = 1.0 - smoothstep(0.0, 0.12 * h, fromTop);
    shift += extra.x * flagEnvelope * flagEnvelope;

    vec2 p = vec2(d.x - shift, frame.y + h - fromTop);
    float soft = max(1.0, w / 640.0);
    float y0 = luma(sampleGamma(image, p));
    float yl = luma(sampleGamma(image, p - vec2(soft, 0.0)));
    float yr = luma(sampleGamma(image, p + vec2(soft, 0.0)));
    float yBehind = luma(sampleGamma(image, p - vec2(3.5 * soft, 0.0)));
    float Y = mix(y0, (2.0 * y0 + yl + yr) / 4.0, clamp(colour.x / (0.006 * w), 0.0, 1.0));
    Y += colour.w * (Y - yBehind);

    vec2 iq = vec2(0.0);
    for (int i = 0; i < 8; ++i) {
        vec3 c = sampleGamma(image, p - vec2(colour.y + colour.x * float(i) / 7.0, 0.0));
        iq += vec2(dot(c, vec3(0.596, -0.274, -0.322)), dot(c, vec3(0.211, -0.523, 0.312)));
    }
    iq *= colour.z / 8.0;

    float cell = max(1.0, w / 360.0);
    float sx = (d.x - frame.x) / cell;
    float row = line + 131.0 * s;
    float n = mix(hash12(vec2(floor(sx), row)), hash12(vec2(floor(sx) + 1.0, row)), smoothstep(0.0, 1.0, fract(sx)));
    float streak = valueNoise(vec2(sx / 9.0, row));
    n = mix(n, smoothstep(0.35, 0.9, streak), 0.45);
    float amount = clamp(noise.x + b1 * band1.w + b2 * band2.w, 0.0, 1.0);
    Y = mix(Y, 1.2 * n - 0.08, amount);
    vec2 fleck = vec2(hash12(vec2(floor(0.5 * sx), row + 3.1)), hash12(vec2(floor(0.5 * sx), row + 9.7))) - 0.5;
    iq = mix(iq, 0.18 * fleck, 0.8 * amount);
    Y *= 1.0 - noise.y * (0.5 + 0.5 * sin(6.2831853 * (fromTop / h + noise.z)));

    vec3 rgb = vec3(Y + 0.956 * iq.x + 0.621 * iq.y, Y - 0.272 * iq.x - 0.647 * iq.y, Y - 1.106 * iq.x + 1.703 * iq.y);
    return vec4(toLinear(rgb) * (1.0 - inBlank), 1.0);
}

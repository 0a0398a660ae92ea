// A pencil drawing on warm paper: wandering Sobel outlines with breaks where
// the pencil lifted, two hatches for the middle and dark tones, graphite
// catching on the paper's tooth. Worked out in gamma space, returned linear.
//
// look (wander amplitude in pixels, seed, sampling radius r in pixels, -)

float pencilHatching(vec2 d, vec2 direction, float spacing, float seed)
{
    float along = dot(d, vec2(-direction.y, direction.x));
    float across = dot(d, direction) + valueNoise(vec2(along / (9.0 * spacing), seed)) * spacing * 1.5 + seed * 7.3;
    float line = 1.0 - smoothstep(0.2, 0.55, abs(fract(across / spacing) - 0.5) * 2.0);
    // Each line starts and stops.
    float stroke = smoothstep(0.3, 0.45, valueNoise(vec2(floor(across / spacing) * 1.7, along / (12.0 * spacing) + seed)));
    return line * stroke;
}

vec4 pencilSketch(Sampler image, vec4 look)
{
    vec2 d = destCoord();
    float seed = look.y;
    float r = look.z;
    vec2 w = vec2(valueNoise(d / (30.0 * r) + 3.1 * seed), valueNoise(d / (30.0 * r) + 3.1 * seed + 17.0)) - 0.5;
    vec2 p = d + w * 2.0 * look.x;

    float tl = luma(sampleGamma(image, p + vec2(-r, r)));
    float tc = luma(sampleGamma(image, p + vec2(0.0, r)));
    float tr = luma(sampleGamma(image, p + vec2(r, r)));
    float ml = luma(sampleGamma(image, p + vec2(-r, 0.0)));
    float mr = luma(sampleGamma(image, p + vec2(r, 0.0)));
    float bl = luma(sampleGamma(image, p + vec2(-r, -r)));
    float bc = luma(sampleGamma(image, p + vec2(0.0, -r)));
    float br = luma(sampleGamma(image, p + vec2(r, -r)));
    float gx = (tr + 2.0 * mr + br) - (tl + 2.0 * ml + bl);
    float gy = (tl + 2.0 * tc + tr) - (bl + 2.0 * bc + br);
    float outline = smoothstep(0.12, 0.4, length(vec2(gx, gy))) * smoothstep(0.2, 0.4, valueNoise(d / (6.0 * r) + 5.0 * seed));

    float Y = luma(sampleGamma(image, p));
    float spacing = 2.6 * r;
    float shade = pencilHatching(d, vec2(0.64, 0.77), spacing, seed) * smoothstep(0.72, 0.4, Y)
        + pencilHatching(d, vec2(0.94, -0.34), 0.9 * spacing, seed + 11.0) * smoothstep(0.42, 0.15, Y);

    float ink = max(0.95 * outline, 0.6 * min(shade, 1.0));
    ink *= 0.55 + 0.45 * valueNoise(0.6 * d + 13.0 * seed);
    vec3 paper = vec3(0.94, 0.925, 0.87) * (0.97 + 0.03 * fbm(d / (4.0 * r)));
    vec3 colour = mix(paper, vec3(0.2, 0.2, 0.23), clamp(ink, 0.0, 1.0));
    return vec4(toLinear(colour), 1.0);
}

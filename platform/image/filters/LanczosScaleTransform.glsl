float lanczos3(float x)
{
    x = abs(x);
    if (x < 1e-6)
        return 1.0;
    if (x >= 3.0)
        return 0.0;
    float px = 3.14159265 * x;
    return 3.0 * sin(px) * sin(px / 3.0) / (px * px);
}

// One axis of a Lanczos-3 resampling by `scale` about the origin: the output
// at p reads the source pixel centres within 3 (3 / scale when shrinking)
// pixels of p / scale, weighted and normalised. Reads land on texel centres.
vec4 lanczosScaleTransform(Sampler image, vec2 axis, float scale)
{
    vec2 p = destCoord();
    float along = dot(p, axis) / scale;
    vec2 across = p - axis * dot(p, axis);
    float stretch = min(scale, 1.0);
    float support = 3.0 / stretch;
    float first = floor(along - support - 0.5) + 0.5;
    vec4 sum = vec4(0.0);
    float total = 0.0;
    for (float x = first; x <= along + support; x += 1.0) {
        float w = lanczos3((x - along) * stretch);
        if (w == 0.0)
            continue;
        sum += w * sampleAt(image, across + axis * x);
        total += w;
    }
    return total != 0.0 ? sum / total : vec4(0.0);
}

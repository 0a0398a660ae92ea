// One direction of a separable Gaussian of standard deviation sigma, out to
// 3 sigma. Neighbouring taps are read in pairs by one bilinear read placed
// between them at their weights' centre, so 2n + 1 taps cost n + 1 reads.
// Plain reads: this is the hot path, and beyond the extent the picture reads
// transparent (or repeats its edge when clamped).
vec4 gaussianBlur(Sampler image, vec2 direction, float sigma)
{
    vec2 p = destCoord();
    if (sigma <= 0.0)
        return sampleAt(image, p);
    int radius = int(ceil(3.0 * sigma));
    float k = -0.5 / (sigma * sigma);
    vec4 sum = sampleAt(image, p);
    float total = 1.0;
    for (int i = 1; i <= radius; i += 2) {
        float w0 = exp(k * float(i * i));
        float w1 = i + 1 <= radius ? exp(k * float((i + 1) * (i + 1))) : 0.0;
        float w = w0 + w1;
        // A tiny sigma makes the weights underflow to 0; the rest add nothing.
        if (w <= 0.0)
            break;
        vec2 offset = direction * ((float(i) * w0 + float(i + 1) * w1) / w);
        sum += w * (sampleAt(image, p + offset) + sampleAt(image, p - offset));
        total += 2.0 * w;
    }
    return sum / total;
}

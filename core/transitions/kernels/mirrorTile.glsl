// The picture of rect beside its mirror image about rect's right edge, the
// pair repeated without end across; up and down the picture repeats.
// rect = (minX, minY, width, height).
vec4 mirrorTile(Sampler image, vec4 rect)
{
    vec2 d = destCoord();
    float u = mod(d.x - rect.x, 2.0 * rect.z);
    if (u > rect.z)
        u = 2.0 * rect.z - u;
    float v = mod(d.y - rect.y, rect.w);
    return sampleAt(image, samplerTransform(image, vec2(rect.x + u, rect.y + v)));
}

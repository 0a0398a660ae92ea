// One step of the area average: the sum of up to 8 x 8 source pixels, read
// at their centres from `origin`; pixels outside the source's extent add
// nothing.
vec4 areaSum(Sampler image, vec2 origin)
{
    vec2 cell = floor(destCoord()) * 8.0 + origin;
    vec4 box = samplerExtent(image);
    vec4 sum = vec4(0.0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            vec2 q = cell + vec2(float(x) + 0.5, float(y) + 0.5);
            if (q.x < box.x || q.y < box.y || q.x > box.x + box.z || q.y > box.y + box.w)
                continue;
            sum += sampleAt(image, q);
        }
    return sum;
}

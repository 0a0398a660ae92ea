// The first two halvings of the Gaussian's reduced-resolution path in one
// pass, for the caller's picture: the output pixel at p is the source
// around 4p weighted 1, 3, 5, 7, 7, 5, 3, 1 along each axis (32nds), from
// four bilinear reads a side, each placed between two of those taps at
// their weights' centre. At a stride of 4 these weights keep every
// feature's centre where it was (a blurred dot does not move), as the
// 1-3-3-1 halvings do, with half their reads and no pass at half size.
vec4 gaussianQuarter(Sampler image)
{
    vec2 c = 4.0 * destCoord();
    const float offsets[4] = float[4](-2.75, -0.9166667, 0.9166667, 2.75);
    const float weights[4] = float[4](0.125, 0.375, 0.375, 0.125);
    vec4 sum = vec4(0.0);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            sum += weights[i] * weights[j] * sampleAt(image, c + vec2(offsets[i], offsets[j]));
    return sum;
}

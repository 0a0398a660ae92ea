// One halving for the Gaussian's reduced-resolution path: the output pixel
// at p is the source around 2p weighted 1, 3, 3, 1 along each axis (eighths).
// Unlike a plain 2 x 2 mean, this keeps every feature's centre where it was,
// so a blurred dot does not move.
//
// `checked` 1: sixteen reads at source pixel centres, those outside the
// source's extent counted as transparent; for our own reduced levels, whose
// textures may hold more than their extent. `checked` 0: the same weights
// from four bilinear reads (at 2p +- 0.75), for the caller's picture, which
// reads transparent outside its extent.
vec4 gaussianHalve(Sampler image, float checked)
{
    vec2 c = 2.0 * destCoord();
    if (checked < 0.5)
        return 0.25 * (sampleAt(image, c + vec2(-0.75, -0.75)) + sampleAt(image, c + vec2(0.75, -0.75)) +
                       sampleAt(image, c + vec2(-0.75, 0.75)) + sampleAt(image, c + vec2(0.75, 0.75)));
    vec4 box = samplerExtent(image);
    const float offsets[4] = float[4](-1.5, -0.5, 0.5, 1.5);
    const float weights[4] = float[4](0.125, 0.375, 0.375, 0.125);
    vec4 sum = vec4(0.0);
    for (int j = 0; j < 4; ++j) {
        float y = c.y + offsets[j];
        if (y < box.y || y > box.y + box.w)
            continue;
        for (int i = 0; i < 4; ++i) {
            float x = c.x + offsets[i];
            if (x < box.x || x > box.x + box.z)
                continue;
            sum += weights[i] * weights[j] * sampleAt(image, vec2(x, y));
        }
    }
    return sum;
}

// The four bilinear reads alone, for a picture that reads right outside its
// extent as it is (the caller's picture, or a level clamped to its extent):
// the software renderer pays for both sides of the branch above.
vec4 gaussianHalveBilinear(Sampler image)
{
    vec2 c = 2.0 * destCoord();
    return 0.25 * (sampleAt(image, c + vec2(-0.75, -0.75)) + sampleAt(image, c + vec2(0.75, -0.75)) +
                   sampleAt(image, c + vec2(-0.75, 0.75)) + sampleAt(image, c + vec2(0.75, 0.75)));
}

// The flash's bright pass at half the frame's size: each pixel is the mean
// of the four it covers, each lifted by its exposure and stretched from the
// threshold to white, clamped, as the full-size pass would make them before
// they were averaged. pass = (exposure factor, 1 / (1 - threshold), threshold, 0).
vec4 flashBrightOne(vec4 c, vec4 pass)
{
    vec4 u = c.a > 0.0 ? vec4(c.rgb / c.a, c.a) : vec4(0.0, 0.0, 0.0, c.a);
    vec3 lit = clamp((u.rgb * pass.x - pass.z) * pass.y, 0.0, 1.0);
    return vec4(lit * u.a, u.a);
}

vec4 flashBright(Sampler picture, vec4 pass)
{
    vec2 c = 2.0 * destCoord();
    return 0.25 * (flashBrightOne(sampleAt(picture, c + vec2(-0.5, -0.5)), pass) +
                   flashBrightOne(sampleAt(picture, c + vec2(0.5, -0.5)), pass) +
                   flashBrightOne(sampleAt(picture, c + vec2(-0.5, 0.5)), pass) +
                   flashBrightOne(sampleAt(picture, c + vec2(0.5, 0.5)), pass));
}

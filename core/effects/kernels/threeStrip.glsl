// Three-strip dye-transfer colour: the red and blue records drift out of
// register over the picture, then a rich, slightly warm grade.
// reg = (misregistration in pixels, time, noise scale, mix); jitter = a
// per-frame shake.
vec4 threeStrip(Sampler image, vec4 reg, vec2 jitter)
{
    vec2 d = destCoord();
    vec2 uv = d / reg.z;
    float drift = 0.05 * reg.y;
    vec2 fieldR = vec2(valueNoise(1.3 * uv + vec2(drift, 0.0)), valueNoise(1.3 * uv + vec2(7.0, drift))) - 0.5;
    vec2 fieldB = vec2(valueNoise(1.1 * uv + vec2(19.0, drift)), valueNoise(1.1 * uv + vec2(drift, 31.0))) - 0.5;
    vec2 offR = (vec2(0.75, 0.3) + 1.4 * fieldR + jitter) * reg.x;
    vec2 offB = (vec2(-0.45, -0.6) + 1.4 * fieldB - 0.6 * jitter) * reg.x;
    vec4 g = sampleAt(image, samplerTransform(image, d));
    vec3 c = vec3(sampleAt(image, samplerTransform(image, d + offR)).r, g.g,
                  sampleAt(image, samplerTransform(image, d + offB)).b);
    float Y = luma(c);
    c = Y + 1.35 * (c - Y);
    c = mix(c, c * c * (3.0 - 2.0 * c), 0.35);
    c += vec3(0.035, 0.012, -0.03) * (1.0 - abs(2.0 * Y - 1.0));
    c = clamp(c, 0.0, 1.0);
    return vec4(mix(g.rgb, c, reg.w), 1.0);
}

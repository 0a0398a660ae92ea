// The outgoing picture moved forward along the optical flow by the warp
// fraction while the incoming one arrives from the opposite displacement,
// cross-faded. flow: red across, green down the picture;
// m = (warp, mix, longest displacement, exaggeration).
vec4 morph(Sampler from, Sampler to, Sampler flow, vec4 m)
{
    vec2 d = destCoord();
    vec2 v = sampleAt(flow, samplerTransform(flow, d)).rg * vec2(1.0, -1.0) * m.w;
    float len = length(v);
    if (len > m.z)
        v *= m.z / len;
    vec4 a = sampleAt(from, samplerTransform(from, d - v * m.x));
    vec4 b = sampleAt(to, samplerTransform(to, d + v * (1.0 - m.x)));
    return mix(a, b, m.y);
}

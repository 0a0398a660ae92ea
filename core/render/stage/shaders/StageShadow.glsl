// The shadow factor of a point: 1 lit, 0 in shadow, linearly filtered over
// four comparisons.

layout(binding = 2) uniform sampler2DShadow shadowMap;

#if defined(HAS_LIGHT) && HAS_LIGHT == 0
// A program made for renders without a light.
float lit(vec3 world, vec3 normal) { return 1.0; }
#else
float lit(vec3 world, vec3 normal)
{
    if (light.w < 0.5) return 1.0;
    vec4 p = lightProjection * vec4(world + 0.04 * normal, 1.0);
    // GL's texture rows run bottom-up, as its clip space does, so the map's v
    // is 0.5 + 0.5y (a top-down texture would read it at 0.5 − 0.5y).
    vec2 uv = vec2(0.5 * p.x + 0.5, 0.5 + 0.5 * p.y);
    // A float depth map does not clamp the reference: a point beyond the far
    // end of the light's range (the floor under the pieces) would read as
    // shadowed everywhere. Clamped, it is shadowed only behind a piece.
    float depth = min(p.z - 0.0015, 1.0);
    vec2 texel = 1.0 / vec2(textureSize(shadowMap, 0));
    float sum = 0.0;
    for (int i = 0; i < 4; ++i) {
        vec2 offset = (vec2(float(i & 1), float(i >> 1)) - 0.5) * 1.5 * texel;
        sum += texture(shadowMap, vec3(uv + offset, depth));
    }
    return sum * 0.25;
}
#endif

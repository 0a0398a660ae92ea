// The picture on the ground-glass viewer of a film-editing table: a frame
// line drifting across, a hot spot, fixed grain and a slight warm fade.
// screen = (x, y, width, height); look = (frame line across 0…1, amount, 0, 0).
vec4 groundGlass(Sampler picture, vec4 screen, vec4 look)
{
    vec2 d = destCoord();
    vec2 q = (d - screen.xy) / screen.zw;
    vec3 c = sampleAt(picture, samplerTransform(picture, d)).rgb;
    float near = exp(-pow((q.x - look.x) / 0.12, 2.0));
    vec3 ghost = sampleAt(picture, samplerTransform(picture, d + vec2(0.012 * screen.z, 0.0))).rgb;
    vec3 glassy = mix(c, ghost, 0.35 * near) * (1.0 - 0.18 * near);
    vec2 r = q - 0.5;
    float hot = 1.12 - 0.75 * dot(r, r);
    float grain = hash12(floor(0.9 * d)) - 0.5;
    glassy = glassy * hot + 0.05 * grain;
    glassy = mix(glassy, luma(glassy) * vec3(1.02, 1.0, 0.95), 0.15);
    return vec4(mix(c, glassy, look.y), 1.0);
}

// A sun placed at the light's lightAt plus an offset: a bright core, a glow
// close round it and a faint wide haze.
// frame = the picture's rectangle; sun = (offset x, offset y, radius, brightness).
vec4 sunDisc(Sampler lightAt, vec4 frame, vec4 sun)
{
    vec2 d = destCoord();
    vec4 at = sampleAt(lightAt, samplerTransform(lightAt, vec2(0.5, 0.5)));
    vec2 position = frame.xy + at.rg / max(at.b, 0.000001) * frame.zw + sun.xy;
    float r = distance(d, position) / sun.z;
    float core = 1.0 - smoothstep(0.7, 1.0, r);
    float glow = 0.35 * exp(-0.25 * r * r) + 0.12 * exp(-0.35 * r);
    return vec4(vec3(1.0, 0.95, 0.84) * (core + glow) * sun.w, 1.0);
}

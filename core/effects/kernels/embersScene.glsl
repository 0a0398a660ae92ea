// Firelight from the bottom edge: the picture darkened toward dusk, lit
// warm where the fire reaches (people more than what is behind them), with
// glowing embers behind and in front of the people.
// light = (fire colour, glow strength); frame = (lowest y, height, most, dusk).
vec4 embersScene(Sampler picture, Sampler person, Sampler behind, Sampler front, vec4 light, vec4 frame)
{
    vec2 d = destCoord();
    vec4 p = sampleAt(picture, samplerTransform(picture, d));
    float them = sampleAt(person, samplerTransform(person, d)).r;
    float up = clamp((d.y - frame.x) / frame.y, 0.0, 1.0);
    float reach = exp(-1.6 * up);
    float dusk = frame.w * (1.0 - 0.5 * reach);
    vec3 c = pow(max(p.rgb, vec3(0.0)), vec3(1.0 + 0.5 * dusk)) * (1.0 - 0.5 * dusk)
             * mix(vec3(1.0), vec3(0.9, 0.95, 1.08), dusk);
    c += c * light.rgb * reach * mix(0.35, 1.0, them);
    c += light.rgb * light.w * exp(-7.0 * up) * 0.25;
    c += sampleAt(behind, samplerTransform(behind, d)).rgb * (1.0 - them) + sampleAt(front, samplerTransform(front, d)).rgb;
    return vec4(min(c, vec3(frame.z)), p.a);
}

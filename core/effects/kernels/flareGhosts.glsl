// Ghost images of the lights mirrored through the frame centre, each colour
// at a slightly different scale (coloured rims), and a halo ring pushed out
// from the centre. frame = (centre x, centre y, reach, strength).
vec3 flareGhost(Sampler discs, vec2 d, vec2 c, float s, float fringe)
{
    vec2 q = d - c;
    float r = sampleAt(discs, samplerTransform(discs, c + q / (s * (1.0 + fringe)))).r;
    float g = sampleAt(discs, samplerTransform(discs, c + q / s)).g;
    float b = sampleAt(discs, samplerTransform(discs, c + q / (s * (1.0 - fringe)))).b;
    return vec3(r, g, b);
}

vec4 flareGhosts(Sampler discs, vec4 frame)
{
    vec2 d = destCoord();
    vec2 c = frame.xy;
    vec3 sum = flareGhost(discs, d, c, -0.32, 0.02) * vec3(0.35, 0.9, 0.55) * 0.9;
    sum += flareGhost(discs, d, c, -0.58, 0.02) * vec3(0.85, 0.45, 1.0) * 0.7;
    sum += flareGhost(discs, d, c, -0.95, 0.03) * vec3(1.0, 0.68, 0.3) * 0.55;
    sum += flareGhost(discs, d, c, -1.45, 0.03) * vec3(0.3, 0.55, 1.0) * 0.35;
    sum += flareGhost(discs, d, c, 0.45, 0.02) * vec3(1.0, 0.82, 0.55) * 0.4;
    sum += flareGhost(discs, d, c, -2.3, 0.04) * vec3(0.55, 1.0, 0.7) * 0.18;
    float len = max(length(d - c), 0.001);
    vec2 dir = (d - c) / len;
    float ring = 0.62 * frame.z;
    vec3 halo = vec3(sampleAt(discs, samplerTransform(discs, d - dir * ring * 1.04)).r,
                     sampleAt(discs, samplerTransform(discs, d - dir * ring)).g,
                     sampleAt(discs, samplerTransform(discs, d - dir * ring * 0.96)).b);
    sum += halo * 0.22 * smoothstep(0.3, 0.9, len / frame.z);
    float edge = 1.0 - 0.6 * smoothstep(0.5, 1.0, len / frame.z);
    return vec4(sum * frame.w * edge, 1.0);
}

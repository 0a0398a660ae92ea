// The picture bent by a shock wave, shimmering in the heat and lit by the
// fire, with the fire and its glow laid over it and a flash of white.
// ball = (centre x, centre y, radius, scale), look = (time, heat, shock,
// flash), ring = (radius, 0, 0, 0).
vec4 blast(Sampler picture, Sampler fire, Sampler glow, vec4 ball, vec4 look, vec4 ring)
{
    vec2 d = destCoord();
    float scale = ball.w;
    vec2 v = d - ball.xy;
    float dist = length(v);
    vec2 dir = v / max(dist, 1.0);
    float r = dist / max(ball.z, 1.0);
    float wave = (dist - ring.x) / (0.035 * scale);
    float bend = -wave * exp(-wave * wave) * look.z;
    float shimmer = look.y * smoothstep(1.5, 0.75, r);
    vec2 n = d / (0.025 * scale) + vec2(0.0, 6.0 * look.x);
    vec2 wobble = vec2(valueNoise(n), valueNoise(n + vec2(4.1, 2.7))) - 0.5;
    vec2 offset = dir * bend * 0.02 * scale + wobble * shimmer * 0.007 * scale;
    vec3 base = sampleAt(picture, samplerTransform(picture, d + offset)).rgb;
    float light = look.y * exp(-1.6 * max(r - 0.55, 0.0));
    base = base * (vec3(1.0) + vec3(1.3, 0.6, 0.18) * light);
    vec4 f = sampleAt(fire, samplerTransform(fire, d));
    vec3 c = base * (1.0 - f.a) + f.rgb;
    c = c + sampleAt(glow, samplerTransform(glow, d)).rgb * (0.12 + 0.28 * look.y);
    c = mix(c, vec3(1.0, 0.97, 0.9), look.w);
    return vec4(c, 1.0);
}

// Diffraction rays through every light: a white core streak, then the orders
// of the spectrum with dark gaps between them.
// star = (length, number of lines, angle, 0).
vec3 starSpectrum(float h)
{
    return vec3(smoothstep(0.42, 0.72, h) + 0.35 * (1.0 - smoothstep(0.0, 0.18, h)),
                smoothstep(0.18, 0.45, h) * (1.0 - smoothstep(0.62, 0.88, h)),
                1.0 - smoothstep(0.28, 0.52, h));
}

vec4 spectralStar(Sampler light, vec4 star)
{
    vec2 d = destCoord();
    vec3 sum = vec3(0.0);
    for (int a = 0; a < 4; ++a) {
        if (float(a) >= star.y)
            break;
        float angle = star.z + 3.14159265 * float(a) / star.y;
        vec2 dir = vec2(cos(angle), sin(angle));
        for (int i = 1; i <= 14; ++i) {
            float t = float(i) / 14.0;
            vec2 o = dir * t * star.x;
            vec3 c = sampleAt(light, samplerTransform(light, d - o)).rgb + sampleAt(light, samplerTransform(light, d + o)).rgb;
            float Y = dot(c, vec3(0.333));
            float core = 1.0 - smoothstep(0.04, 0.16, t);
            float order = fract((t - 0.1) * 2.1);
            float band = smoothstep(0.1, 0.16, t) * sin(3.14159265 * order);
            vec3 colour = core * mix(vec3(Y), c, 0.5) + band * 1.3 * Y * starSpectrum(order);
            sum += colour * (1.0 - t) * (1.0 - t);
        }
    }
    return vec4(sum * 1.7, 1.0);
}

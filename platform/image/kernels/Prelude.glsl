// The shared noise and colour prelude of the system's kernels.

float hash12(vec2 p)
{
    precise vec3 p3 = fract(vec3(p.xyx) * 0.1031);
    p3 += dot(p3, p3.yzx + 33.33);
    precise float h = (p3.x + p3.y) * p3.z;
    return fract(h);
}

float valueNoise(vec2 p)
{
    vec2 i = floor(p);
    vec2 f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    float a = hash12(i);
    float b = hash12(i + vec2(1.0, 0.0));
    float c = hash12(i + vec2(0.0, 1.0));
    float d = hash12(i + vec2(1.0, 1.0));
    return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}

float fbm(vec2 p)
{
    float sum = 0.0;
    float amplitude = 0.5;
    for (int octave = 0; octave < 5; octave++) {
        sum += amplitude * valueNoise(p);
        p = p * 2.03 + vec2(17.1, 9.2);
        amplitude *= 0.5;
    }
    return sum;
}

float stageSmoke(vec2 d, float scale, float time)
{
    vec2 uv = d / (scale * 0.45);
    vec2 rise = vec2(time * 0.006, -time * 0.018);
    vec2 w = vec2(fbm(uv * 1.7 + vec2(rise.y, rise.x)) - 0.5);
    float billow = fbm(uv * 0.8 - rise + w * 1.2);
    float curl = fbm(uv * 2.6 - rise * 2.3 + 31.0);
    float s = smoothstep(0.5, 0.8, billow * 0.8 + curl * 0.3);
    return s * (0.6 + 0.4 * exp(-d.y / (scale * 0.9)));
}

float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

vec3 toGamma(vec3 c) { return pow(max(c, vec3(0.0)), vec3(1.0 / 2.2)); }

vec3 toLinear(vec3 c) { return pow(max(c, vec3(0.0)), vec3(2.2)); }

vec3 sampleGamma(Sampler s, vec2 p) { return toGamma(sampleAt(s, samplerTransform(s, p)).rgb); }

// Letters of glass: the shot seen through them bent by their swell, tinted,
// lit along their bevel from the upper left, with a soft shadow below.
// p = (bend in pixels, rim light, shadow drop, ceiling of the light).
vec4 glassLetters(Sampler picture, Sampler soft, Sampler shape, Sampler bevel, Sampler swell, vec4 p, vec4 tint)
{
    vec2 d = destCoord();
    vec4 picture0 = sampleAt(picture, d);
    float a = sampleAt(shape, d).a;
    float dark = sampleAt(swell, d + vec2(0.0, p.z)).a;
    vec3 under = picture0.rgb * (1.0 - 0.38 * dark * (1.0 - a));
    if (a <= 0.001)
        return vec4(under, picture0.a);
    float e = 2.0;
    vec2 rim = vec2(sampleAt(bevel, d + vec2(e, 0.0)).a - sampleAt(bevel, d - vec2(e, 0.0)).a,
                    sampleAt(bevel, d + vec2(0.0, e)).a - sampleAt(bevel, d - vec2(0.0, e)).a);
    vec2 lens = vec2(sampleAt(swell, d + vec2(2.0 * e, 0.0)).a - sampleAt(swell, d - vec2(2.0 * e, 0.0)).a,
                     sampleAt(swell, d + vec2(0.0, 2.0 * e)).a - sampleAt(swell, d - vec2(0.0, 2.0 * e)).a);
    vec2 bend = lens * p.x;
    vec3 through = sampleAt(soft, d + bend).rgb;
    through.r = sampleAt(soft, d + 1.07 * bend).r;
    through.b = sampleAt(soft, d + 0.93 * bend).b;
    through *= mix(vec3(1.0), tint.rgb, 0.7);
    vec3 c = through * 1.04 + 0.035;
    float toLight = dot(rim, vec2(-0.6, 0.8));
    float steep = min(1.0, 5.0 * length(rim));
    c *= 1.0 - 0.55 * p.y * clamp(-5.0 * toLight, 0.0, 1.0);
    c += 0.9 * p.y * pow(clamp(5.0 * toLight, 0.0, 1.0), 2.5);
    c += 0.32 * p.y * steep * steep * steep;
    c = mix(under, min(c, vec3(p.w)), a);
    return vec4(c, picture0.a);
}

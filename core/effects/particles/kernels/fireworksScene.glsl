// Fireworks laid over the picture: darkened toward night, lit by the bursts
// behind the people and by flashes in front of them, with the smoke hanging
// behind the people and the sparks and glow in the sky.
// look = (burst flash r, g, b, darkness); front = (front flash r, g, b, most).
vec4 fireworksScene(Sampler picture, Sampler sparks, Sampler glow, Sampler smoke, Sampler person, Sampler soft,
                    vec4 look, vec4 front)
{
    vec2 d = destCoord();
    vec4 p = sampleAt(picture, d);
    float dark = look.w;
    vec3 flash = look.rgb;
    vec3 c = pow(max(p.rgb, vec3(0.0)), vec3(1.0 + 0.7 * dark)) * mix(1.0, 0.4, dark)
             * mix(vec3(1.0), vec3(0.88, 0.94, 1.12), dark);
    float them = sampleAt(person, d).r;
    float blurred = sampleAt(soft, d).r;
    float edge = clamp((them - blurred) * 2.5, 0.0, 1.0);
    float behind = 1.0 - them * (0.35 + 0.65 * smoothstep(0.2, 0.8, blurred));
    c += c * flash * (1.0 - them) * 0.8 + flash * edge * 0.6;
    c += c * front.rgb * mix(0.4, 1.8, them) + front.rgb * them * 0.1;
    vec4 haze = sampleAt(smoke, d);
    vec3 hazed = haze.rgb + haze.a * flash * 1.6 + c * (1.0 - haze.a);
    c = mix(c, hazed, behind);
    c += sampleAt(sparks, d).rgb * (1.0 - them) + sampleAt(glow, d).rgb * behind;
    return vec4(min(c, vec3(front.w)), p.a);
}

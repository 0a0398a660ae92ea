// A shot in a dust storm: graded flat, dull and ochre; dust haze thicker
// higher up and in the gusts, thinner over people; a pale sun disc in the
// dust; close clouds of sand and flying sand over everything.
// look = (time, amount, time × speed, speed); sun = (centre, radius, strip
// width); depth 1 when a person matte was given.
vec4 sandstorm(Sampler picture, Sampler dust, Sampler sand, Sampler person, Sampler gusts, vec4 frame, vec4 look,
               vec4 sun, float depth)
{
    vec2 d = destCoord();
    float H = frame.w;
    vec2 uv = (d - frame.xy) / H;
    float amount = look.y;
    vec4 src = sampleAt(picture, samplerTransform(picture, d));
    vec3 c = src.rgb;
    float g = sampleAt(gusts, samplerTransform(gusts, vec2(clamp((d.x - frame.x) / frame.z * sun.w, 0.5, sun.w - 0.5), 0.5))).r;
    vec3 cloud = sampleAt(dust, samplerTransform(dust, d)).rgb;
    float near = sampleAt(person, samplerTransform(person, d)).r;

    vec3 graded = mix(vec3(luma(c)), c, 1.0 - 0.5 * amount);
    graded = 0.5 + (graded - 0.5) * (1.0 - 0.3 * amount);
    graded *= mix(vec3(1.0), vec3(1.05, 0.9, 0.68), amount);
    graded = graded * (1.0 - 0.12 * amount) + vec3(0.16, 0.1, 0.04) * amount;

    float far = mix(0.75, 1.0, smoothstep(0.0, 1.0, uv.y));
    float behind = 1.0 + 0.45 * depth;
    float haze = min(amount * (0.3 + 0.35 * cloud.x * (0.5 + 0.5 * g) + 0.08 * g) * far * mix(behind, 0.3, near), 0.95);
    vec3 dustColour = mix(vec3(0.92, 0.75, 0.52), vec3(0.8, 0.6, 0.4), cloud.x) * (0.9 + 0.2 * cloud.y);
    vec3 colour = mix(graded, dustColour, haze);

    float r = sun.z;
    float dist = length(d - sun.xy);
    float disc = 1.0 - smoothstep(0.94 * r, 1.06 * r, dist);
    float glow = 0.2 * exp(-dist / (2.2 * r));
    float clear = smoothstep(0.45, 0.8, haze) * (1.0 - smoothstep(0.35, 0.9, cloud.x)) * (1.0 - near);
    colour = mix(colour, vec3(1.0, 0.95, 0.84), 0.55 * disc * clear) + vec3(1.0, 0.86, 0.62) * glow * clear;

    vec3 grain = mix(dustColour, vec3(0.97, 0.85, 0.64), 0.6);
    colour = mix(colour, grain, min(1.1 * cloud.z * amount, 0.95));
    colour = mix(colour, grain, clamp(1.4 * sampleAt(sand, samplerTransform(sand, d)).r, 0.0, 1.0));
    return vec4(max(colour, vec3(0.0)), src.a);
}


// Rain on a windscreen with a wiper sweeping it: behind the blade clean wet
// glass onto `swept`; ahead of it the hazed view of `outside` with runner
// heads and beads. wiper = (pivot x, pivot y, angle, scale); rain = (share,
// seed, cell, 0); frame = (x, y, width, height); run0…run7 = (x, head, top, 0).
vec4 rainGlass(Sampler outside, Sampler blurred, Sampler swept, Sampler beads, vec4 wiper, vec4 rain, vec4 frame,
               vec4 run0, vec4 run1, vec4 run2, vec4 run3, vec4 run4, vec4 run5, vec4 run6, vec4 run7)
{
    vec2 d = destCoord();
    float scale = wiper.w;
    vec2 arm = d - wiper.xy;
    float behind = atan(arm.y, arm.x) - wiper.z;
    float reach = length(arm);
    vec3 c;
    if (behind > 0.0) {
        float film = exp(-behind / 0.05);
        vec2 at = d + vec2(0.0, 0.004 * scale * film * sin(0.08 * reach));
        c = sampleAt(swept, samplerTransform(swept, at)).rgb * (1.0 - 0.12 * film) + 0.03 * film;
    } else {
        c = mix(sampleAt(outside, samplerTransform(outside, d)).rgb, sampleAt(blurred, samplerTransform(blurred, d)).rgb,
                0.55) * 0.93 + 0.025;
        float trailWidth = 0.011 * scale;
        float rho = 2.2 * trailWidth;
        bool underRunner = false;
        for (int n = 0; n < 8; ++n) {
            vec3 run = rainRunner(n, run0, run1, run2, run3, run4, run5, run6, run7);
            if (run.y <= -100000.0) continue;
            vec2 o = d - run.xy;
            if (abs(o.x) > 1.5 * rho || abs(o.y) > 1.8 * rho) continue;
            vec2 e = vec2(o.x, o.y < 0.0 ? o.y * 0.75 : o.y) / rho;
            float le = length(e);
            if (le < 1.0) {
                float h = sqrt(1.0 - le * le);
                vec2 toShine = e - vec2(-0.35, 0.4);
                vec3 view = sampleAt(outside, samplerTransform(outside, run.xy - 2.5 * o)).rgb * (0.35 + 0.75 * h)
                          + 0.9 * exp(-30.0 * dot(toShine, toShine));
                c = mix(c, view, smoothstep(1.0, 0.85, le));
                underRunner = true;
            }
        }
        if (!underRunner)
            c = rainBeadsOver(c, d, outside, beads, rain.z, 3, 0.85, vec2(0.35, 0.75), 0.9, trailWidth, run0, run1,
                              run2, run3, run4, run5, run6, run7);
    }
    float across = abs(dot(arm, vec2(-sin(wiper.z), cos(wiper.z))));
    float along = dot(arm, vec2(cos(wiper.z), sin(wiper.z)));
    float blade = (1.0 - smoothstep(0.009 * scale, 0.016 * scale, across)) * (along >= 0.2 * scale ? 1.0 : 0.0);
    float bar = (1.0 - smoothstep(0.005 * scale, 0.01 * scale, abs(across - 0.03 * scale)))
              * (along >= 0.1 * scale ? 1.0 : 0.0);
    float yokes = (1.0 - smoothstep(0.006 * scale, 0.012 * scale, abs(mod(along, 0.28 * scale) - 0.14 * scale)))
                * (across <= 0.032 * scale ? 1.0 : 0.0) * (along >= 0.2 * scale ? 1.0 : 0.0);
    float shine = exp(-pow((across - 0.005 * scale) / (0.003 * scale), 2.0)) * blade;
    float shape = max(blade, max(0.95 * bar, 0.95 * yokes));
    c = mix(c, vec3(0.025 + 0.14 * shine), shape);
    return vec4(c, 1.0);
}

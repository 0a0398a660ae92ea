// Beads of rain on the lens drawn over the shot, each showing the blurred
// scene through it flipped and shrunk as through a small lens, darker at its
// rim, with a small highlight; touching beads blend into one another.
// rain = (keep, time, cell size, 0).
vec3 rainRunner(int n, vec4 run0, vec4 run1, vec4 run2, vec4 run3, vec4 run4, vec4 run5, vec4 run6, vec4 run7)
{
    if (n == 0) return run0.xyz;
    if (n == 1) return run1.xyz;
    if (n == 2) return run2.xyz;
    if (n == 3) return run3.xyz;
    if (n == 4) return run4.xyz;
    if (n == 5) return run5.xyz;
    if (n == 6) return run6.xyz;
    return run7.xyz;
}

vec3 rainBeadsOver(vec3 c, vec2 d, Sampler outside, Sampler beads, float cell, int span, float inner, vec2 rim,
                   float shine, float trailWidth, vec4 run0, vec4 run1, vec4 run2, vec4 run3, vec4 run4, vec4 run5,
                   vec4 run6, vec4 run7)
{
    vec2 g = floor(d / cell);
    float soft = 0.08 * cell;
    float field = 1000000.0;
    float weights = 0.0;
    vec2 offsets = vec2(0.0);
    vec2 centres = vec2(0.0);
    float radii = 0.0;
    for (int j = -span; j <= span; ++j) {
        for (int i = -span; i <= span; ++i) {
            vec2 k = g + vec2(float(i), float(j));
            vec4 bead = sampleAt(beads, samplerTransform(beads, k + 0.5));
            if (bead.z <= 0.0)
                continue;
            vec2 centre = (k + bead.xy) * cell;
            float radius = bead.z * cell;
            vec2 o = d - centre;
            if (o.y < 0.0)
                o.y *= 0.75;
            float edge = length(o) - radius;
            if (edge > 0.4 * cell)
                continue;
            bool taken = false;
            if (trailWidth > 0.0) {
                for (int n = 0; n < 8; ++n) {
                    vec3 run = rainRunner(n, run0, run1, run2, run3, run4, run5, run6, run7);
                    vec2 path = centre - vec2(run.x, clamp(centre.y, run.y, run.z));
                    if (run.y > -100000.0 && length(path) < radius + 2.2 * trailWidth)
                        taken = true;
                }
            }
            if (taken)
                continue;
            float t = clamp(0.5 + 0.5 * (edge - field) / soft, 0.0, 1.0);
            field = mix(edge, field, t) - soft * t * (1.0 - t);
            float w = exp(clamp(-edge / (0.04 * cell), -30.0, 30.0));
            weights += w;
            offsets += w * o / radius;
            centres += w * centre;
            radii += w * radius;
        }
    }
    if (field < 0.0) {
        vec2 e = offsets / weights;
        vec2 centre = centres / weights;
        float radius = radii / weights;
        float r = clamp(1.0 + field / radius, 0.0, 1.0);
        float h = sqrt(1.0 - r * r);
        vec2 through = centre - e * radius * 2.5 - vec2(0.0, 1.5 * radius);
        vec3 view = sampleAt(outside, samplerTransform(outside, through)).rgb * (rim.x + rim.y * h);
        vec2 toShine = e - vec2(-0.35, 0.4);
        view += shine * exp(-30.0 * dot(toShine, toShine));
        c = mix(c, view, smoothstep(1.0, inner, r));
    }
    return c;
}

vec4 lensDrops(Sampler shot, Sampler blurred, Sampler beads, vec4 rain)
{
    vec2 d = destCoord();
    vec4 src = sampleAt(shot, samplerTransform(shot, d));
    vec4 none = vec4(0.0, -1000000.0, -1000000.0, 0.0);
    vec3 c = rainBeadsOver(src.rgb, d, blurred, beads, rain.z, 2, 0.1, vec2(0.75, 0.3), 0.15, 0.0, none, none, none,
                           none, none, none, none, none);
    return vec4(c, src.a);
}

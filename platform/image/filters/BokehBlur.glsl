// A lens disc: 64 reads on a sunflower spiral over the disc, each weighted
// by the disc's soft edge and, towards the rim, by the ring's brightness.
// look = (ring amount, ring size, softness).
// Plain reads: beyond the extent the picture reads transparent.
vec4 bokehBlur(Sampler image, float radius, vec3 look)
{
    vec2 p = destCoord();
    if (radius <= 0.0)
        return sampleAt(image, p);
    const int count = 64;
    const float golden = 2.39996323;
    vec4 sum = vec4(0.0);
    float total = 0.0;
    float edge = clamp(look.z, 0.0, 10.0) / 10.0;
    for (int i = 0; i < count; ++i) {
        float r = sqrt((float(i) + 0.5) / float(count));
        float a = float(i) * golden;
        float w = 1.0 - smoothstep(1.0 - 0.5 * edge - 0.02, 1.0, r) * edge;
        w += look.x * smoothstep(1.0 - look.y - 0.02, 1.0 - 0.02, r);
        sum += w * sampleAt(image, p + radius * r * vec2(cos(a), sin(a)));
        total += w;
    }
    return sum / total;
}

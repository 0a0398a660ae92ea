// A defocused lens: each pixel gathers a disc of the picture over a Vogel
// spiral of 48 taps; toward the corners the disc is clipped by the barrel's
// opening into a cat's eye, and bright taps are boosted so highlights open
// into bright discs. lens = (disc radius, barrel offset, highlight boost, 0);
// frame = (centre x, centre y, normalising radius, 0).
vec4 lensBokeh(Sampler image, vec4 lens, vec4 frame)
{
    vec2 d = destCoord();
    vec2 q = (d - frame.xy) / frame.z;
    float r = length(q);
    vec2 toCentre = r > 0.0001 ? -q / r : vec2(0.0);
    vec2 barrel = toCentre * r * lens.y;
    vec3 sum = vec3(0.0);
    float weights = 0.0;
    for (int i = 0; i < 48; ++i) {
        float fi = float(i) + 0.5;
        float angle = fi * 2.39996323;
        vec2 o = vec2(cos(angle), sin(angle)) * sqrt(fi / 48.0);
        float inside = 1.0 - smoothstep(0.9, 1.1, length(o - barrel));
        vec3 c = sampleAt(image, samplerTransform(image, d + o * lens.x)).rgb;
        float Y = dot(c, vec3(0.2126, 0.7152, 0.0722));
        float lift = smoothstep(0.55, 1.0, Y);
        sum += c * (1.0 + lens.z * lift * lift) * inside;
        weights += inside;
    }
    return vec4(sum / max(weights, 0.0001), 1.0);
}

// Sharpens a blurred, enlarged matte back into a clean edge: up to 0.3
// black, from 0.7 white, smooth between.
vec4 refinePersonMask(Sample soft)
{
    float m = smoothstep(0.3, 0.7, soft.r);
    return vec4(m, m, m, 1.0);
}

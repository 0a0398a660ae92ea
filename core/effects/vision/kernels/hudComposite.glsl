// The machine-vision display over its picture: the picture darkened by up
// to 45 % under the strokes' wide halo, then the strokes themselves in the
// warm white `warm` (premultiplied, working space) through the sharp mask.
vec4 hudComposite(Sample picture, Sample sharp, Sample wide, vec4 warm)
{
    float darken = clamp(0.45 * wide.r, 0.0, 1.0);
    vec4 darkened = mix(picture, vec4(0.0, 0.0, 0.0, 1.0), darken);
    return mix(darkened, warm, clamp(sharp.r, 0.0, 1.0));
}

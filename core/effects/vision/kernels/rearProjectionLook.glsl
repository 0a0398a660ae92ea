// The projector's look on the softened picture in one pass: the colour
// controls' grade, the radial light multiplied in and the film grain, as
// the colour-controls filter, the radial gradient, the multiply composite
// and the grain kernel (whose sources come first) draw them one after
// another. controls = (saturation, brightness, contrast); light = (centre x,
// centre y, inner radius, outer radius), from `warm` inside to `rim`
// beyond; grain as the grain kernel takes it.
vec4 rearProjectionLook(Sample softened, vec3 controls, vec4 light, vec4 warm, vec4 rim, vec4 grain)
{
    vec4 graded = colorControls(softened, controls);
    vec4 lit = compositeMultiply(graded, radialGradient(light.xy, light.zw, warm, rim));
    return filmGrain(lit, grain);
}

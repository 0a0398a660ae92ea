// The flash's light laid on its picture in one pass: the picture lifted and
// cooled (its red, green and blue times base.rgb), the glow screened over
// it at amounts.x and the rays screened over that at amounts.y, with the
// screen that keeps light above white when base.w is 1. The rays' light is
// broken into its beams here, at full size (beams = centre x, centre y,
// time, unused). After flashScreen.glsl and raysBeams.glsl.

vec4 flashLight(Sample picture, Sample glow, Sample rays, vec4 base, vec2 amounts, vec4 beams)
{
    vec4 lit = flashScaled(picture, base.rgb);
    lit = flashScreen(flashScaled(glow, vec3(amounts.x)), lit, base.w);
    vec4 beamed = vec4(rays.rgb * raysBeams(beams.xy - destCoord(), beams.z), rays.a);
    return flashScreen(flashScaled(beamed, vec3(amounts.y)), lit, base.w);
}

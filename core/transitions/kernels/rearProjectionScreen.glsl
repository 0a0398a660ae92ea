// The rear projection's frame in one pass, as the colour matrix, the
// source-over composite, the colour clamp and the blend with a mask (whose
// programs come first) draw it step by step: the projected picture with
// its alpha scaled by amounts.x over the outgoing picture makes the screen;
// the matte scaled by amounts.y and clamped (or, at 1, the matte as it is)
// holds the person out; the
// outgoing picture shows where the holdout is white, the screen elsewhere.
vec4 rearProjectionScreen(Sample projected, Sample from, Sample matte, vec2 amounts)
{
    const vec4 none = vec4(0.0);
    vec4 faded = colorMatrix(projected, vec4(1.0, 0.0, 0.0, 0.0), vec4(0.0, 1.0, 0.0, 0.0),
                             vec4(0.0, 0.0, 1.0, 0.0), vec4(0.0, 0.0, 0.0, amounts.x), none);
    vec4 screen = faded + from * (1.0 - faded.a);
    vec4 scaled = colorMatrix(matte, vec4(amounts.y, 0.0, 0.0, 0.0), vec4(0.0, amounts.y, 0.0, 0.0),
                              vec4(0.0, 0.0, amounts.y, 0.0), vec4(0.0, 0.0, 0.0, 1.0), none);
    vec4 holdout = amounts.y == 1.0 ? matte : colorClamp(scaled, none, vec4(1.0));
    return blendWithMask(from, screen, holdout);
}

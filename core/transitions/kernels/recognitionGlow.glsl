// The glow behind the display's thin lines in one pass, as the colour
// matrix (alpha scaled by alphaScale), the colour clamp (0 to 1) and the
// source-over composite (whose programs come first) draw it step by step:
// the overlay over its blurred copy made denser and clamped.
vec4 recognitionGlow(Sample overlay, Sample blurred, float alphaScale)
{
    vec4 dense = colorMatrix(blurred, vec4(1.0, 0.0, 0.0, 0.0), vec4(0.0, 1.0, 0.0, 0.0), vec4(0.0, 0.0, 1.0, 0.0),
                             vec4(0.0, 0.0, 0.0, alphaScale), vec4(0.0));
    vec4 glow = colorClamp(dense, vec4(0.0), vec4(1.0));
    return overlay + glow * (1.0 - overlay.a);
}

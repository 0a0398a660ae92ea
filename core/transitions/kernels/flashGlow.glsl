// The flash's glow: its three blurs, tight to wide, each tinted (each
// tint.rgb scales a channel) and screened in turn over opaque black, with the
// screen that keeps light above white when hdr is 1.
vec4 flashGlow(Sample tight, Sample middle, Sample wide, vec4 tint0, vec4 tint1, vec4 tint2, float hdr)
{
    vec4 glow = vec4(0.0, 0.0, 0.0, 1.0);
    glow = flashScreen(flashScaled(tight, tint0.rgb), glow, hdr);
    glow = flashScreen(flashScaled(middle, tint1.rgb), glow, hdr);
    return flashScreen(flashScaled(wide, tint2.rgb), glow, hdr);
}

// The colour covers everything but the letters, whose edge sharpens as the
// zoom magnifies them: p.x the sharpness, p.y the colour's amount.
vec4 zoomThrough(Sampler picture, Sampler shape, vec4 colour, vec2 p)
{
    vec2 d = destCoord();
    vec4 behind = sampleAt(picture, d);
    float a = sampleAt(shape, d).a;
    float reach = 0.5 / p.x;
    float open = smoothstep(0.5 - reach, 0.5 + reach, a);
    return vec4(mix(behind.rgb, colour.rgb, (1.0 - open) * p.y), behind.a);
}

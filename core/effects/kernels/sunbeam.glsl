// A dusty beam of light widening from its source, fading along its length,
// billowing with uneven air and faintly streaked.
// beam = (source, unit direction); shape = (width at the source, widening
// per pixel, time in seconds, frame height); colour.rgb its colour.
vec4 sunbeam(vec4 beam, vec4 shape, vec4 colour)
{
    vec2 d = destCoord();
    vec2 q = d - beam.xy;
    vec2 side = vec2(-beam.w, beam.z);
    float along = dot(q, beam.zw);
    float across = abs(dot(q, side));
    float w = shape.x + shape.y * max(along, 0.0);
    float band = (1.0 - smoothstep(0.55 * w, w, across)) * smoothstep(0.0, 0.2 * shape.w, along);
    float fade = exp(-max(along, 0.0) / (3.0 * shape.w));
    float billow = 0.65 + 0.5 * fbm((d / shape.w) * 2.2 + vec2(0.04 * shape.z, 0.015 * shape.z));
    float streaks = 0.8 + 0.35 * valueNoise(vec2(dot(q, side) / (0.035 * shape.w), 0.05 * shape.z));
    return vec4(colour.rgb * band * fade * billow * streaks, band * mix(0.5, 1.0, fade));
}

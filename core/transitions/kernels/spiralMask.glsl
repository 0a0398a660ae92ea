// The spiral of blocks that sweeps a console battle's screen to black: white
// where the arms cover it. geometry = (centre x, centre y, radius, block);
// spiral = (coverage, turn, arms, 0).
vec4 spiralMask(vec4 geometry, vec4 spiral)
{
    vec2 d = destCoord();
    vec2 v = (floor((d - geometry.xy) / geometry.w) + 0.5) * geometry.w;
    float r = length(v) / geometry.z;
    float a = atan(v.y, v.x) / 6.2831853 + 0.5;
    float band = fract(a * spiral.z + r * 1.5 + spiral.y);
    float edge = spiral.x * 1.6 - (1.0 - r) * 0.6;
    float value = band <= edge ? 1.0 : 0.0;
    return vec4(vec3(value), 1.0);
}

// color0 at the centre fading to color1 along a Gaussian of standard
// deviation radius / 3: all but gone at the radius.
vec4 gaussianGradient(vec2 centre, float radius, vec4 color0, vec4 color1)
{
    float s = radius / 3.0;
    float d = distance(destCoord(), centre);
    float w = s > 0.0 ? exp(-0.5 * d * d / (s * s)) : 0.0;
    return mix(color1, color0, w);
}

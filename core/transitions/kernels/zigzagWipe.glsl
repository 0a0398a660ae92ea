// A wipe mask whose edge zigzags: white left of a line that leans to the
// left as it rises and zigs by ±amplitude, black right of it.
// edge = (line's x at y = 0, amplitude, tooth period, lean per unit up).
vec4 zigzagWipe(vec4 edge)
{
    vec2 p = destCoord();
    float tooth = abs(fract(p.y / edge.z) - 0.5) * 2.0;
    float e = edge.x + edge.y * (2.0 * tooth - 1.0) - edge.w * p.y;
    float m = clamp(e - p.x + 0.5, 0.0, 1.0);
    return vec4(m, m, m, 1.0);
}

// Matte moments for averaging: (m u, m v, m, 1) with (u, v) the position as
// fractions of the extent e = (x, y, width, height).
vec4 personMoments(Sample matte, vec4 e)
{
    vec2 uv = (destCoord() - e.xy) / e.zw;
    float m = matte.r;
    return vec4(m * uv.x, m * uv.y, m, 1.0);
}

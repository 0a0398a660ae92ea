// Matte spread for averaging: (m v², m u², 0, 1).
vec4 personSpread(Sample matte, vec4 e)
{
    vec2 uv = (destCoord() - e.xy) / e.zw;
    float m = matte.r;
    return vec4(m * uv.y * uv.y, m * uv.x * uv.x, 0.0, 1.0);
}

// A 3 x 3 matrix on linear colour, by rows: the hue turn and the white
// balance. Linear, so it applies to premultiplied colour as it is.
vec4 colorTransform(Sample c, vec3 row0, vec3 row1, vec3 row2)
{
    return vec4(dot(row0, c.rgb), dot(row1, c.rgb), dot(row2, c.rgb), c.a);
}

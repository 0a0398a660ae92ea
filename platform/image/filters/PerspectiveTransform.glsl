// The inverse of the projective map from the input's extent to the
// quadrilateral, by rows: the source point of each output point.
vec4 perspectiveTransform(Sampler image, vec3 row0, vec3 row1, vec3 row2)
{
    vec3 h = vec3(destCoord(), 1.0);
    float w = dot(row2, h);
    if (abs(w) < 1e-9)
        return vec4(0.0);
    vec2 source = vec2(dot(row0, h), dot(row1, h)) / w;
    vec4 box = samplerExtent(image);
    if (any(lessThan(source, box.xy)) || any(greaterThan(source, box.xy + box.zw)))
        return vec4(0.0);
    return filterRead(image, source);
}

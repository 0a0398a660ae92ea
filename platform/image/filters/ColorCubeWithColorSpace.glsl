// The cube as a table `dimension` wide and dimension^2 rows tall, row
// g + b * dimension counted from the top, red along the row. Reads land on
// texel centres, so the eight corners are exact and the blend trilinear.
vec3 colorCubeEntry(Sampler table, vec4 box, float dimension, vec3 index)
{
    float row = index.g + index.b * dimension;
    return sampleAt(table, vec2(box.x + index.r + 0.5, box.y + box.w - row - 0.5)).rgb;
}

vec4 colorCubeWithColorSpace(Sampler image, Sampler table, float dimension, float encoded)
{
    vec4 u = filterUnpremultiply(sampleAt(image, destCoord()));
    vec3 v = encoded > 0.5 ? filterEncodeSRGB(u.rgb) : u.rgb;
    vec3 p = clamp(v, 0.0, 1.0) * (dimension - 1.0);
    vec3 i0 = floor(p);
    vec3 i1 = min(i0 + 1.0, dimension - 1.0);
    vec3 f = p - i0;
    vec4 box = samplerExtent(table);
    vec3 c000 = colorCubeEntry(table, box, dimension, vec3(i0.r, i0.g, i0.b));
    vec3 c100 = colorCubeEntry(table, box, dimension, vec3(i1.r, i0.g, i0.b));
    vec3 c010 = colorCubeEntry(table, box, dimension, vec3(i0.r, i1.g, i0.b));
    vec3 c110 = colorCubeEntry(table, box, dimension, vec3(i1.r, i1.g, i0.b));
    vec3 c001 = colorCubeEntry(table, box, dimension, vec3(i0.r, i0.g, i1.b));
    vec3 c101 = colorCubeEntry(table, box, dimension, vec3(i1.r, i0.g, i1.b));
    vec3 c011 = colorCubeEntry(table, box, dimension, vec3(i0.r, i1.g, i1.b));
    vec3 c111 = colorCubeEntry(table, box, dimension, vec3(i1.r, i1.g, i1.b));
    vec3 c = mix(mix(mix(c000, c100, f.r), mix(c010, c110, f.r), f.g),
                 mix(mix(c001, c101, f.r), mix(c011, c111, f.r), f.g), f.b);
    vec3 o = encoded > 0.5 ? filterDecodeSRGB(c) : c;
    return filterPremultiply(vec4(o, u.a));
}

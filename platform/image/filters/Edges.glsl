// The Sobel gradient of each sRGB-encoded channel, its length times the
// intensity; black where the picture is flat.
vec4 edges(Sampler image, float intensity)
{
    vec2 p = destCoord();
    vec3 c[9];
    int k = 0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            c[k++] = filterEncodeSRGB(filterRead(image, p + vec2(x, y)).rgb);
    vec3 gx = (c[2] + 2.0 * c[5] + c[8]) - (c[0] + 2.0 * c[3] + c[6]);
    vec3 gy = (c[6] + 2.0 * c[7] + c[8]) - (c[0] + 2.0 * c[1] + c[2]);
    vec3 e = sqrt(gx * gx + gy * gy) * 0.25 * intensity;
    float a = filterRead(image, p).a;
    return vec4(filterDecodeSRGB(e) * a, a);
}

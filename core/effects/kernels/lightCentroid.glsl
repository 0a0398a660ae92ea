// Each pixel's position weighted by its brightness to the eighth power (the
// brightest dominate; the floor makes a black picture's centroid its centre),
// for averaging. frame = the extent (x, y, width, height).
vec4 lightCentroid(Sampler image, vec4 frame)
{
    vec2 d = destCoord();
    vec3 c = sampleAt(image, samplerTransform(image, d)).rgb;
    float Y = luma(c);
    float w = pow(max(Y, 0.0), 8.0) + 0.0002;
    vec2 at = (d - frame.xy) / frame.zw;
    return vec4(at * w, w, 1.0);
}

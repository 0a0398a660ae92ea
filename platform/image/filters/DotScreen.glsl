// A black-and-white screen: a black dot per cell whose area is the darkness
// of the picture under it. params = (width, angle, sharpness, 0).
vec4 dotScreen(Sampler image, vec2 centre, vec4 params)
{
    vec2 p = destCoord();
    vec4 u = filterUnpremultiply(sampleAt(image, p));
    float grey = clamp(filterEncode1(filterLuminance(u.rgb)), 0.0, 1.0);
    float c = cos(params.y), s = sin(params.y);
    vec2 q = mat2(c, -s, s, c) * (p - centre) / params.x;
    vec2 f = fract(q) - 0.5;
    float r = sqrt((1.0 - grey) / 3.14159265);
    float soft = mix(0.5, 0.02, clamp(params.z, 0.0, 1.0));
    float ink = 1.0 - smoothstep(r - soft * 0.5, r + soft * 0.5, length(f));
    return vec4(vec3(1.0 - ink) * u.a, u.a);
}

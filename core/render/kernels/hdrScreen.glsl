// A screen that keeps light above white: the in-range parts screen as usual
// and both inputs' parts above 1.0 are added on top.
vec4 hdrScreen(Sample light, Sample image)
{
    vec3 a = min(light.rgb, vec3(1.0));
    vec3 b = min(image.rgb, vec3(1.0));
    vec3 over = max(light.rgb - 1.0, vec3(0.0)) + max(image.rgb - 1.0, vec3(0.0));
    return vec4(a + b - a * b + over, light.a + image.a - light.a * image.a);
}

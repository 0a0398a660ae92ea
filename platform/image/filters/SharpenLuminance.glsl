// Unsharp mask on the luminance: the difference between the pixel's
// luminance and its blurred surroundings' is added to every channel.
vec4 sharpenLuminance(Sample c, Sample blurred, float sharpness)
{
    float detail = filterLuminance(c.rgb) - filterLuminance(blurred.rgb);
    return vec4(c.rgb + sharpness * detail, c.a);
}

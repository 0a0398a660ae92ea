// Bright details pulled down to their blurred surroundings.
vec4 gloom(Sample c, Sample blurred, float intensity)
{
    return mix(c, min(c, blurred), clamp(intensity, 0.0, 1.0));
}

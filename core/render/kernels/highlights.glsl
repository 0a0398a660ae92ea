// Adds back the light above white that a standard-range look clipped away:
// the original's part above 1.0, made neutral when the look is grey, laid on
// the styled picture in proportion to its coverage.
vec4 highlights(Sample styled, Sample original, float grey)
{
    vec3 over = max(original.rgb - 1.0, vec3(0.0));
    over = mix(over, vec3(dot(over, vec3(0.299, 0.587, 0.114))), grey);
    return vec4(styled.rgb + over * styled.a, styled.a);
}

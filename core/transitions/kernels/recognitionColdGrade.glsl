// The recognition display's cold grade in one pass, as the gamma, colour
// controls and colour matrix filters (whose programs come first) draw it
// one after another. grade = (power, saturation, brightness, contrast);
// gains scale red, green and blue; bias is added to them.
vec4 recognitionColdGrade(Sample c, vec4 grade, vec3 gains, vec3 bias)
{
    vec4 controlled = colorControls(gammaAdjust(c, grade.x), grade.yzw);
    return colorMatrix(controlled, vec4(gains.x, 0.0, 0.0, 0.0), vec4(0.0, gains.y, 0.0, 0.0),
                       vec4(0.0, 0.0, gains.z, 0.0), vec4(0.0, 0.0, 0.0, 1.0), vec4(bias, 0.0));
}

// Each pixel smeared along its motion: 16 equal samples from half the
// motion behind to half ahead. multiplier turns the field (y down) into the
// picture's y-up pixels; the length is capped at maxLength.
vec4 motionBlur(Sampler picture, Sampler field, vec2 multiplier, float maxLength)
{
    vec2 d = destCoord();
    vec2 v = sampleAt(field, samplerTransform(field, d)).rg * multiplier;
    float len = length(v);
    if (len > maxLength)
        v *= maxLength / len;
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 16; ++i) {
        float t = float(i) / 15.0 - 0.5;
        sum += sampleAt(picture, samplerTransform(picture, d - v * t));
    }
    return sum / 16.0;
}

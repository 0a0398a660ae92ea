// Each pixel gathers the emitters along the line toward the light's
// lightAt, so the light streams outward in rays.
// frame = the emitters' extent; lightAt: one pixel (x w, y w, w).
vec4 lightShafts(Sampler emitters, Sampler lightAt, vec4 frame, float reach)
{
    vec2 d = destCoord();
    vec4 at = sampleAt(lightAt, samplerTransform(lightAt, vec2(0.5, 0.5)));
    vec2 source = frame.xy + at.rg / max(at.b, 0.000001) * frame.zw;
    vec2 toSource = source - d;
    vec3 sum = vec3(0.0);
    float weight = 0.0;
    for (int i = 0; i < 40; ++i) {
        float t = (float(i) + hash12(d + vec2(float(i)))) / 40.0;
        float w = 1.0 - 0.7 * t;
        sum += sampleAt(emitters, samplerTransform(emitters, d + toSource * t * reach)).rgb * w;
        weight += w;
    }
    return vec4(sum / weight, 1.0);
}

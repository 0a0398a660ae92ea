// Stage smoke lit by three coloured beams from high behind the people: the
// house lights down and a little cool, the people darker still with their
// outlines catching the light, the smoke glowing in the beams.
// a, b, c3 = beams (source, unit direction); ca, cb, cc = their colours;
// look = (smoke amount, frame height, most, 0).
float stageCone(vec2 d, vec4 place, float h)
{
    vec2 q = d - place.xy;
    float along = dot(q, place.zw);
    if (along <= 0.0)
        return 0.0;
    float across = abs(dot(q, vec2(-place.w, place.z)));
    float w = 0.035 * h + 0.2 * along;
    return (1.0 - smoothstep(0.55 * w, w, across)) * exp(-along / (1.4 * h));
}

vec4 stageScene(Sampler picture, Sampler person, Sampler soft, Sampler haze, vec4 a, vec4 b, vec4 c3, vec4 ca, vec4 cb,
                vec4 cc, vec4 look)
{
    vec2 d = destCoord();
    float amount = look.x;
    float h = look.y;
    vec4 p = sampleAt(picture, samplerTransform(picture, d));
    float them = sampleAt(person, samplerTransform(person, d)).r;
    float blurred = sampleAt(soft, samplerTransform(soft, d + vec2(0.0, 0.006 * h))).r;
    float smoke = sampleAt(haze, samplerTransform(haze, d)).r;
    vec3 light = ca.rgb * stageCone(d, a, h) + cb.rgb * stageCone(d, b, h) + cc.rgb * stageCone(d, c3, h);
    vec3 wash = (ca.rgb + cb.rgb + cc.rgb) / 3.0;
    vec3 c = pow(max(p.rgb, vec3(0.0)), vec3(1.0 + 0.4 * amount)) * (1.0 - 0.72 * amount)
             * mix(vec3(1.0), vec3(0.85, 0.9, 1.05), amount);
    c *= 1.0 - 0.45 * them * amount;
    float edge = clamp((them - blurred) * 2.0, 0.0, 1.0);
    edge *= edge;
    c += edge * (0.45 * wash + 0.5 * light) * amount;
    vec3 glow = light * (0.03 + 1.1 * smoke * smoke) + wash * smoke * 0.1;
    c += glow * (1.0 - them) * amount;
    return vec4(min(c, vec3(look.z)), p.a);
}

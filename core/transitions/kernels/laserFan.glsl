// A fan of laser beams sweeping up from a projector, seen where they cross
// the haze. source = (x, y, reach, beam width at the source); fan = (centre
// angle, spread, count, sweep); colour; look = (intensity, time, scale, 0).
vec4 laserFan(Sampler image, vec4 source, vec4 fan, vec4 colour, vec4 look)
{
    vec2 d = destCoord();
    vec2 rel = d - source.xy;
    float r = length(rel);
    float hs = abs(fan.w) * 0.5;
    float reach = max(source.z, 0.0001);
    float light = 0.0, core = 0.0;
    for (int i = 0; i < 24; ++i) {
        if (float(i) + 0.5 > fan.z) break;
        float a = fan.x + fan.y * (float(i) / max(fan.z - 1.0, 1.0) - 0.5);
        vec2 dir = vec2(cos(a), sin(a));
        float off = abs(atan(rel.x * dir.y - rel.y * dir.x, dot(rel, dir)));
        float outside = max(off - hs, 0.0);
        float across = r * sin(min(outside, 1.5));
        float width = source.w * (1.0 + 2.5 * r / reach);
        float density = width / (width + r * hs * 2.0);
        float fall = (off <= 1.5 ? 1.0 : 0.0) * exp(-r / (reach * 0.8));
        float hot = exp(-across * across / (width * width)) * density;
        float fringe = exp(-across / (width * 6.0)) * 0.05 * density;
        light += (hot + fringe) * fall;
        core += hot * hot * fall;
    }
    float smoke = 0.03 + 3.0 * stageSmoke(d, look.z, look.y);
    float flare = exp(-r / (source.w * 12.0)) * 2.5 + exp(-r / (source.w * 55.0)) * 0.2;
    vec3 beams = colour.rgb * (light * smoke + flare) * look.x + vec3(1.0) * (core * smoke * 0.3 + flare * 0.35) * look.x;
    return vec4(sampleAt(image, samplerTransform(image, d)).rgb + beams, 1.0);
}

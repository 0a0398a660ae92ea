// House lights dimmed and cooled, a pool of stage light on the person and a
// faint beam from a lamp high above the frame made visible by stage smoke.
// pool = (centre, radius); look = (time, short side, hdr, house).
vec4 spotlight(Sampler picture, vec4 frame, vec3 pool, vec4 look)
{
    vec2 d = destCoord();
    vec3 c0 = sampleAt(picture, samplerTransform(picture, d)).rgb;
    float t = look.x;
    float S = look.y;
    vec2 centre = pool.xy;
    float radius = max(1.0, pool.z);
    vec2 lamp = vec2(frame.x + 0.62 * frame.z, frame.y + 1.5 * frame.w);
    float dist = length(d - centre);
    float edge = max(1.5, 0.05 * radius);
    float inside = 1.0 - smoothstep(radius - edge, radius + 0.3 * edge, dist);
    vec3 tint = vec3(0.94, 0.98, 1.06);
    vec3 house = c0 * look.w * vec3(0.8, 0.88, 1.1);
    float spill = exp(-max(0.0, dist - radius) / (0.35 * radius)) * 0.12;
    vec3 v = look.z > 0.5 ? max(c0, vec3(0.0)) : clamp(c0, 0.0, 1.0);
    vec3 lit = v * 1.8 / (1.0 + 0.8 * v) * tint;
    if (look.z <= 0.5)
        lit = min(lit, vec3(1.0));
    vec3 c = mix(house + c0 * spill * tint, lit, inside);
    vec2 axis = centre - lamp;
    float len = max(1.0, length(axis));
    vec2 dir = axis / len;
    float along = dot(d - lamp, dir) / len;
    float across = abs(dot(d - lamp, vec2(-dir.y, dir.x)));
    float width = mix(0.06 * radius, radius, clamp(along, 0.0, 1.0));
    float cone = along > 0.0 ? (1.0 - smoothstep(0.75 * width, 1.05 * width, across)) * (1.0 - smoothstep(0.6, 0.95, along)) : 0.0;
    float haze = 0.35 + 0.65 * stageSmoke(d - frame.xy, S, t);
    c += tint * 0.85 * cone * haze * 0.4 * (0.4 + 0.6 * min(along, 1.0)) * (1.0 - inside);
    return vec4(c, 1.0);
}

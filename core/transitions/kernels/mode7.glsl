// The picture as the rotating, scaling floor of an old game console: a plane
// tipped back under a sky with hills, tiled with the picture, seen through
// coarse blocks. frame = (x, y, width, height); plane = (tilt, lift, focal
// length, block); motion = (turn, travel, mix, 0).
vec4 mode7(Sampler from, Sampler to, vec4 frame, vec4 plane, vec4 motion)
{
    vec2 d = destCoord();
    float w = frame.z, h = frame.w;
    vec2 c = frame.xy + 0.5 * frame.zw;
    float tilt = plane.x, lift = plane.y, f = plane.z, block = plane.w;
    vec2 q = d;
    if (block > 1.5)
        q = (floor((d - frame.xy) / block) + 0.5) * block + frame.xy;
    vec3 ray = vec3((q.x - c.x) / f, (q.y - c.y) / f, 1.0);
    vec3 n = vec3(0.0, sin(tilt), -cos(tilt));
    vec3 hinge = vec3(0.0, -h / 2.0 - lift, f);
    vec3 up = vec3(0.0, cos(tilt), sin(tilt));
    float facing = dot(n, ray);
    float t = dot(n, hinge) / min(facing, -0.00001);
    vec3 hit = t * ray;
    vec2 uv = vec2(hit.x, dot(hit - hinge, up) - h / 2.0);
    float ct = cos(motion.x), st = sin(motion.x);
    uv = vec2(ct * uv.x - st * uv.y, st * uv.x + ct * uv.y);
    uv.y += h / 2.0 + motion.y;
    vec2 tex = frame.xy + vec2(mod(uv.x + w / 2.0, w), mod(uv.y, h));
    vec3 ground = mix(sampleAt(from, samplerTransform(from, tex)).rgb, sampleAt(to, samplerTransform(to, tex)).rgb,
                      motion.z);

    float horizon = c.y + f * cos(tilt) / max(sin(tilt), 0.0001);
    float above = (q.y - horizon) / h;
    vec3 sky = toLinear(mix(vec3(0.72, 0.86, 1.0), vec3(0.16, 0.32, 0.86), clamp(2.2 * above, 0.0, 1.0)));
    float hill = 0.035 + 0.07 * valueNoise(vec2((q.x - c.x) / (0.11 * h) - 9.0 * motion.x, 3.0))
               + 0.02 * valueNoise(vec2((q.x - c.x) / (0.03 * h) - 30.0 * motion.x, 8.0));
    if (above <= hill)
        sky = toLinear(vec3(0.3, 0.42, 0.6));
    ground = mix(ground, toLinear(vec3(0.72, 0.86, 1.0)), smoothstep(12.0 * f, 60.0 * f, t));
    float shown = (facing <= -0.00001 && t >= 0.0) ? 1.0 : 0.0;
    return vec4(mix(sky, ground, shown), 1.0);
}

// A wall of television monitors, each switching, rolling and snowing on its
// own. states: one pixel per monitor (content, roll, snow, 1); grid =
// (columns, rows, cabinet width, cabinet height); look = (wall shown, seed,
// 1 when the plain picture is the incoming one, 0).
float roundedBoxDistance(vec2 p, vec2 centre, vec2 halfSize, float radius)
{
    vec2 q = abs(p - centre) - (halfSize - radius);
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
}

vec4 videoWall(Sampler from, Sampler to, Sampler states, vec4 frame, vec4 grid, vec4 look)
{
    vec2 d = destCoord();
    vec2 cabinet = grid.zw;
    vec2 q = vec2(d.x - frame.x, frame.y + frame.w - d.y);
    vec2 cell = clamp(floor(q / cabinet), vec2(0.0), grid.xy - 1.0);
    vec2 local = q - cell * cabinet;
    vec4 state = sampleAt(states, samplerTransform(states, vec2(cell.y * grid.x + cell.x + 0.5, 0.5)));
    float content = state.x, roll = state.y, snow = state.z;
    float seed = look.y;

    float t = 0.075 * cabinet.y;
    vec2 origin = vec2(0.9 * t, t);
    vec2 size = cabinet - vec2(1.8 * t, 2.3 * t);
    vec2 uv = (local - origin) / size;
    vec2 c = uv - 0.5;
    float r2 = dot(c, c);
    vec2 bent = c * (1.0 + 0.09 * r2) + 0.5;
    float glass = 1.0 - smoothstep(-0.004, 0.004, roundedBoxDistance(bent, vec2(0.5), vec2(0.5), 0.07));

    vec2 v = vec2(bent.x, fract(bent.y + roll));
    float blank = (v.y >= 0.93 && roll >= 0.0001) ? 1.0 : 0.0;
    vec2 at = (content > 0.5 && content < 1.5) ? v : (cell + v) / grid.xy;
    vec2 point = vec2(frame.x + at.x * frame.z, frame.y + frame.w - at.y * frame.w);
    vec3 fed = content < 0.5 ? sampleGamma(from, point) : sampleGamma(to, point);
    vec3 picture = fed * (1.0 - blank);
    float n = hash12(floor(d / max(1.0, 0.12 * t)) + 13.0 * seed + 91.0 * roll);
    picture = mix(picture, vec3(n), snow);
    vec3 tint = vec3(hash12(cell + seed), hash12(cell + seed + 1.0), hash12(cell + seed + 2.0)) - 0.5;
    picture *= (1.0 + 0.12 * tint) * (0.92 + 0.14 * hash12(cell + seed + 4.0));
    picture *= 0.84 + 0.16 * sin(6.2831853 * v.y * size.y / 3.0);
    picture *= 1.0 - 0.55 * r2;
    picture += 0.05 * smoothstep(0.55, 0.0, length(uv - vec2(0.18, 0.12))) + 0.02;

    float shade = 0.2 - 0.09 * local.y / cabinet.y;
    vec3 bezel = vec3(0.95 * shade, 0.95 * shade, shade);
    float outside = max(roundedBoxDistance(local, origin + 0.5 * size, 0.5 * size, 0.0), 0.0);
    bezel *= 0.55 + 0.45 * smoothstep(0.0, 0.35 * t, outside);
    bezel += 0.05 * (1.0 - smoothstep(0.0, 1.5, abs(local.y - 0.12 * t)));
    float lamp = 1.0 - smoothstep(0.07 * t, 0.12 * t, length(local - vec2(cabinet.x - 1.6 * t, cabinet.y - 0.6 * t)));
    bezel = mix(bezel, vec3(0.3, 1.0, 0.35), lamp);
    float edge = min(min(local.x, cabinet.x - local.x), min(local.y, cabinet.y - local.y));
    bezel *= smoothstep(0.0, max(1.0, 0.12 * t), edge);

    vec3 tube = mix(bezel, picture, glass);
    vec3 plain = look.z > 0.5 ? sampleGamma(to, d) : sampleGamma(from, d);
    return vec4(toLinear(mix(plain, tube, look.x)), 1.0);
}

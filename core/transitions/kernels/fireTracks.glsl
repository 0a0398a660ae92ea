// Two tracks of fire burning on the ground, running in perspective from a
// point on the horizon towards the viewer, with the wet ground lit in front
// of them. ground = (centre x, horizon y, spread, bottom y); span = (far,
// near, flame height at nearness 1, ragged); look = (time, heat, 0, 0).
vec4 fireTracks(vec4 ground, vec4 span, vec4 look)
{
    vec2 d = destCoord();
    float far = span.x, nearEnd = span.y, height = span.z, ragged = span.w;
    float time = look.x, heat = look.y;
    float across = abs(d.x - ground.x);
    float depth = max(ground.y - ground.w, 1.0);
    float n = across / ground.z / depth;
    if (n < far * (1.0 - ragged) || n > nearEnd * (1.0 + ragged)) return vec4(0.0);
    float side = d.x >= ground.x ? 0.0 : 1.0;
    float along = 9.0 / n + 37.0 * side;
    float h = max(height * n, 1.0);
    float spot = 9.0 * log(n) + 23.0 * side;
    float r = 1.0 + 0.4 * (valueNoise(vec2(spot, 3.0)) - 0.5);
    float front = ground.y - n / (1.0 - ragged * r) * depth;
    float back = ground.y - n / (1.0 + ragged) * depth;
    float w = (valueNoise(vec2(0.7 * spot, 7.0)) - 0.5) * h * 0.25;
    front = max(front, ground.y - nearEnd * depth + w);
    back = min(back, ground.y - far * depth + w);
    if (back < front || d.y < front - 0.2 * h || d.y > back + 1.4 * h) return vec4(0.0);
    float u = d.y < back ? 0.0 : (d.y - back) / h;
    float below = min(d.y - front, 0.0) / h;
    float v = (d.y - back) / h;
    float lick = fbm(vec2(0.6 * along, 1.2 * v - 2.6 * time));
    float sway = fbm(vec2(0.3 * along + 0.8 * lick, 0.7 * v - 1.4 * time) + 5.3);
    float tall = valueNoise(vec2(0.25 * along, 1.1 * time));
    float top = (0.45 + 0.65 * tall) * heat * smoothstep(0.0, 0.6, (back - front) / h);
    float f = 1.1 * (1.0 - u / max(top, 0.01)) + 1.4 * (lick - 0.5) + 0.6 * (sway - 0.5);
    float alpha = below < 0.0 ? 0.0 : smoothstep(0.0, 0.22, f);
    vec3 flame = blackbody(heat * (0.55 + 1.1 * f)) * alpha;
    float wet = exp(10.0 * (below < 0.0 ? below : -u)) * (1.0 - alpha) * heat
              * (0.6 + 0.6 * valueNoise(vec2(3.0 * along, 4.0 * time)));
    vec3 lit = vec3(1.0, 0.55, 0.18) * wet * 0.8;
    return vec4(min(flame + lit, vec3(1.0)), alpha + 0.3 * wet * (1.0 - alpha));
}

// The six metal blades of a leaf shutter closing over the picture, brushed,
// bevelled and lit by a lamp, each shadowing the one beneath.
// iris = (opening, rotation, edge curvature, metal brightness);
// frame = (centre x, centre y, scale, lamp angle).
float bladeDepth(vec2 q, float i, vec4 iris, float scale)
{
    float phi = iris.y + i * 1.04719755;
    vec2 n = vec2(cos(phi), sin(phi));
    float t = dot(q, vec2(-n.y, n.x));
    return dot(q, n) - iris.x - iris.z * t * t / scale;
}

vec4 leafShutter(Sampler image, vec4 iris, vec4 frame)
{
    vec2 d = destCoord();
    vec2 q = d - frame.xy;
    float scale = frame.z;
    vec3 picture = sampleAt(image, samplerTransform(image, d)).rgb;
    float nearest = -1e30;
    for (int i = 0; i < 6; ++i) nearest = max(nearest, bladeDepth(q, float(i), iris, scale));
    vec3 c = picture * (1.0 - 0.55 * smoothstep(-0.03 * scale, 0.0, nearest));
    vec3 metal = vec3(0.0);
    float covered = 0.0;
    float all = 1.0;
    for (int i = 0; i < 6; ++i) {
        float fi = float(i);
        float depth = bladeDepth(q, fi, iris, scale);
        all *= smoothstep(-0.7, 0.7, depth);
        float above = bladeDepth(q, mod(fi + 5.0, 6.0), iris, scale);
        float mine = smoothstep(-0.7, 0.7, depth) * (1.0 - smoothstep(-0.7, 0.7, above));
        if (mine <= 0.0) continue;
        float phi = iris.y + fi * 1.04719755;
        vec2 n = vec2(cos(phi), sin(phi));
        float t = dot(q, vec2(-n.y, n.x));
        float brushed = valueNoise(vec2(t / (0.25 * scale), depth / (0.0016 * scale)) + 13.0 * fi);
        float facing = pow(max(0.0, cos(phi - frame.w)), 3.0);
        float along = (t - 0.5 * scale * sin(2.0 * iris.y + fi)) / (0.35 * scale);
        float sheen = exp(-along * along);
        float shade = 0.09 + 0.05 * brushed + 0.28 * facing * sheen + 0.04 * facing;
        float bevel = smoothstep(0.0, 0.004 * scale, depth) * (1.0 - smoothstep(0.004 * scale, 0.009 * scale, depth));
        shade += bevel * (0.18 + 0.5 * facing);
        shade *= 0.6 * smoothstep(0.0, 0.0015 * scale, depth) + 0.4;
        shade *= 1.0 - 0.6 * smoothstep(-0.025 * scale, 0.0, above);
        metal += vec3(0.97, 1.0, 1.04) * shade * mine;
        covered += mine;
    }
    covered = min(1.0, covered);
    metal += vec3(0.1 * all);
    covered = min(1.0, covered + all);
    return vec4(c * (1.0 - covered) + metal * iris.w, 1.0);
}

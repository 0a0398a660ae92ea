// Red velvet stage curtains drawn over the picture, their folds bunching
// away from the leading edge and spreading toward the hem, lit from the
// footlights, with the film thrown onto the fabric.
// edges = (left edge x at the top, right edge x at the top, fold width, trail);
// look = (projection, brightness, seed, 0); frame = (x, y, width, height).
vec4 curtainVelvet(float s, float yN, float across, vec2 d, float fold, float seed, float brightness)
{
    float u = s / fold;
    float phase = u - 0.06 * u * u / (1.0 + 0.1 * u) + 0.9 * valueNoise(vec2(0.3 * u, seed));
    phase += (0.25 + 0.2 * valueNoise(vec2(0.5 * u + 3.0, 1.0))) * (1.0 - yN) * (valueNoise(vec2(0.7 * u, 9.0)) - 0.5);
    float depth = 0.45 + 0.55 * valueNoise(vec2(0.45 * u + 11.0, seed));
    float wave = 0.5 + 0.5 * cos(6.2831853 * phase);
    float slope = sin(6.2831853 * phase) * depth;
    wave = mix(0.6, wave, depth);
    wave = mix(0.8, wave, smoothstep(0.0, 0.3, u));
    float body = (0.25 + 0.75 * pow(wave, 0.75)) * (0.25 + 0.75 * smoothstep(0.0, 0.3, wave));
    float sheen = pow(abs(slope), 2.5) * (0.35 + 0.65 * wave);
    float pile = 0.5 * valueNoise(0.6 * d) + 0.5 * valueNoise(0.17 * d + 7.0);
    float spot = (across - 0.5) / 0.4;
    float lit = (0.4 + 0.75 * exp(-2.2 * yN) + 0.1 * exp(-6.0 * (1.0 - yN))) * (0.75 + 0.35 * exp(-spot * spot));
    vec3 colour = vec3(0.42, 0.028, 0.05) * body + vec3(0.9, 0.35, 0.38) * sheen * 0.5;
    colour *= (0.9 + 0.2 * pile) * lit * brightness;
    colour *= smoothstep(-0.5, 2.0, s);
    return vec4(colour, slope * wave);
}

vec4 cinemaCurtain(Sampler image, vec4 edges, vec4 look, vec4 frame)
{
    vec2 d = destCoord();
    float fold = edges.z;
    float yN = clamp((d.y - frame.y) / frame.w, 0.0, 1.0);
    float trail = edges.w * pow(1.0 - yN, 1.6);
    float sLeft = (edges.x - trail) - d.x;
    float sRight = d.x - (edges.y + trail);
    vec3 picture = sampleAt(image, samplerTransform(image, d)).rgb;
    float gap = min(-sLeft, -sRight);
    vec3 c = picture * (1.0 - 0.45 * exp(-max(gap, 0.0) / (0.5 * fold)));
    float across = (d.x - frame.x) / frame.z;
    for (int k = 0; k < 2; ++k) {
        float s = k == 0 ? sRight : sLeft;
        if (s < -1.0) continue;
        vec4 v = curtainVelvet(s, yN, across, d, fold, look.z, look.y);
        vec3 colour = v.rgb;
        vec3 thrown = sampleAt(image, samplerTransform(image, d + vec2(v.w * fold * 0.12, 0.0))).rgb;
        float facing = 0.25 + 0.75 * min(1.0, colour.r / 0.35);
        vec3 fabric = colour + thrown * vec3(0.5, 0.13, 0.13) * look.x * facing;
        fabric = mix(fabric, thrown * vec3(0.95, 0.6, 0.58) * facing + 0.35 * colour, 0.6 * look.x);
        c = mix(c, fabric, smoothstep(-1.0, 1.0, s));
    }
    return vec4(c, 1.0);
}

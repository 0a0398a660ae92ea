// A picture tube being degaussed: the field wobbles and twists the picture,
// most at the edges, splits red from blue, and swirls blotches of wrong
// colour through it by turning the chroma of the YIQ picture.
// frame = the picture's rectangle; field = (wobble, twist, blotches, time
// in frames); extra = (red–blue separation in pixels, 0, 0, 0).
vec4 degauss(Sampler image, vec4 frame, vec4 field, vec4 extra)
{
    vec2 d = destCoord();
    vec2 middle = frame.xy + 0.5 * frame.zw;
    float radius = max(frame.w * 0.5, 0.0001);
    vec2 c = (d - middle) / radius;
    float r = length(c);
    float time = field.w;
    float swing = sin(2.3 * time + 2.0 * r);
    float turn = field.y * swing * (0.3 + r);
    c = vec2(c.x * cos(turn) - c.y * sin(turn), c.x * sin(turn) + c.y * cos(turn));
    c *= 1.0 + field.x * sin(1.9 * time + 2.0 * atan(c.y, c.x) + 3.0 * r);
    c.x += 0.6 * field.x * sin(7.0 * c.y + 2.9 * time);
    vec2 p = middle + c * radius;
    vec2 apart = (r > 0.0001 ? c / r : vec2(1.0, 0.0)) * extra.x * (0.4 + r);
    vec3 colour = vec3(sampleAt(image, samplerTransform(image, p + apart)).r,
                       sampleAt(image, samplerTransform(image, p)).g,
                       sampleAt(image, samplerTransform(image, p - apart)).b);
    vec3 g = toGamma(colour);
    vec2 uv = (d - middle) / radius;
    float blotch = fbm(1.3 * uv + vec2(0.04 * time, -0.03 * time)) - 0.5;
    float angle = 9.0 * blotch * field.z * (0.5 + r);
    float Y = luma(g);
    float I = dot(g, vec3(0.596, -0.274, -0.322));
    float Q = dot(g, vec3(0.211, -0.523, 0.312));
    vec2 iq = vec2(I * cos(angle) - Q * sin(angle), I * sin(angle) + Q * cos(angle));
    iq += vec2(cos(12.0 * blotch), sin(12.0 * blotch)) * 0.12 * field.z * (0.4 + r);
    g = vec3(Y + 0.956 * iq.x + 0.621 * iq.y, Y - 0.272 * iq.x - 0.647 * iq.y, Y - 1.106 * iq.x + 1.703 * iq.y);
    return vec4(toLinear(g), 1.0);
}

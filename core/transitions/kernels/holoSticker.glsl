// One frame of a holographic sticker being peeled off the picture along a
// straight fold line. Beyond the line the paper has rolled over a cylinder of
// radius r and lies folded back on top, white backing up; the part still
// stuck down is printed on iridescent foil with glitter under a gloss band.
// Shadows fall from the flat sticker and from the lifted flap.
// fold = (peel direction, fold line's position along it, curl radius);
// shadow = (flat shadow's offset, its strength, foil amount);
// sheen = (direction across which the band lies, band centre, band width);
// cycle = size of the foil's colour washes; flakes = size of a glitter cell.

const float stickerPi = 3.14159265;

// A closed loop of six pastels: pink, peach, butter, mint, aqua, lavender.
vec3 pastel(float t)
{
    float k = fract(t) * 6.0;
    vec3 c[7] = vec3[7](vec3(1.0, 0.58, 0.82), vec3(1.0, 0.76, 0.56), vec3(1.0, 0.95, 0.55),
                        vec3(0.6, 0.96, 0.78), vec3(0.5, 0.86, 1.0), vec3(0.72, 0.62, 1.0),
                        vec3(1.0, 0.58, 0.82));
    int i = clamp(int(floor(k)), 0, 5);
    return mix(c[i], c[i + 1], k - float(i));
}

float flake(vec2 c)
{
    return fract(sin(dot(c, vec2(12.9898, 78.233))) * 43758.5453);
}

// The ink printed at sticker point src on foil facing n.
vec3 foil(vec3 ink, vec2 src, vec3 n, float cycle, float cell, float amount)
{
    vec2 q = src / cycle;
    float t = dot(q, vec2(0.7, 0.45)) + 0.18 * sin(4.1 * q.x + 1.5 * sin(3.3 * q.y)) + 0.12 * sin(5.7 * q.y - 2.3 * q.x);
    vec3 colour = pastel(t);
    float streak = 0.5 + 0.5 * sin(3.14159 * dot(q, vec2(-2.6, 4.0)) + 0.8 * sin(3.0 * q.x));
    colour = mix(colour, vec3(1.0), 0.35 * pow(streak, 6.0));
    float luma = dot(ink, vec3(0.3, 0.59, 0.11));
    float through = mix(0.15, 1.0, luma * luma);
    vec3 shine = mix(ink, ink * colour * 1.06, through);
    vec3 h = normalize(normalize(vec3(-0.45, 0.55, 0.7)) + vec3(0.0, 0.0, 1.0));
    vec2 grid = src / cell;
    vec2 id = floor(grid);
    float r1 = flake(id), r2 = flake(id + 17.0), r3 = flake(id + 41.0);
    vec3 facet = normalize(n + (vec3(r1, r2, r3) - 0.5) * 0.7);
    float disc = 1.0 - smoothstep(0.12, 0.42, length(fract(grid) - 0.5));
    float glint = pow(max(dot(facet, h), 0.0), 40.0) * step(0.8, r3) * disc;
    shine += (pastel(r2) * 0.6 + 0.6) * glint * mix(0.4, 1.0, through);
    return mix(ink, shine, amount);
}

// The length of paper from the fold line to the paper lying on top of a
// point at signed distance s from the line; -1 where no paper is on top.
float topArc(float s, float r)
{
    if (s < 0.0) return stickerPi * r - s;
    if (s <= r) return r * (stickerPi - asin(clamp(s / r, -1.0, 1.0)));
    return -1.0;
}

vec4 holoSticker(Sampler sticker, Sampler shade, Sampler under, vec4 fold, vec4 shadow, vec4 sheen, float cycle,
                 float flakes)
{
    vec2 x = destCoord();
    vec2 d = fold.xy;
    float r = max(fold.w, 0.5);
    float s = dot(x, d) - fold.z;
    float washes = max(cycle, 0.0001);
    float cell = max(flakes, 0.0001);
    vec4 c = sampleAt(under, samplerTransform(under, x));

    vec2 caster = x - shadow.xy;
    float stuck = dot(caster, d) - fold.z <= 0.0 ? sampleAt(shade, samplerTransform(shade, caster)).r : 0.0;

    vec2 toLamp = normalize(vec2(1.0, -1.6));
    vec2 across = vec2(-toLamp.y, toLamp.x);
    float flapShadow = 0.0;
    for (int k = 0; k < 6; ++k) {
        float fk = float(k);
        vec2 y = x - toLamp * r * (0.5 + 0.23 * fk) + across * r * 0.5 * (fract(0.618 * fk) - 0.5);
        float sy = dot(y, d) - fold.z;
        float arc = topArc(sy, r);
        if (arc > 0.0) {
            vec2 p = y + (arc - sy) * d;
            flapShadow += sampleAt(sticker, samplerTransform(sticker, p)).a;
        }
    }
    flapShadow /= 6.0;
    c.rgb *= (1.0 - shadow.z * stuck) * (1.0 - 0.45 * flapShadow);

    if (s < 0.0) {
        vec4 front = sampleAt(sticker, samplerTransform(sticker, x));
        if (front.a > 0.0) {
            vec3 shine = foil(front.rgb / front.a, x, vec3(0.0, 0.0, 1.0), washes, cell, shadow.w);
            float band = 0.0;
            if (sheen.w > 0.0) {
                float u = (dot(x, sheen.xy) - sheen.z) / sheen.w;
                band = exp(-u * u);
            }
            shine = shine * (1.0 - 0.45 * flapShadow) + vec3(0.3 * band);
            front = vec4(shine * front.a, front.a);
        }
        c = front + c * (1.0 - front.a);
    } else if (s <= r) {
        float a = asin(clamp(s / r, -1.0, 1.0));
        vec2 src = x + (r * a - s) * d;
        vec4 inner = sampleAt(sticker, samplerTransform(sticker, src));
        if (inner.a > 0.0) {
            vec3 n = vec3(-sin(a) * d.x, -sin(a) * d.y, cos(a));
            vec3 shine = foil(inner.rgb / inner.a, src, n, washes, cell, shadow.w);
            inner = vec4(shine * (0.55 + 0.45 * cos(a)) * inner.a, inner.a);
        }
        c = inner + c * (1.0 - inner.a);
    }

    float arc = topArc(s, r);
    if (arc > 0.0) {
        float a = sampleAt(sticker, samplerTransform(sticker, x + (arc - s) * d)).a;
        float lit = 0.96;
        if (s >= 0.0) {
            float t = cos(asin(clamp(s / r, -1.0, 1.0)));
            float g = (t - 0.8) * 5.0;
            lit = 0.5 + 0.46 * t + 0.12 * exp(-g * g);
        }
        vec3 back = vec3(0.95, 0.95, 0.93) * lit;
        c = vec4(back * a, a) + c * (1.0 - a);
    }
    return c;
}

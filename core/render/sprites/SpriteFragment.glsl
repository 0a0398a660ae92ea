// The sprite's colour: the plain path (clip window, blur, motion streak,
// shine band, dimming) or one of the painted looks, chosen by glint.x.
//
// The software renderer runs every branch that any fragment could take, so
// a draw's program is compiled with only the parts its records use: each
// SPRITE_ switch is 1 or 0, and the program with all of them 1 draws every
// record.

in vec2 uv;
in vec2 place;
flat in vec4 cell;
flat in vec2 streak;
flat in float blur;
flat in float clipBottom;
flat in float clipTop;
flat in vec3 glint;
flat in float opacity;
flat in float dim;

out vec4 result;

vec4 A(vec2 p) { return texture(atlas, p); }
vec4 A(vec2 p, float level) { return textureLod(atlas, p, level); }

bool insideCell(vec2 p) { return p.x >= cell.x && p.x <= cell.z && p.y >= cell.y && p.y <= cell.w; }

#if SPRITE_PAINTED
vec4 liquidFill(vec4 fill, vec2 at, float surface, float s, vec2 slosh)
{
    float wave = sin(at.x / s * 3.4 + slosh.y) + 0.45 * sin(at.x / s * 7.3 - 1.4 * slosh.y);
    float below = surface + slosh.x * wave - at.y;
    float full = clamp(below + 0.5, 0.0, 1.0);
    float skin = full * (1.0 - ease(0.0, 0.035 * s, below));
    vec4 c = fill * (0.13 + 0.87 * full);
    c.rgb = mix(c.rgb, vec3(c.a), 0.4 * skin);
    return c;
}

vec4 breath(vec4 sharp, vec4 soft, vec2 at, float s, float p)
{
    float grain = paperFibre(at / max(1.0, 2.5 * s));
    float beads = ease(0.62, 0.72, paperFibre(at / max(1.0, 0.7 * s)));
    float mist = ease(0.0, 0.42, p + 0.2 * (grain - 0.5));
    float clearing = ease(0.5, 0.97, p + 0.3 * (grain - 0.5) * (1.0 - p));
    vec4 fog = clamp(1.5 * soft, 0.0, 1.0) * (0.42 + 0.2 * beads);
    return mix(fog * mist, sharp, clearing);
}

vec4 spray(vec4 fill, vec2 at, float s, float p)
{
    float c = max(1.0, 0.012 * s);
    float fine = fibreLattice(floor(at / c));
    float coarse = fibreLattice(floor(at / (2.6 * c)) + 9.0);
    float speck = clamp((1.3 * p - min(fine, 1.2 * coarse + 0.1)) * 18.0, 0.0, 1.0);
    return fill * mix(speck, 1.0, ease(0.7, 1.0, p));
}

vec4 watercolour(vec4 fill, float field, vec2 at, float s, float p)
{
    vec2 a = at / max(1.0, s);
    float blotch = 0.6 * fibreNoise(3.1 * a) + 0.4 * fibreNoise(7.3 * a + 4.2);
    float front = 1.5 * p - (0.8 * field + 0.3 * blotch);
    float reached = ease(0.0, 0.22, front);
    float pooled = 0.2 * ease(0.1, 0.0, abs(front - 0.1));
    float density = mix(0.32 + 0.5 * blotch + pooled, 1.0, ease(0.55, 1.0, p));
    return fill * reached * clamp(density, 0.0, 1.0);
}

vec4 fuseBurn(float front)
{
    vec4 fill = A(uv);
    float ahead = A(uv + streak, 0.0).r - front;
    if (ahead <= 0.0 || fill.a < 0.004) return vec4(0.0);
    float charred = ease(0.24, 0.05, ahead);
    float hot = ease(0.08, 0.0, ahead);
    vec3 colour = fill.rgb * (1.0 - 0.86 * charred) + vec3(2.6, 1.0, 0.22) * hot * hot * fill.a;
    float edge = clamp(ahead / 0.008, 0.0, 1.0);
    return vec4(colour, fill.a) * edge;
}

vec4 inkBleed(float s, float p)
{
    float wet = 1.0 - ease(0.7, 1.0, p);
    float field = A(uv + streak, 0.0).g;
    float fibre = paperFibre(place / max(1.0, s));
    float front = 1.45 * p - (0.85 * field + 0.3 * fibre);
    float reached = ease(0.0, 0.05, front);
    float line = reached * (1.0 - ease(0.05, 0.16, front));
    float density = max(mix(0.5, 1.0, ease(0.45, 1.0, p)), line);
    vec4 ink = A(uv) * reached * density;
    vec4 creep = clamp(1.6 * A(uv, 2.5), 0.0, 1.0) * reached * wet * 0.4;
    return max(ink, creep);
}

vec4 penTrace(float drawn)
{
    vec4 trace = A(uv);
    if (trace.a < 0.004 && glint.z == 0.0) return vec4(0.0);
    float along = trace.r / max(trace.a, 0.004);
    float on = clamp((drawn - along) * 60.0 + 0.5, 0.0, 1.0);
    vec3 pen = vec3(streak, blur);
    if (glint.z == 0.0) return vec4(pen, 1.0) * trace.a * on;
    float hot = clamp(1.0 - (drawn - along) / 0.14, 0.0, 1.0);
    pen = mix(pen, vec3(2.4, 1.15, 0.5), hot * hot);
    vec4 near = A(uv, 2.5);
    float point = near.a > 0.004 ? clamp(1.0 - abs(drawn - near.r / near.a) / 0.05, 0.0, 1.0) : 0.0;
    float glow = clamp(5.0 * near.a, 0.0, 1.0) * point * point * 0.8;
    if (drawn < 0.005 || drawn > 0.995) glow = 0.0;
    return vec4(pen, 1.0) * trace.a * on + vec4(1.3, 0.62, 0.22, 1.0) * glow * (1.0 - trace.a * on);
}

#endif

vec4 plain()
{
    float e = max(fwidth(uv.y), 0.000001);
    float shown = clamp((clipBottom - uv.y) / e, 0.0, 1.0) * clamp((uv.y - clipTop) / e, 0.0, 1.0);
    if (shown <= 0.0) return vec4(0.0);
    vec4 sum;
    float weight;
#if SPRITE_BLUR
    if (blur > 0.0) {
        // Two rings and the middle, read from a level about as coarse as
        // their spacing; taps outside the sprite's cell still count.
        float level = clamp(log2(blur * float(textureSize(atlas, 0).x)) - 0.5, 0.0, 3.0);
        sum = A(uv, level);
        for (int i = 0; i < 12; ++i) {
            float r = (i % 2 == 0) ? blur : blur * 0.55;
            float a = float(i) * 0.5236;
            vec2 tap = uv + r * vec2(cos(a), sin(a));
            if (insideCell(tap)) sum += A(tap, level);
        }
        weight = 13.0;
    } else
#endif
#if SPRITE_STREAK
    if (streak != vec2(0.0)) {
        sum = vec4(0.0);
        for (int i = 0; i < 18; ++i) {
            vec2 tap = uv + streak * float(i) / 17.0;
            if (insideCell(tap)) sum += A(tap);
        }
        weight = 18.0;
    } else
#endif
    {
        sum = A(uv);
        weight = 1.0;
    }
    vec4 colour = sum / weight;
#if SPRITE_SHINE
    if (glint.x > 0.0) {
        // A slanted band of white, kept to the letter by its alpha; outside
        // the band the letter dims while the sweep passes.
        float d = (place.x + 0.35 * place.y - glint.y) / glint.z;
        float band = exp(-2.5 * d * d);
        colour.rgb *= 1.0 - 0.38 * glint.x * (1.0 - band);
        colour.rgb = mix(colour.rgb, vec3(colour.a), sqrt(glint.x) * band);
    }
#endif
    colour.rgb *= 1.0 - dim;
    return colour * opacity * shown;
}

void main()
{
#if SPRITE_PAINTED
    float mode = glint.x;
    float p = glint.y;
    float s = glint.z;
    if (mode == -7.0) result = watercolour(A(uv), A(uv + streak, 0.0).g, place, s, p) * opacity;
    else if (mode == -8.0) result = spray(A(uv), place, s, p) * opacity;
    else if (mode == -5.0) result = liquidFill(A(uv), place, glint.y, s, streak) * opacity;
    else if (mode == -6.0) result = breath(A(uv), A(uv, 3.0), place, s, p) * opacity;
    else if (mode == -3.0) result = fuseBurn(glint.y) * opacity;
    else if (mode == -4.0) result = inkBleed(s, p) * opacity;
    else if (mode == -1.0) result = penTrace(glint.y) * opacity;
    else result = plain();
#else
    result = plain();
#endif
}

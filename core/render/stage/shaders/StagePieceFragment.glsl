// pieceFragment: the shading of every material. Needs StageShadow.glsl.
// With SHAPE defined, for extruded shapes (glass, card), which are never
// leaves: without the leaf's discard the depth test may run before the
// shading, so the hidden back caps and rims cost nothing.

#ifdef SHAPE
layout(early_fragment_tests) in;
#endif

// With ONLY_MATERIAL defined, every piece of the draw has that material: the
// software renderer pays for every branch of a shader, taken or not, so a
// draw of one material runs a program that holds only its own.

layout(binding = 0) uniform sampler2D firstPicture;
layout(binding = 1) uniform sampler2D secondPicture;

in PieceOut {
    vec3 normal;
    vec3 world;
    vec2 face;
    float side;
    float material;
    vec2 pictures;
    vec3 print;
    float dye;
    vec4 dyeFrom;
    float outline;
    float colour;
} v;

out vec4 result;

// The picture chosen by index p (the second when p > 0.5) at uv, encoded.
vec3 picture(float p, vec2 uv)
{
    vec4 c = p > 0.5 ? texture(secondPicture, uv) : texture(firstPicture, uv);
    if (coding.x > 0.5) {
        vec3 rgb = c.a > 0.0 ? c.rgb / c.a : vec3(0.0);
        rgb = vec3(stage_linearToSrgb(rgb.r), stage_linearToSrgb(rgb.g), stage_linearToSrgb(rgb.b));
        c.rgb = rgb * c.a;
    }
    return c.rgb;
}

void main()
{
    vec3 L = light.xyz;
    vec3 n = normalize(v.normal);
    vec2 f = v.face;
    float edge = min(min(f.x, 1.0 - f.x), min(f.y, 1.0 - f.y));
    float line = 1.0 - smoothstep(0.015, 0.05, edge);
    vec3 toEye = normalize(eye.xyz - v.world);
    vec3 h = normalize(L + toEye);
    float diffuse = max(0.0, dot(n, L));
    float facing = clamp(dot(n, toEye), 0.0, 1.0);
    float pictureIndex = v.side < 0.5 ? v.pictures.x : v.side < 1.5 ? v.pictures.y : -1.0;
    bool hasPicture = pictureIndex >= 0.0;
#ifdef ONLY_MATERIAL
    const int material = ONLY_MATERIAL;
#else
    int material = int(round(v.material));
#endif
    vec2 uv = v.print.xy / v.print.z;

    if (material == 5) { // confetti
        const vec3 palette[7] = vec3[7](vec3(0.95, 0.2, 0.3), vec3(1.0, 0.75, 0.1), vec3(0.2, 0.75, 0.35),
                                        vec3(0.2, 0.5, 1.0), vec3(0.85, 0.35, 0.9), vec3(1.0, 0.5, 0.15),
                                        vec3(0.97, 0.98, 1.0));
        int k = clamp(int(round(v.colour)), 0, 6);
        vec3 m = dot(n, toEye) < 0.0 ? -n : n;
        float lambert = max(0.0, dot(m, L));
        vec3 c = k == 6 ? palette[6] * (0.75 + 0.3 * lambert)
                        : palette[k] * (0.45 + 0.6 * lambert) + vec3(0.9 * pow(max(0.0, dot(m, h)), 24.0));
        result = vec4(c, 1.0);
        return;
    }

#ifndef SHAPE
    if (material == 6) { // leaf
        if (v.side > 1.5) discard;
        int code = int(round(v.colour));
        int shape = code / 16;
        float tint = float(code - shape * 16) / 15.0;
        vec2 p = 2.0 * f - 1.0;
        float x = abs(p.x), y = p.y;
        float vein = 0.0;
        float inside;
        if (shape == 0) {
            float w = 0.95 * sqrt(max(0.0, 1.0 - y * y)) * (0.45 + 0.55 * smoothstep(-1.0, 0.3, y));
            inside = max(x - w, 0.28 - length(vec2(x, y - 1.08)));
        } else if (shape == 1) {
            vec2 q = vec2(p.x, p.y + 0.15);
            float a = atan(q.x, q.y);
            float lobes = pow(0.5 + 0.5 * cos(5.0 * a), 1.5) * mix(0.5, 1.0, 0.5 + 0.5 * cos(a));
            float r = 0.52 + 0.4 * lobes + 0.03 * cos(35.0 * a);
            inside = length(q) - r;
            float spoke = abs(fract(5.0 * a / 6.2832 + 0.5) - 0.5) * 6.2832 / 5.0 * length(q);
            vein = length(q) <= 0.85 * r ? 1.0 - smoothstep(0.01, 0.025, spoke) : 0.0;
            inside = min(inside, max(max(x - 0.035, y + 0.15), -0.98 - y));
        } else {
            float t = (y - 0.12) / 0.88;
            float w = 0.95 * max(0.0, 1.0 - t * t) * (1.0 - 0.25 * t) * (1.0 + 0.04 * sin(40.0 * t));
            inside = x - w;
            vein = x <= 0.85 * w ? max(1.0 - smoothstep(0.015, 0.03, x),
                                       1.0 - smoothstep(0.03, 0.06, abs(fract(4.0 * t - 2.5 * x) - 0.5)))
                                 : 0.0;
            inside = min(inside, max(max(x - 0.03, y + 0.76), -0.98 - y));
        }
        float alpha = clamp(0.5 - inside / max(fwidth(inside), 0.0001), 0.0, 1.0);
        if (alpha <= 0.0) discard;
        vec3 m = dot(n, toEye) < 0.0 ? -n : n;
        float lambert = max(0.0, dot(m, L));
        vec3 c;
        if (shape == 0) {
            c = mix(vec3(1.0, 0.9, 0.93), vec3(0.97, 0.65, 0.77), tint);
            c = mix(c, vec3(0.88, 0.36, 0.55), 0.6 * smoothstep(-0.2, -1.0, y));
            c = c * (0.72 + 0.32 * lambert) + vec3(0.08 * max(0.0, dot(-m, L)));
        } else {
            const vec3 ramp[5] = vec3[5](vec3(0.5, 0.62, 0.15), vec3(0.95, 0.75, 0.15), vec3(0.95, 0.45, 0.08),
                                         vec3(0.75, 0.15, 0.06), vec3(0.48, 0.28, 0.12));
            float k = 4.0 * tint;
            int i = min(int(floor(k)), 3);
            c = mix(ramp[i], ramp[i + 1], k - float(i));
            c *= 0.88 + 0.12 * sin(7.0 * p.x + 20.0 * tint) * sin(5.0 * p.y + 9.0 * tint);
            c = mix(c, 1.2 * c + 0.04, 0.6 * vein);
            if (v.side > 0.5) {
                float grey = dot(c, vec3(0.33));
                c = mix(c, vec3(grey), 0.3) * 0.85 + 0.06;
            }
            c = c * (0.6 + 0.5 * lambert) + vec3(0.06 * pow(max(0.0, dot(m, h)), 16.0));
        }
        result = vec4(c, alpha);
        return;
    }
#endif

    if (material == 4 && hasPicture) { // neon with a picture: unlit
        result = vec4(picture(pictureIndex, uv), 1.0);
        return;
    }
    if (material == 4 && v.side < 0.5) { // neon front without one: dark glass, lit edges
        result = vec4(mix(vec3(0.01, 0.025, 0.06), vec3(0.5, 0.85, 1.0), 0.8 * line), 1.0);
        return;
    }
    if (material == 0 || material == 4) { // glowing, and the other sides of neon
        vec3 c;
        if (hasPicture) {
            c = picture(pictureIndex, uv) * (mix(0.3, 1.0, facing * facing) + 0.25 * diffuse * (1.0 - facing));
            c = mix(c, vec3(0.6, 0.92, 1.0), line * params.z);
        } else {
            c = vec3(0.02, 0.38, 0.95) * (0.35 + 0.65 * diffuse) + vec3(0.05, 0.1, 0.2) * (1.0 - 2.0 * edge);
            c = mix(c, vec3(0.7, 0.95, 1.0), line);
        }
        result = vec4(c, 1.0);
        return;
    }

    float shade = lit(v.world, n);

    if (material == 2) { // glass: takes no shadow
        float nh = max(0.0, dot(n, h));
        float glint = pow(nh, 400.0) + 0.25 * pow(nh, 20.0);
        vec3 r = reflect(-toEye, n);
        vec3 sky = mix(vec3(0.55, 0.6, 0.65), vec3(0.92, 0.95, 1.0), clamp(0.5 * r.y + 0.5, 0.0, 1.0));
        float glance = 0.04 + 0.6 * pow(1.0 - facing, 4.0);
        vec3 c;
        if (hasPicture) {
            c = picture(pictureIndex, uv);
            float w = max(fwidth(f.x), 0.0001);
            float catching = 0.35 + 0.65 * smoothstep(-0.3, 1.0, sin(2.3 * v.world.x + 1.7 * v.world.y)
                                                                      * sin(0.9 * v.world.x - 3.1 * v.world.y));
            float crack = v.outline * catching * (1.0 - smoothstep(0.3 * w, 1.1 * w, f.x));
            float halo = v.outline * (1.0 - smoothstep(0.0, 0.06, f.x));
            c *= 1.0 - 0.2 * halo;
            c = mix(c, vec3(0.92, 0.98, 0.96), 0.9 * crack);
        } else {
            c = vec3(0.3, 0.55, 0.45) * (0.45 + 0.7 * diffuse);
        }
        result = vec4(mix(c, sky, glance) + vec3(glint), 1.0);
        return;
    }

    if (material == 3) { // card
        vec3 c;
        if (hasPicture)
            c = picture(pictureIndex, uv) * (0.82 + 0.25 * diffuse) * mix(0.55, 1.0, shade)
                + vec3(0.12 * pow(max(0.0, dot(n, h)), 40.0) * shade);
        else if (v.side < 1.5)
            c = vec3(0.55, 0.58, 0.63) * (0.4 + 0.7 * diffuse * shade);
        else {
            float fibre = 0.9 + 0.1 * sin(90.0 * f.x) * sin(37.0 * f.x + 1.3);
            c = vec3(0.62, 0.6, 0.56) * fibre * (0.4 + 0.65 * diffuse * shade);
        }
        result = vec4(c, 1.0);
        return;
    }

    // Resin, and any other value.
    vec3 c;
    if (hasPicture) {
        c = picture(pictureIndex, uv) * (0.85 + 0.3 * diffuse) * mix(0.6, 1.0, shade)
            + vec3(0.08 * pow(max(0.0, dot(n, h)), 30.0) * shade);
    } else {
        if (v.dye >= 0.0)
            c = mix(picture(v.pictures.x, v.dyeFrom.xy), picture(v.pictures.y, v.dyeFrom.zw), v.dye)
                * (0.8 + 0.2 * diffuse) * mix(0.6, 1.0, shade);
        else
            c = vec3(0.86, 0.83, 0.76) * (0.3 + 0.75 * diffuse * shade);
        c *= mix(0.75, 1.0, smoothstep(0.0, 0.12, edge));
        c += vec3(0.35 * pow(max(0.0, dot(n, h)), 50.0) * shade);
    }
    result = vec4(c, 1.0);
}

float halftoneDot(vec2 p, vec2 centre, float width, float angle, float ink, float sharpness)
{
    float c = cos(angle), s = sin(angle);
    vec2 q = mat2(c, -s, s, c) * (p - centre) / width;
    vec2 f = fract(q) - 0.5;
    // A dot whose area is the ink's share of the cell.
    float r = sqrt(clamp(ink, 0.0, 1.0) / 3.14159265);
    float soft = mix(0.5, 0.02, clamp(sharpness, 0.0, 1.0));
    return 1.0 - smoothstep(r - soft * 0.5, r + soft * 0.5, length(f));
}

// Four screens (cyan 15°, magenta 75°, yellow 0°, black 45°, all turned by
// the angle) printed on white. params = (width, angle, sharpness, 0),
// removal = (grey component replacement, under-colour removal).
vec4 cmykHalftone(Sampler image, vec2 centre, vec4 params, vec2 removal)
{
    vec2 p = destCoord();
    vec4 u = filterUnpremultiply(sampleAt(image, p));
    vec3 e = clamp(filterEncodeSRGB(u.rgb), 0.0, 1.0);
    vec3 cmy = 1.0 - e;
    float k = min(cmy.r, min(cmy.g, cmy.b)) * removal.x;
    cmy = clamp(cmy - k * removal.y, 0.0, 1.0);
    float width = params.x, angle = params.y, sharpness = params.z;
    float cyan = halftoneDot(p, centre, width, angle + 0.2617994, cmy.r, sharpness);
    float magenta = halftoneDot(p, centre, width, angle + 1.3089969, cmy.g, sharpness);
    float yellow = halftoneDot(p, centre, width, angle, cmy.b, sharpness);
    float black = halftoneDot(p, centre, width, angle + 0.7853982, k, sharpness);
    vec3 paper = vec3(1.0 - cyan, 1.0 - magenta, 1.0 - yellow) * (1.0 - black);
    return filterPremultiply(vec4(filterDecodeSRGB(paper), u.a));
}

// A picture shown on a cathode-ray tube: barrel-curved glass with rounded
// corners, a raster that can shrink to a line or a dot, Gaussian scan-line
// beams that widen with brightness, and the shadow mask's phosphor triads.
// frame = (x, y, w, h); shape = (curve, lines, mask, corner);
// sweep = (sweep x, sweep y, brightness, scan).
float tubeBeamWidth(float c) { return mix(0.22, 0.46, toGamma(vec3(c)).x); }

vec3 tubeBeam(vec3 col, float delta)
{
    vec3 width = vec3(tubeBeamWidth(col.r), tubeBeamWidth(col.g), tubeBeamWidth(col.b));
    return col * exp(-0.5 * delta * delta / (width * width));
}

vec4 pictureTube(Sampler image, vec4 frame, vec4 shape, vec4 sweep)
{
    vec2 d = destCoord();
    float w = frame.z;
    float h = frame.w;
    float aspect = w / h;
    vec2 c = (d - frame.xy - vec2(w, h) / 2.0) / (h / 2.0);
    vec2 bent = c * (1.0 + shape.x * dot(c, c) / (aspect * aspect + 1.0));
    float px = 2.0 / h;

    float radius = max(shape.w, px);
    vec2 q = abs(bent) - vec2(aspect - radius, 1.0 - radius);
    float edge = length(max(q, vec2(0.0))) + min(max(q.x, q.y), 0.0) - radius;
    float glass = 1.0 - smoothstep(-1.5 * px, 1.5 * px, edge);

    vec2 src = bent / sweep.xy;
    float lit = (1.0 - smoothstep(aspect - px, aspect + px, abs(src.x)))
        * (1.0 - smoothstep(1.0 - px / sweep.y, 1.0 + px / sweep.y, abs(src.y)));

    float lines = shape.y;
    float fromTop = (1.0 - src.y) * 0.5 * lines;
    float centre = floor(fromTop) + 0.5;
    float t = fromTop - centre;
    float neighbour = t < 0.0 ? centre - 1.0 : centre + 1.0;
    float x = frame.x + (src.x / aspect * 0.5 + 0.5) * w;
    vec3 here = sampleAt(image, samplerTransform(image, vec2(x, frame.y + h * (1.0 - centre / lines)))).rgb;
    vec3 next = sampleAt(image, samplerTransform(image, vec2(x, frame.y + h * (1.0 - neighbour / lines)))).rgb;
    vec3 unlined = sampleAt(image, samplerTransform(image, vec2(x, frame.y + h * (1.0 - fromTop / lines)))).rgb;
    vec3 scanned = 1.3 * (tubeBeam(here, t) + tubeBeam(next, 1.0 - abs(t)));
    vec3 colour = mix(unlined, scanned, sweep.w);

    float pitch = max(3.0, 3.0 * floor(h / 360.0));
    vec3 triad = 0.5 + 0.5 * cos(6.2831853 * (d.x / pitch - vec3(0.0, 1.0, 2.0) / 3.0));
    colour *= mix(vec3(1.0), 2.0 * triad, shape.z);

    return vec4(colour * sweep.z * lit * glass, 1.0);
}

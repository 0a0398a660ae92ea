// The pictures as frames of a film strip rolling through a projector gate:
// strip frames below the switch index show the outgoing picture, the rest
// the incoming one, separated by dark frame lines when the pitch exceeds the
// picture's height; nine taps along the strip blur it by its speed.
// frame = the picture's rectangle; strip = (scroll in pixels, pitch in
// pixels, first strip frame of the incoming picture, blur length in pixels).
vec4 filmStrip(Sampler from, Sampler to, vec4 frame, vec4 strip)
{
    vec2 d = destCoord();
    float h = frame.w;
    float soft = max(1.0, 0.006 * h);
    float fromTop = frame.y + h - d.y;
    vec3 sum = vec3(0.0);
    for (int i = 0; i < 9; ++i) {
        float pos = fromTop + strip.x + (float(i) / 8.0 - 0.5) * strip.w;
        float n = floor(pos / max(strip.y, 0.0001));
        float within = pos - n * strip.y;
        float shown = smoothstep(0.0, soft, within) * (1.0 - smoothstep(h - soft, h, within));
        vec2 p = vec2(d.x, frame.y + h - within);
        vec3 c = n < strip.z ? sampleAt(from, samplerTransform(from, p)).rgb : sampleAt(to, samplerTransform(to, p)).rgb;
        sum += c * shown;
    }
    return vec4(sum / 9.0, 1.0);
}

// Vertical stripes `width` wide, the first colour from the centre's x to
// x + width, the second beyond it, repeating. Sharpness 1 gives a hard edge
// (antialiased over a pixel); lower values widen the blend towards a wave.
vec4 stripesGenerator(vec2 centre, vec4 color0, vec4 color1, float width, float sharpness)
{
    float phase = (destCoord().x - centre.x) / width;
    // Distance in pixels to the nearest edge, signed: inside the first colour positive.
    float f = fract(phase);
    float toEdge = min(f, 1.0 - f) * width;
    float inFirst = mod(floor(phase), 2.0) < 0.5 ? 1.0 : -1.0;
    float blend = max(0.5, (1.0 - clamp(sharpness, 0.0, 1.0)) * width);
    float t = 0.5 + 0.5 * clamp(inFirst * toEdge / blend, -1.0, 1.0);
    return mix(color1, color0, t);
}

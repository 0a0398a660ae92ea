// Inside the radius the picture turns about the centre, by the angle at the
// middle and by less further out (quadratically to nothing at the radius).
vec4 twirlDistortion(Sampler image, vec2 centre, float radius, float angle)
{
    vec2 p = destCoord();
    vec2 v = p - centre;
    float d = length(v);
    if (d >= radius || radius <= 0.0)
        return filterRead(image, p);
    float t = 1.0 - d / radius;
    float turn = angle * t * t;
    float c = cos(turn), s = sin(turn);
    return filterRead(image, centre + vec2(c * v.x - s * v.y, s * v.x + c * v.y));
}

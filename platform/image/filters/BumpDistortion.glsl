// Inside the radius the picture is magnified towards the centre (scale
// above 0) or shrunk (below 0), smoothly back to itself at the radius.
vec4 bumpDistortion(Sampler image, vec2 centre, float radius, float scale)
{
    vec2 p = destCoord();
    vec2 v = p - centre;
    float d = length(v);
    if (d >= radius || radius <= 0.0)
        return filterRead(image, p);
    float t = 1.0 - (d * d) / (radius * radius);
    return filterRead(image, centre + v * (1.0 - scale * t * t));
}

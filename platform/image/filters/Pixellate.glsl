// Square cells of `scale` pixels, one centred on `centre`; each takes the
// mean of nine reads spread over its middle.
vec4 pixellate(Sampler image, vec2 centre, float scale)
{
    vec2 cell = floor((destCoord() - centre) / scale + 0.5);
    vec2 middle = centre + cell * scale;
    vec4 sum = vec4(0.0);
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            sum += filterRead(image, middle + vec2(x, y) * (scale / 3.0));
    return sum / 9.0;
}

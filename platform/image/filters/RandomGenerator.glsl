// Four independent uniform numbers per pixel, fixed by the pixel's position.
vec4 randomGenerator()
{
    vec2 cell = floor(destCoord());
    return vec4(filterCellHash(cell, 11.0), filterCellHash(cell, 23.0), filterCellHash(cell, 37.0),
                filterCellHash(cell, 51.0));
}

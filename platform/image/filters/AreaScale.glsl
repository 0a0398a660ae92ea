vec4 areaScale(Sample total, float inverseCount)
{
    return total * inverseCount;
}

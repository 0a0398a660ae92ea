// Helpers shared by the built-in filters' programs.

vec4 filterUnpremultiply(vec4 c)
{
    return c.a > 0.0 ? vec4(c.rgb / c.a, c.a) : vec4(0.0, 0.0, 0.0, c.a);
}

vec4 filterPremultiply(vec4 c)
{
    return vec4(c.rgb * c.a, c.a);
}

// The sRGB curve, odd about 0 so that extended values keep their sign.
float filterEncode1(float v)
{
    float a = abs(v);
    float e = a <= 0.0031308 ? a * 12.92 : 1.055 * pow(a, 1.0 / 2.4) - 0.055;
    return v < 0.0 ? -e : e;
}

float filterDecode1(float v)
{
    float a = abs(v);
    float l = a <= 0.04045 ? a / 12.92 : pow((a + 0.055) / 1.055, 2.4);
    return v < 0.0 ? -l : l;
}

vec3 filterEncodeSRGB(vec3 c)
{
    return vec3(filterEncode1(c.r), filterEncode1(c.g), filterEncode1(c.b));
}

vec3 filterDecodeSRGB(vec3 c)
{
    return vec3(filterDecode1(c.r), filterDecode1(c.g), filterDecode1(c.b));
}

float filterLuminance(vec3 c)
{
    return dot(c, vec3(0.2125, 0.7154, 0.0721));
}

// A fixed pseudo-random number in 0...1 for a whole-numbered cell.
float filterCellHash(vec2 cell, float salt)
{
    uvec2 q = uvec2(ivec2(cell) + ivec2(65536)) * uvec2(1597334673u, 3812015801u);
    uint n = (q.x ^ q.y ^ uint(salt * 7919.0)) * 1597334673u;
    n ^= n >> 16;
    n *= 2246822519u;
    n ^= n >> 13;
    return float(n) * (1.0 / 4294967295.0);
}

// The image of sampler s at p, transparent outside the image's extent `box`
// (samplerExtent). Away from the edge one bilinear read; within a pixel of
// it, the four neighbouring pixels by hand, each only if it lies inside the
// extent, so that nothing beyond the extent ever blends in. A plain read
// already gives transparent past the extent; this also keeps the pixels just
// past a crop's edge out of reads made within half a pixel inside it, at the
// price of a branch per read (about twice the cost of a blur's taps on the
// software renderer), so the blurs read plainly.
vec4 filterReadIn(Sampler s, vec4 box, vec2 p)
{
    vec2 lo = box.xy + 0.5, hi = box.xy + box.zw - 0.5;
    if (p.x >= lo.x && p.y >= lo.y && p.x <= hi.x && p.y <= hi.y)
        return sampleAt(s, p);
    vec2 t = p - 0.5;
    vec2 base = floor(t);
    vec2 f = t - base;
    vec4 sum = vec4(0.0);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            vec2 c = base + vec2(float(i), float(j)) + 0.5;
            if (c.x < box.x || c.y < box.y || c.x > box.x + box.z || c.y > box.y + box.w)
                continue;
            float w = (i == 0 ? 1.0 - f.x : f.x) * (j == 0 ? 1.0 - f.y : f.y);
            if (w > 0.0)
                sum += w * sampleAt(s, c);
        }
    return sum;
}

vec4 filterRead(Sampler s, vec2 p)
{
    return filterReadIn(s, samplerExtent(s), p);
}

// Helpers shared by the built-in filters' programs.

vec4 filterUnpremultiply(vec4 c)
{
    return c.a > 0.0 ? vec4(c.rgb / c.a, c.a) : vec4(0.0, 0.0, 0.0, c.a);
}

vec4 filterPremultiply(vec4 c)
{
    return vec4(c.rgb * c.a, c.a);
}

// The sRGB curve, odd about 0 so that extended values keep their sign (the
// kernels' shared one, which every filter program is compiled after).
float filterEncode1(float v)
{
    return rm_linearToSrgb(v);
}

float filterDecode1(float v)
{
    return rm_srgbToLinear(v);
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
// (samplerExtent): a bilinear read of the four neighbouring pixels, each
// counted only if its centre lies inside the extent, so that nothing beyond
// the extent ever blends in (a plain read already gives transparent past the
// extent; this also keeps the pixels just past a crop's edge out of reads
// made within half a pixel inside it). The box is a rectangle, so which
// columns and which rows count are separate: the kept weights of each axis
// are those of one bilinear read at a moved point, scaled by their sum. One
// read, no branch: the software renderer runs both sides of a branch that
// its pixels take apart, and four reads by hand beside a plain one cost it
// five. Away from the edge the point is p itself.
vec4 filterReadIn(Sampler s, vec4 box, vec2 p)
{
    vec2 c0 = floor(p - 0.5) + 0.5, c1 = c0 + 1.0;
    vec2 f = p - c0;
    vec2 hi = box.xy + box.zw;
    vec2 w0 = step(box.xy, c0) * step(c0, hi) * (1.0 - f);
    vec2 w1 = step(box.xy, c1) * step(c1, hi) * f;
    vec2 sum = w0 + w1;
    vec2 q = c0 + w1 / max(sum, vec2(1e-6));
    return (sum.x * sum.y) * sampleAt(s, q);
}

vec4 filterRead(Sampler s, vec2 p)
{
    return filterReadIn(s, samplerExtent(s), p);
}

// A frame that is only two clip pictures mixed (a cross dissolve, a fade
// through a colour), drawn straight into one plane of a 4:2:0 output buffer:
// the two source frames are decoded, mixed in the working space, encoded and
// turned into codes in one pass, with no picture of the frame in between.
//
// The picture drawn is the plane's bytes seen as RGBA8 texels, several
// samples to a texel:
//   mixLumaSDR    8-bit Y′, four samples side by side (x = 4i … 4i + 3)
//   mixChromaSDR  8-bit Cb, Cr pairs, two side by side
//   mixLumaHLG    10-bit Y′, two samples, each the two bytes of a
//                 little-endian 16-bit sample with the code in its high bits
//   mixChromaHLG  10-bit Cb, Cr, one pair, likewise
// Each texel's row is the plane's row, so the luma texel at (i, y) holds the
// pixels of row y, and the chroma texel at (i, j) the 2 × 2 blocks of rows
// 2j and 2j + 1 (y up, as the working space counts them).
//
// The codes are those the image context's own 4:2:0 output writes: Y′ of
// each pixel's encoded colour, Cb and Cr of the mean of the four encoded
// colours of a block, both rounded half up and limited to the code range.
//
// Arguments: the two frames, weights (from, to, colour) summing to 1, the
// colour (linear, opaque), then the rows of the output's RGB → Y′CbCr matrix.

// The frames are read as stored, through the image context's views of the
// samplers (rm_views, rm_textures and the decode tables: the layout
// Preamble.glsl shares with ImageContext.cpp): a frame shown 1:1 needs no
// filtering, so lumas are gathered 2 × 2 texels at a time and a block's
// chroma texel is read once for all its pixels. Read through sampleAt(),
// which filters and decodes each read on its own, the passes would cost as
// much as drawing the frame in full.

// Where source s keeps the pixel whose centre is p: its luma texel, and its
// chroma texel.
ivec2 lumaTexel(Sampler s, vec2 p)
{
    vec3 q = vec3(p, 1.0);
    return ivec2(floor(vec2(dot(rm_views[s].mx.xyz, q), dot(rm_views[s].my.xyz, q))));
}
ivec2 chromaTexel(Sampler s, ivec2 luma) { return ivec2(floor((vec2(luma) + 0.5) * rm_views[s].size.zw / rm_views[s].size.xy)); }

vec2 chromaAt(Sampler s, ivec2 t)
{
    if (rm_kind[s] == 5) return texelFetch(rm_textures[3 * s + 1], t, 0).rg;
    return vec2(texelFetch(rm_textures[3 * s + 1], t, 0).r, texelFetch(rm_textures[3 * s + 2], t, 0).r);
}

// Stored samples of source s as a working-space colour, decoded as the
// image context decodes a source.
vec3 decoded(Sampler s, float y, vec2 cbcr)
{
    vec3 ycc = vec3(y * rm_views[s].luma.x + rm_views[s].luma.y, cbcr * rm_views[s].luma.z + rm_views[s].luma.w);
    vec3 rgb = vec3(dot(rm_views[s].toRgb0.xyz, ycc), dot(rm_views[s].toRgb1.xyz, ycc), dot(rm_views[s].toRgb2.xyz, ycc));
    rgb = rm_decodeTransfer(rgb, rm_transfer[s]);
    if ((rm_flags[s] & 2) != 0)
        rgb = vec3(dot(rm_views[s].prim0.xyz, rgb), dot(rm_views[s].prim1.xyz, rgb), dot(rm_views[s].prim2.xyz, rgb));
    return rgb;
}

// The encoded colour (sRGB curve: mode 2, HLG: mode 3) of the mix of two
// decoded colours.
vec3 encodedMix(vec3 a, vec3 b, vec4 weights, vec3 colour, int mode)
{
    return rm_encode(vec4(weights.x * a + weights.y * b + weights.z * colour, 1.0), mode).rgb;
}

// The code of one component: v scaled into the code range (scale, offset)
// of 8-bit codes, times s (1 for 8-bit, 4 for 10-bit).
float codeOf(float v, float scale, float offset, float s)
{
    return clamp(floor(v * scale * s + offset * s + 0.5), 0.0, 255.0 * s + s - 1.0);
}

// The two bytes of a 16-bit sample holding a 10-bit code in its high bits,
// as unit values.
vec2 bytesOf10(float code)
{
    float high = floor(code / 4.0);
    return vec2((code - 4.0 * high) * 64.0, high) / 255.0;
}

// The lumas of the 2 × 2 texels of source s from t on (t, one right, one
// down, both): one gathering read.
vec4 lumaBlock(Sampler s, ivec2 t) { return textureGather(rm_textures[3 * s], (vec2(t) + 1.0) / rm_views[s].size.xy, 0); }

// Y′ codes of the pixels x and x + 1 (a chroma pair's) of the row through y.
vec2 lumaPair(Sampler a, Sampler b, vec4 weights, vec3 colour, vec3 yRow, float x, float y, int mode, float s)
{
    ivec2 ta = lumaTexel(a, vec2(x + 0.5, y)), tb = lumaTexel(b, vec2(x + 0.5, y));
    vec2 ca = chromaAt(a, chromaTexel(a, ta)), cb = chromaAt(b, chromaTexel(b, tb));
    // The row's two texels are the gathered block's w and z.
    vec4 ya = lumaBlock(a, ta), yb = lumaBlock(b, tb);
    vec3 first = encodedMix(decoded(a, ya.w, ca), decoded(b, yb.w, cb), weights, colour, mode);
    vec3 second = encodedMix(decoded(a, ya.z, ca), decoded(b, yb.z, cb), weights, colour, mode);
    return vec2(codeOf(dot(yRow, first), 219.0, 16.0, s), codeOf(dot(yRow, second), 219.0, 16.0, s));
}

// Cb, Cr codes of the 2 × 2 block whose lower-left pixel is (x, y).
vec2 chromaOf(Sampler a, Sampler b, vec4 weights, vec3 colour, vec3 cbRow, vec3 crRow, float x, float y, int mode,
              float s)
{
    // Texel rows run top down: the block's upper row is the texels' first.
    ivec2 ta = lumaTexel(a, vec2(x + 0.5, y + 1.5)), tb = lumaTexel(b, vec2(x + 0.5, y + 1.5));
    vec2 ca = chromaAt(a, chromaTexel(a, ta)), cb = chromaAt(b, chromaTexel(b, tb));
    vec4 ya = lumaBlock(a, ta), yb = lumaBlock(b, tb);
    vec3 sum = vec3(0.0);
    for (int k = 0; k < 4; ++k)
        sum += encodedMix(decoded(a, ya[k], ca), decoded(b, yb[k], cb), weights, colour, mode);
    vec3 rgb = sum * 0.25;
    return vec2(codeOf(dot(cbRow, rgb), 224.0, 128.0, s), codeOf(dot(crRow, rgb), 224.0, 128.0, s));
}

vec4 mixLumaSDR(Sampler a, Sampler b, vec4 weights, vec3 colour, vec3 yRow)
{
    vec2 d = destCoord();
    float x = 4.0 * floor(d.x);
    return vec4(lumaPair(a, b, weights, colour, yRow, x, d.y, 2, 1.0),
                lumaPair(a, b, weights, colour, yRow, x + 2.0, d.y, 2, 1.0)) / 255.0;
}

vec4 mixChromaSDR(Sampler a, Sampler b, vec4 weights, vec3 colour, vec3 cbRow, vec3 crRow)
{
    vec2 d = destCoord();
    float x = 4.0 * floor(d.x), y = 2.0 * floor(d.y);
    vec2 first = chromaOf(a, b, weights, colour, cbRow, crRow, x, y, 2, 1.0);
    vec2 second = chromaOf(a, b, weights, colour, cbRow, crRow, x + 2.0, y, 2, 1.0);
    return vec4(first, second) / 255.0;
}

vec4 mixLumaHLG(Sampler a, Sampler b, vec4 weights, vec3 colour, vec3 yRow)
{
    vec2 d = destCoord();
    vec2 codes = lumaPair(a, b, weights, colour, yRow, 2.0 * floor(d.x), d.y, 3, 4.0);
    return vec4(bytesOf10(codes.x), bytesOf10(codes.y));
}

vec4 mixChromaHLG(Sampler a, Sampler b, vec4 weights, vec3 colour, vec3 cbRow, vec3 crRow)
{
    vec2 d = destCoord();
    vec2 codes = chromaOf(a, b, weights, colour, cbRow, crRow, 2.0 * floor(d.x), 2.0 * floor(d.y), 3, 4.0);
    return vec4(bytesOf10(codes.x), bytesOf10(codes.y));
}

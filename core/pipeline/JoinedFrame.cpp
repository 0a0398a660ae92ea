#include "core/pipeline/JoinedFrame.h"

#include "core/pipeline/MixedFrame.h"
#include "core/pipeline/PreviewSize.h"
#include "platform/foundation/RowBands.h"
#include "core/pipeline/internal/CanvasSource.h"
#include "platform/image/EightCodes.h"
#include "core/pipeline/internal/JoinSamples.h"
#include "core/pipeline/internal/JoinedRows.h"
#include "core/render/JoinGeometry.h"
#include "core/transitions/ClassicTransitions.h"
#include "core/pipeline/ScaledDrawing.h"
#include "platform/image/ColorSpace.h"
#include "platform/image/ImageContext.h"
#include "platform/image/filters/FilterFormulas.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#define RAVELMOSS_JOINED_FRAME_AVX2 1
#endif

namespace ravelmoss::JoinedRows {

// The two pictures of a join and where each shows: per output pixel, the
// weights of the outgoing and the incoming picture (and of a colour).
struct Join {
    // Both frames as stored, and their samples.
    image::PixelBuffer frames[2];
    JoinSamples::Planes from, to;
    // Where each picture lies (moved by these output pixels, right and down).
    double fromDx = 0, fromDy = 0, toDx = 0, toDy = 0;
    enum class Weights {
        // A wipe: the incoming picture's weight is clamp(m0 + mx·x + my·y)
        // at the centre (x, y) of a pixel, x counted right and y down.
        wipe,
        // A slide: each picture's weight is the part of the pixel it covers.
        covers,
        // A dissolve or a fade: the same weights everywhere.
        constant,
        // The turning cube: each picture on a face in perspective, shaded,
        // the incoming face over the outgoing one over black.
        cube,
        // The page curl: the outgoing picture curls up around a cylinder
        // whose axis sweeps across, its back showing on the curl and folded
        // over flat beyond it, uncovering the incoming picture.
        curl,
    };
    Weights weights = Weights::covers;
    double m0 = 0, mx = 0, my = 0;
    float fromWeight = 0, toWeight = 0, colourWeight = 0;
    std::array<float, 3> colour{}; // linear
    TransitionRenderer::CubeFaces faces;
    // The cube's faces' signals: decoded, shaded and coded again, clipped.
    std::vector<JoinSamples::Curve> shaded;
    // The curl's direction (working space, y up), axis position and radius,
    // and the shading of the page's back.
    float curlX = 0, curlY = 0, curlAxis = 0, curlRadius = 1;
    JoinGeometry::PageCurlShading shading;
};

namespace {

using image::PixelBuffer;
using image::PixelFormat;
namespace color = image::color;
using JoinSamples::Axis;
using JoinSamples::axisAt;
using JoinSamples::code;
using JoinSamples::Coding;
using JoinSamples::Planes;
using JoinSamples::Sample;
using JoinSamples::sampleOf;
using image::EightCodes::processorHasVectors;

// What a block's pixel is made of.
enum class Made : std::uint8_t { from, to, mixed };

// Inside the page (the frame's rectangle, edges included).
bool onPage(double x, double y, int w, int h) { return x >= 0 && y >= 0 && x <= w && y <= h; }

// The angle around the curl's cylinder at a height of s radii above the
// page (s clamped to -1…1), as the frame renderer's software GPU works out
// the arcsine: a square-root-and-polynomial fit, off by up to 4e-4 of a
// radian. Off by that, a read on the cylinder moves by up to a hundredth of
// a texel, enough to cross into the next chroma block where the exact
// arcsine would not, and the block's colour then differs by several codes.
double curlAngle(double s)
{
    const double x = std::clamp(s, -1.0, 1.0), ax = std::abs(x);
    const double halfPi = 1.5707963267948966, p0 = 0.086566724, p1 = -0.03102955;
    const double a = halfPi - std::sqrt(1 - ax) * (halfPi + ax * ((halfPi / 2 - 1) + ax * (p0 + ax * p1)));
    return std::copysign(a, x);
}

// Which picture shows at the working point (x, y) of a page curl, as it
// stands, or none when it is a mix (the back, the curl).
std::optional<Made> curlPart(const Join& j, double x, double y)
{
    const int w = j.from.width, h = j.from.height;
    const double q = x * j.curlX + y * j.curlY - j.curlAxis, r = j.curlRadius;
    if (q <= 0) {
        const double reach = 3.14159265 * r - 2 * q;
        if (onPage(x + j.curlX * reach, y + j.curlY * reach, w, h)) return std::nullopt;
        return Made::from;
    }
    if (q >= r) return Made::to;
    const double a = curlAngle(q / r);
    const double top = r * (3.14159265 - a) - q, front = r * a - q;
    if (onPage(x + j.curlX * top, y + j.curlY * top, w, h) || onPage(x + j.curlX * front, y + j.curlY * front, w, h))
        return std::nullopt;
    return Made::to;
}

// The light of a page curl at the working point (x, y) where it mixes: the
// picture read at the point the part that shows asks for, lit as the drawn
// curl lights it, over the incoming picture.
std::array<float, 3> curlLight(const Join& j, const Coding& k, double x, double y)
{
    const int w = j.from.width, h = j.from.height;
    const double q = x * j.curlX + y * j.curlY - j.curlAxis, r = j.curlRadius;
    auto read = [&](const Planes& p, double px, double py) {
        return sampleOf(p, axisAt(px, w), axisAt(h - py, h));
    };
    std::array<float, 3> light{};
    if (q <= 0) {
        // The back folded over flat, under the shading: white at 0.7 from
        // the top left corner fading to nothing at the bottom right.
        const double reach = 3.14159265 * r - 2 * q;
        const double bx = x + j.curlX * reach, by = y + j.curlY * reach;
        if (!onPage(bx, by, w, h)) {
            // The page lying flat (in a block with pixels that mix).
            k.addLight(read(j.from, x, y), 1, light);
            return light;
        }
        const Sample b = read(j.from, bx, by);
        const float white = float(j.shading.at({bx, by})) * b.cover * b.cover;
        k.addLight(b, b.cover * (1 - white) * 0.85f, light);
        for (float& c : light) c += white * 0.85f;
        return light;
    }
    if (q >= r) {
        // Past the curl (in a block with pixels that mix).
        k.addLight(read(j.to, x, y), 1, light);
        return light;
    }
    const double a = curlAngle(q / r);
    const double top = r * (3.14159265 - a) - q, front = r * a - q;
    float cover = 0;
    if (onPage(x + j.curlX * top, y + j.curlY * top, w, h)) {
        const Sample b = read(j.from, x + j.curlX * top, y + j.curlY * top);
        cover = b.cover;
        k.addLight(b, b.cover * float(0.6 + 0.4 * std::cos(a)), light);
    } else if (onPage(x + j.curlX * front, y + j.curlY * front, w, h)) {
        const Sample f = read(j.from, x + j.curlX * front, y + j.curlY * front);
        cover = f.cover;
        k.addLight(f, f.cover * float(1 - 0.35 * q / r), light);
    }
    if (cover < 1) k.addLight(read(j.to, x, y), 1 - cover, light);
    return light;
}


// The luma of pixels [x0, x1) of one output row of a picture read through
// its axes, as their codes.
void lumaRun(const Planes& p, const std::vector<Axis>& xs, const Axis& ay, int x0, int x1, std::uint8_t* out)
{
    const std::uint8_t* a = p.frame->row(0, ay.first);
    const std::uint8_t* b = p.frame->row(0, ay.second);
    const float fy = ay.weight;
    if (xs[std::size_t(x0)].weight == 0 && xs[std::size_t(x1 - 1)].weight == 0 && fy == 0 &&
        xs[std::size_t(x1 - 1)].first - xs[std::size_t(x0)].first == x1 - 1 - x0) {
        // Moved by whole pixels (or not at all): the row as stored.
        std::memcpy(out + x0, a + xs[std::size_t(x0)].first, std::size_t(x1 - x0));
        return;
    }
    for (int x = x0; x < x1; ++x) {
        const Axis& ax = xs[std::size_t(x)];
        float v = float(a[ax.first]) + ax.weight * float(int(a[ax.second]) - int(a[ax.first]));
        if (fy != 0) {
            const float w = float(b[ax.first]) + ax.weight * float(int(b[ax.second]) - int(b[ax.first]));
            v += fy * (w - v);
        }
        out[x] = std::uint8_t(v + 0.5f);
    }
}

#if RAVELMOSS_JOINED_FRAME_AVX2

#define RAVELMOSS_JOINED_AVX2 __attribute__((target("avx2,fma")))

using image::EightCodes::eightCodes;
using image::EightCodes::fourCodes;
using JoinSamples::readCurve;
using JoinSamples::storeChromaCodes;
using JoinSamples::storeLumaCodes;

// The Cb and Cr codes of blocks [bx, bx + 4) of chroma row `row`.
RAVELMOSS_JOINED_AVX2 inline void fourChromas(const Planes& p, int bx, int row, __m128& cb, __m128& cr)
{
    if (!p.interleaved) {
        cb = fourCodes(p.frame->row(1, row) + bx);
        cr = fourCodes(p.frame->row(2, row) + bx);
        return;
    }
    const __m256 pairs = _mm256_permutevar8x32_ps(eightCodes(p.frame->row(1, row) + 2 * bx),
                                                  _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
    cb = _mm256_castps256_ps128(pairs);
    cr = _mm256_extractf128_ps(pairs, 1);
}

// mixRows' columns eight at a time (four blocks), as far as whole groups of
// eight go; returns where it stopped.
RAVELMOSS_JOINED_AVX2 int vectorMix(const Join& j, const Coding& k, const PixelBuffer& out, int pair)
{
    const int end = j.from.width & ~7;
    const __m256 wf = _mm256_set1_ps(j.fromWeight), wt = _mm256_set1_ps(j.toWeight);
    __m256 base[3];
    for (std::size_t c = 0; c < 3; ++c) base[c] = _mm256_set1_ps(j.colourWeight * j.colour[c]);
    const __m256 yScale = _mm256_set1_ps(1.0f / 219), yOffset = _mm256_set1_ps(-16.0f / 219);
    const __m128 cScale = _mm_set1_ps(1.0f / 224), cOffset = _mm_set1_ps(-128.0f / 224);
    // Block i serves columns 2i and 2i + 1.
    const __m256i spread = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    const Planes* pictures[2] = {&j.from, &j.to};
    for (int x = 0; x < end; x += 8) {
        // Each picture's chroma share of each channel, per column.
        __m256 d[2][3];
        for (int f = 0; f < 2; ++f) {
            __m128 cb, cr;
            fourChromas(*pictures[f], x / 2, pair, cb, cr);
            cb = _mm_fmadd_ps(cb, cScale, cOffset);
            cr = _mm_fmadd_ps(cr, cScale, cOffset);
            for (std::size_t c = 0; c < 3; ++c) {
                const __m128 four = _mm_fmadd_ps(_mm_set1_ps(k.toRgb[3 * c + 2]), cr,
                                                 _mm_mul_ps(_mm_set1_ps(k.toRgb[3 * c + 1]), cb));
                d[f][c] = _mm256_permutevar8x32_ps(_mm256_castps128_ps256(four), spread);
            }
        }
        __m256 sum[3] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
        for (int row = 0; row < 2; ++row) {
            const int y = 2 * pair + row;
            const __m256 yf = _mm256_fmadd_ps(eightCodes(j.from.frame->row(0, y) + x), yScale, yOffset);
            const __m256 yt = _mm256_fmadd_ps(eightCodes(j.to.frame->row(0, y) + x), yScale, yOffset);
            __m256 e[3];
            for (std::size_t c = 0; c < 3; ++c) {
                const __m256 lf = readCurve(k.toLight, _mm256_add_ps(yf, d[0][c]));
                const __m256 lt = readCurve(k.toLight, _mm256_add_ps(yt, d[1][c]));
                e[c] = readCurve(k.toSignal, _mm256_fmadd_ps(wt, lt, _mm256_fmadd_ps(wf, lf, base[c])));
                sum[c] = _mm256_add_ps(sum[c], e[c]);
            }
            storeLumaCodes(k, e, out.row(0, y) + x);
        }
        storeChromaCodes(k, sum, out.row(1, pair) + x / 2, out.row(2, pair) + x / 2);
    }
    return end;
}

#endif

// The row pairs [firstPair, endPair) of a dissolve or a fade between two
// pictures that do not move: every pixel mixed in light, each block's
// chroma decoded once for its four pixels.
void mixRows(const Join& j, const Coding& k, const PixelBuffer& out, int firstPair, int endPair, bool vectors)
{
    const int w = j.from.width;
    const float wf = j.fromWeight, wt = j.toWeight;
    float base[3];
    for (std::size_t c = 0; c < 3; ++c) base[c] = j.colourWeight * j.colour[c];
    // R′G′B′ = Y′ + the chroma's share of each channel (the matrix's first
    // column is 1 for BT.709).
    auto chromaShare = [&k](int cb, int cr, float (&d)[3]) {
        const float b = float(cb - 128) * (1.0f / 224), r = float(cr - 128) * (1.0f / 224);
        for (std::size_t c = 0; c < 3; ++c) d[c] = k.toRgb[3 * c + 1] * b + k.toRgb[3 * c + 2] * r;
    };
    const float kr = k.kr, kb = k.kb, kg = 1 - kr - kb;
    for (int pair = firstPair; pair < endPair; ++pair) {
        const std::uint8_t* fromLuma[2] = {j.from.frame->row(0, 2 * pair), j.from.frame->row(0, 2 * pair + 1)};
        const std::uint8_t* toLuma[2] = {j.to.frame->row(0, 2 * pair), j.to.frame->row(0, 2 * pair + 1)};
        std::uint8_t* lumaOut[2] = {out.row(0, 2 * pair), out.row(0, 2 * pair + 1)};
        std::uint8_t* cbOut = out.row(1, pair);
        std::uint8_t* crOut = out.row(2, pair);
        int done = 0;
#if RAVELMOSS_JOINED_FRAME_AVX2
        if (vectors) done = vectorMix(j, k, out, pair);
#else
        (void)vectors;
#endif
        for (int bx = done / 2; bx < w / 2; ++bx) {
            float df[3], dt[3];
            chromaShare(j.from.cb(bx, pair), j.from.cr(bx, pair), df);
            chromaShare(j.to.cb(bx, pair), j.to.cr(bx, pair), dt);
            float sum[3] = {0, 0, 0};
            for (int i = 0; i < 4; ++i) {
                const int x = 2 * bx + (i & 1), ri = i >> 1;
                const float yf = float(fromLuma[ri][x] - 16) * (1.0f / 219);
                const float yt = float(toLuma[ri][x] - 16) * (1.0f / 219);
                float e[3];
                for (std::size_t c = 0; c < 3; ++c) {
                    e[c] = k.toSignal(base[c] + wf * k.toLight(yf + df[c]) + wt * k.toLight(yt + dt[c]));
                    sum[c] += e[c];
                }
                lumaOut[ri][x] = code(kr * e[0] + kg * e[1] + kb * e[2], 219, 16);
            }
            const std::array<float, 3> mean{sum[0] * 0.25f, sum[1] * 0.25f, sum[2] * 0.25f};
            cbOut[bx] = code(k.cbOf(mean), 224, 128);
            crOut[bx] = code(k.crOf(mean), 224, 128);
        }
    }
}

// The frame's row pairs [firstPair, endPair).
void makeRows(const Join& j, const Coding& k, const PixelBuffer& out, int firstPair, int endPair)
{
    const int w = j.from.width, h = j.from.height, blocks = w / 2;
    // Per column, both pictures' horizontal reads.
    std::vector<Axis> fromX(static_cast<std::size_t>(w)), toX(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x) {
        fromX[std::size_t(x)] = axisAt(x + 0.5 - j.fromDx, w);
        toX[std::size_t(x)] = axisAt(x + 0.5 - j.toDx, w);
    }
    std::vector<Made> made(static_cast<std::size_t>(blocks));
    for (int pair = firstPair; pair < endPair; ++pair) {
        Axis fromY[2], toY[2];
        for (int i = 0; i < 2; ++i) {
            fromY[i] = axisAt(2 * pair + i + 0.5 - j.fromDy, h);
            toY[i] = axisAt(2 * pair + i + 0.5 - j.toDy, h);
        }
        std::uint8_t* lumaOut[2] = {out.row(0, 2 * pair), out.row(0, 2 * pair + 1)};
        std::uint8_t* cbOut = out.row(1, pair);
        std::uint8_t* crOut = out.row(2, pair);

        // Each pixel's weights; a block is of one picture when all four of
        // its pixels are wholly that picture's.
        auto weightsAt = [&](int x, int i, float& wf, float& wt) {
            switch (j.weights) {
            case Join::Weights::wipe:
                wt = float(std::clamp(j.m0 + j.mx * (x + 0.5) + j.my * (2 * pair + i + 0.5), 0.0, 1.0));
                wf = 1 - wt;
                return;
            case Join::Weights::covers:
                wf = fromX[std::size_t(x)].cover * fromY[i].cover;
                wt = toX[std::size_t(x)].cover * toY[i].cover;
                return;
            case Join::Weights::curl: {
                const auto part = curlPart(j, x + 0.5, h - (2 * pair + i + 0.5));
                wf = part == Made::from ? 1.0f : part == Made::to ? 0.0f : 0.5f;
                wt = 1 - wf;
                return;
            }
            case Join::Weights::constant:
            case Join::Weights::cube: // (drawn by cubeRows)
                wf = j.fromWeight;
                wt = j.toWeight;
                return;
            }
        };
        for (int bx = 0; bx < blocks; ++bx) {
            bool allFrom = true, allTo = true;
            for (int i = 0; i < 4; ++i) {
                float wf = 0, wt = 0;
                weightsAt(2 * bx + (i & 1), i >> 1, wf, wt);
                allFrom = allFrom && wf == 1 && wt == 0;
                allTo = allTo && wt == 1 && wf == 0;
            }
            made[std::size_t(bx)] = allFrom ? Made::from : allTo ? Made::to : Made::mixed;
        }

        for (int bx = 0; bx < blocks;) {
            int end = bx + 1;
            while (end < blocks && made[std::size_t(end)] == made[std::size_t(bx)]) ++end;
            const Made run = made[std::size_t(bx)];
            if (run != Made::mixed) {
                // Pixels of one picture as stored: their codes, the luma
                // filtered as read, the chroma the mean of the samples read.
                const bool f = run == Made::from;
                const Planes& p = f ? j.from : j.to;
                const std::vector<Axis>& xs = f ? fromX : toX;
                const Axis* ys = f ? fromY : toY;
                for (int i = 0; i < 2; ++i) lumaRun(p, xs, ys[i], 2 * bx, 2 * end, lumaOut[i]);
                for (int b = bx; b < end; ++b) {
                    const int c0 = xs[std::size_t(2 * b)].chroma, c1 = xs[std::size_t(2 * b + 1)].chroma;
                    const int r0 = ys[0].chroma, r1 = ys[1].chroma;
                    if (c0 == c1 && r0 == r1) {
                        cbOut[b] = std::uint8_t(p.cb(c0, r0));
                        crOut[b] = std::uint8_t(p.cr(c0, r0));
                        continue;
                    }
                    const int cb = p.cb(c0, r0) + p.cb(c1, r0) + p.cb(c0, r1) + p.cb(c1, r1);
                    const int cr = p.cr(c0, r0) + p.cr(c1, r0) + p.cr(c0, r1) + p.cr(c1, r1);
                    cbOut[b] = std::uint8_t((cb + 2) >> 2);
                    crOut[b] = std::uint8_t((cr + 2) >> 2);
                }
                bx = end;
                continue;
            }
            for (; bx < end; ++bx) {
                // Where the pictures meet: mixed in light and coded again.
                std::array<float, 3> sum{};
                for (int i = 0; i < 4; ++i) {
                    const int x = 2 * bx + (i & 1), ri = i >> 1;
                    float wf = 0, wt = 0;
                    weightsAt(x, ri, wf, wt);
                    std::array<float, 3> light{};
                    if (j.weights == Join::Weights::curl) {
                        light = curlLight(j, k, x + 0.5, h - (2 * pair + ri + 0.5));
                    } else {
                        if (wf > 0) k.addLight(sampleOf(j.from, fromX[std::size_t(x)], fromY[ri]), wf, light);
                        if (wt > 0) k.addLight(sampleOf(j.to, toX[std::size_t(x)], toY[ri]), wt, light);
                    }
                    const auto e = k.encoded(light);
                    lumaOut[ri][x] = code(k.lumaOf(e), 219, 16);
                    for (std::size_t c = 0; c < 3; ++c) sum[c] += e[c];
                }
                for (std::size_t c = 0; c < 3; ++c) sum[c] *= 0.25f;
                cbOut[bx] = code(k.cbOf(sum), 224, 128);
                crOut[bx] = code(k.crOf(sum), 224, 128);
            }
        }
    }
}

// Where a face of the cube shows a picture of `size`: the picture's point
// (texel coordinates, rows down) under the output point (x, y) (working
// space, y up), or none off the face. Its vertical edges keep the
// picture's verticals vertical, each scaled about the middle, and the
// columns lie at perspective-correct steps between the edges.
struct FaceView {
    TransitionRenderer::CubeFace face;
    double midY = 0;
    int width = 0, height = 0;

    // Per output column: whether the face covers its centre and the
    // picture's column there (texels), and the half height of the face.
    bool column(double x, double& u, double& halfHeight) const
    {
        if (!face.shown) return false;
        const double t = (x - face.leftX) / (face.rightX - face.leftX);
        const double near = (1 - t) * face.leftHalfHeight + t * face.rightHalfHeight;
        if (!(near > 0)) return false;
        u = width * t * face.rightHalfHeight / near;
        halfHeight = face.leftHalfHeight + (face.rightHalfHeight - face.leftHalfHeight) * t;
        return u >= 0 && u <= width;
    }
    // The picture's row (texels, down) at working height y, or none off the
    // face, `stretch` being the picture's half height over the face's.
    bool row(double y, double stretch, double& v) const
    {
        const double up = height / 2.0 + (y - midY) * stretch;
        v = height - up;
        return up >= 0 && up <= height;
    }
};

// Where a cube pixel reads: each face's column (whether it shows, the read
// across, the picture's half height over the face's).
struct CubeColumn {
    bool shown = false;
    Axis across;
    double stretch = 0;
};

#if RAVELMOSS_JOINED_FRAME_AVX2

// Pixels [x0, x0 + 8) of row pair `pair` of the turning cube, eight at a
// time, when all sixteen lie wholly inside one face and read no texel of a
// plane's last row (the gathers read three codes past each texel); false,
// with nothing written, otherwise.
// The first and the second code of each of eight gathered words.
RAVELMOSS_JOINED_AVX2 inline __m256 code0(__m256i v) { return _mm256_cvtepi32_ps(_mm256_and_si256(v, _mm256_set1_epi32(0xff))); }
RAVELMOSS_JOINED_AVX2 inline __m256 code1(__m256i v)
{
    return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 8), _mm256_set1_epi32(0xff)));
}

RAVELMOSS_JOINED_AVX2 bool vectorCube(const Join& j, const Coding& k, const PixelBuffer& out, int pair, int x0,
                                      const FaceView (&views)[2], const std::vector<CubeColumn>& columns)
{
    const int h = j.from.height;
    int face = -1;
    alignas(32) std::int32_t first[2][8], second[2][8], cbAt[2][8], crAt[2][8];
    alignas(32) float across[8], down[2][8];
    const Planes* pictures[2] = {&j.from, &j.to};
    for (int ri = 0; ri < 2; ++ri) {
        const double y = h - (2 * pair + ri + 0.5);
        for (int i = 0; i < 8; ++i) {
            const int x = x0 + i;
            // As cubeRows: the incoming face where it covers the pixel at
            // all, else the outgoing one; here only whole coverage passes.
            int f = -1;
            Axis ay;
            for (int g = 1; g >= 0 && f < 0; --g) {
                const CubeColumn& c = columns[std::size_t(2 * x + g)];
                double v = 0;
                if (!c.shown || !views[g].row(y, c.stretch, v)) continue;
                const Axis a = axisAt(v, h);
                const float cover = c.across.cover * a.cover;
                if (cover == 1) f = g, ay = a;
                else if (cover > 0) return false;
            }
            if (f < 0 || (face >= 0 && f != face) || ay.second > h - 2 || ay.chroma > h / 2 - 2) return false;
            face = f;
            const Planes& p = *pictures[f];
            const Axis& ax = columns[std::size_t(2 * x + f)].across;
            const auto stride = p.frame->stride(0);
            first[ri][i] = std::int32_t(ay.first * stride + ax.first);
            second[ri][i] = std::int32_t(ay.second * stride + ax.first);
            down[ri][i] = ay.weight;
            if (ri == 0) across[i] = ax.weight;
            if (p.interleaved) {
                cbAt[ri][i] = std::int32_t(ay.chroma * p.frame->stride(1) + 2 * ax.chroma);
            } else {
                cbAt[ri][i] = std::int32_t(ay.chroma * p.frame->stride(1) + ax.chroma);
                crAt[ri][i] = std::int32_t(ay.chroma * p.frame->stride(2) + ax.chroma);
            }
        }
    }
    // (the columns' reads across are the same in both rows)
    const Planes& p = *pictures[face];
    const JoinSamples::Curve& shaded = j.shaded[std::size_t(face)];
    const auto* luma = reinterpret_cast<const int*>(p.frame->row(0, 0));
    const auto* cbPlane = reinterpret_cast<const int*>(p.frame->row(1, 0));
    const auto* crPlane = p.interleaved ? nullptr : reinterpret_cast<const int*>(p.frame->row(2, 0));
    const __m256 wx = _mm256_load_ps(across);
    __m256 sum[3] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
    for (int ri = 0; ri < 2; ++ri) {
        const __m256i a = _mm256_i32gather_epi32(luma, _mm256_load_si256(reinterpret_cast<const __m256i*>(first[ri])), 1);
        const __m256i b = _mm256_i32gather_epi32(luma, _mm256_load_si256(reinterpret_cast<const __m256i*>(second[ri])), 1);
        const __m256 ra = _mm256_fmadd_ps(wx, _mm256_sub_ps(code1(a), code0(a)), code0(a));
        const __m256 rb = _mm256_fmadd_ps(wx, _mm256_sub_ps(code1(b), code0(b)), code0(b));
        const __m256 l = _mm256_fmadd_ps(_mm256_load_ps(down[ri]), _mm256_sub_ps(rb, ra), ra);
        const __m256i c = _mm256_i32gather_epi32(cbPlane, _mm256_load_si256(reinterpret_cast<const __m256i*>(cbAt[ri])), 1);
        __m256 cb = code0(c), cr;
        if (crPlane)
            cr = code0(_mm256_i32gather_epi32(crPlane, _mm256_load_si256(reinterpret_cast<const __m256i*>(crAt[ri])), 1));
        else
            cr = code1(c);
        const __m256 yy = _mm256_mul_ps(_mm256_sub_ps(l, _mm256_set1_ps(16)), _mm256_set1_ps(1.0f / 219));
        cb = _mm256_mul_ps(_mm256_sub_ps(cb, _mm256_set1_ps(128)), _mm256_set1_ps(1.0f / 224));
        cr = _mm256_mul_ps(_mm256_sub_ps(cr, _mm256_set1_ps(128)), _mm256_set1_ps(1.0f / 224));
        __m256 e[3];
        for (std::size_t ch = 0; ch < 3; ++ch) {
            const __m256 signal = _mm256_fmadd_ps(_mm256_set1_ps(k.toRgb[3 * ch + 2]), cr,
                                                  _mm256_fmadd_ps(_mm256_set1_ps(k.toRgb[3 * ch + 1]), cb, yy));
            e[ch] = readCurve(shaded, signal);
            sum[ch] = _mm256_add_ps(sum[ch], e[ch]);
        }
        storeLumaCodes(k, e, out.row(0, 2 * pair + ri) + x0);
    }
    storeChromaCodes(k, sum, out.row(1, pair) + x0 / 2, out.row(2, pair) + x0 / 2);
    return true;
}

#endif

// The row pairs [firstPair, endPair) of the turning cube.
void cubeRows(const Join& j, const Coding& k, const PixelBuffer& out, int firstPair, int endPair, bool vectors)
{
    const int w = j.from.width, h = j.from.height;
    const FaceView views[2] = {{j.faces.outgoing, h / 2.0, w, h}, {j.faces.incoming, h / 2.0, w, h}};
    const Planes* pictures[2] = {&j.from, &j.to};
    // Per column and face: whether it shows there, the read across, the half height.
    using Column = CubeColumn;
    std::vector<Column> columns(static_cast<std::size_t>(2 * w));
    for (int x = 0; x < w; ++x)
        for (int f = 0; f < 2; ++f) {
            Column& c = columns[std::size_t(2 * x + f)];
            double u = 0, halfHeight = 0;
            c.shown = views[f].column(x + 0.5, u, halfHeight);
            if (!c.shown) continue;
            c.across = axisAt(u, w);
            c.stretch = (h / 2.0) / halfHeight;
        }
    const float shades[2] = {float(j.faces.outgoing.shade), float(j.faces.incoming.shade)};
    for (int pair = firstPair; pair < endPair; ++pair) {
        std::uint8_t* lumaOut[2] = {out.row(0, 2 * pair), out.row(0, 2 * pair + 1)};
        std::uint8_t* cbOut = out.row(1, pair);
        std::uint8_t* crOut = out.row(2, pair);
        for (int bx = 0; bx < w / 2; ++bx) {
#if RAVELMOSS_JOINED_FRAME_AVX2
            // Four blocks at a time inside a face; one at a time elsewhere.
            if (vectors && bx % 4 == 0 && 2 * bx + 8 <= w && vectorCube(j, k, out, pair, 2 * bx, views, columns)) {
                bx += 3;
                continue;
            }
#else
            (void)vectors;
#endif
            std::array<float, 3> sum{};
            for (int i = 0; i < 4; ++i) {
                const int x = 2 * bx + (i & 1), ri = i >> 1;
                const double y = h - (2 * pair + ri + 0.5);
                // Each face's sample.
                Sample samples[2];
                bool on[2] = {false, false};
                // The incoming face first: where it covers the whole pixel
                // the outgoing one does not show.
                for (int f = 1; f >= 0; --f) {
                    const Column& c = columns[std::size_t(2 * x + f)];
                    double v = 0;
                    if (!c.shown || !views[f].row(y, c.stretch, v)) continue;
                    samples[f] = sampleOf(*pictures[f], c.across, axisAt(v, h));
                    on[f] = samples[f].cover > 0;
                    if (f == 1 && samples[f].cover == 1) break;
                }
                std::array<float, 3> e{};
                const int only = on[1] && samples[1].cover == 1 ? 1 : on[0] && !on[1] && samples[0].cover == 1 ? 0 : -1;
                if (only >= 0) {
                    // Inside one face: each channel's signal straight to its
                    // shaded signal, one table each way saved.
                    const Sample& sm = samples[only];
                    const float yy = (sm.luma - 16) * (1.0f / 219), cb = float(sm.cb - 128) * (1.0f / 224),
                                cr = float(sm.cr - 128) * (1.0f / 224);
                    for (std::size_t ch = 0; ch < 3; ++ch)
                        e[ch] = j.shaded[std::size_t(only)](yy + k.toRgb[3 * ch + 1] * cb + k.toRgb[3 * ch + 2] * cr);
                } else {
                    // The faces' light, premultiplied; the incoming one over
                    // the outgoing one over black.
                    std::array<float, 3> layer[2]{};
                    for (int f = 0; f < 2; ++f)
                        if (on[f]) k.addLight(samples[f], samples[f].cover * shades[f], layer[f]);
                    std::array<float, 3> light{};
                    const float under = 1 - (on[1] ? samples[1].cover : 0);
                    for (std::size_t ch = 0; ch < 3; ++ch) light[ch] = layer[1][ch] + under * layer[0][ch];
                    e = k.encoded(light);
                }
                lumaOut[ri][x] = code(k.lumaOf(e), 219, 16);
                for (std::size_t ch = 0; ch < 3; ++ch) sum[ch] += e[ch];
            }
            for (std::size_t ch = 0; ch < 3; ++ch) sum[ch] *= 0.25f;
            cbOut[bx] = code(k.cbOf(sum), 224, 128);
            crOut[bx] = code(k.crOf(sum), 224, 128);
        }
    }
}

// The wipe's incoming weight along a row and down a column, from the soft
// gradient the drawn wipe masks with.
std::optional<Join> wipeOf(TransitionKind kind, double p, double s, int w, int h)
{
    const double H = h;
    const auto wipe = JoinGeometry::softWipe(kind, p, s, Rect{0, 0, double(w), H});
    if (!wipe) return std::nullopt;
    // Along the direction from the origin, distance t: weight (a − t) / s.
    // At output pixel (x, r) the working point is (x, H − r).
    const double ox = wipe->origin.x, oy = wipe->origin.y, dx = wipe->direction.x, dy = wipe->direction.y;
    Join j;
    j.weights = Join::Weights::wipe;
    j.m0 = (wipe->reach - (-ox * dx + (H - oy) * dy)) / s;
    j.mx = -dx / s;
    j.my = dy / s;
    return j;
}

std::optional<Join> slideOf(TransitionKind kind, double p, int w, int h)
{
    const auto slide = JoinGeometry::slide(kind, p, Size{double(w), double(h)});
    if (!slide) return std::nullopt;
    // Offsets of the working space (y up) turned into output rows (down).
    Join j;
    j.fromDx = slide->outgoing.x, j.fromDy = -slide->outgoing.y;
    j.toDx = slide->incoming.x, j.toDy = -slide->incoming.y;
    return j;
}

// The page curl as the built-in transition sets it and the curl filter
// places it, at the filter's time (single precision).
std::optional<Join> curlOf(TransitionKind kind, double p, int w, int h)
{
    const Rect page{0, 0, double(w), double(h)};
    const auto curl = JoinGeometry::pageCurl(kind, page);
    if (!curl) return std::nullopt;
    const auto cylinder =
        image::formulas::pageCurlCylinder(curl->angle, curl->radius, double(float(p)), {0, 0, double(w), double(h)});
    Join j;
    j.weights = Join::Weights::curl;
    j.curlX = cylinder.dx;
    j.curlY = cylinder.dy;
    j.curlAxis = cylinder.axis;
    j.curlRadius = cylinder.radius;
    j.shading = curl->shading;
    return j;
}

// One pixel of the cube's frame as light: the incoming face over the
// outgoing one over black, each shaded.
std::array<float, 3> cubeLight(const Join& j, const Coding& k, int x, int y)
{
    const int w = j.from.width, h = j.from.height;
    const FaceView views[2] = {{j.faces.outgoing, h / 2.0, w, h}, {j.faces.incoming, h / 2.0, w, h}};
    const Planes* pictures[2] = {&j.from, &j.to};
    const float shades[2] = {float(j.faces.outgoing.shade), float(j.faces.incoming.shade)};
    std::array<float, 3> layer[2]{};
    float cover[2] = {0, 0};
    for (int f = 1; f >= 0; --f) {
        double u = 0, halfHeight = 0, v = 0;
        if (!views[f].column(x + 0.5, u, halfHeight)) continue;
        if (!views[f].row(h - (y + 0.5), (h / 2.0) / halfHeight, v)) continue;
        const Sample s = sampleOf(*pictures[f], axisAt(u, w), axisAt(v, h));
        if (!(s.cover > 0)) continue;
        cover[f] = s.cover;
        k.addLight(s, s.cover * shades[f], layer[f]);
        if (f == 1 && s.cover == 1) break;
    }
    std::array<float, 3> light{};
    for (std::size_t c = 0; c < 3; ++c) light[c] = layer[1][c] + (1 - cover[1]) * layer[0][c];
    return light;
}

const Coding& coding()
{
    static const Coding k;
    return k;
}

} // namespace

std::shared_ptr<const Join> of(const RenderInstruction& instruction, std::int64_t frame,
                               const FrameRenderer::SourceFrames& source, int width, int height)
{
    const auto& transition = instruction.transition();
    if (!transition || instruction.dupe() || instruction.layers().size() != 2) return nullptr;
    const Size canvas = instruction.scene().canvasSize();
    // At a preview's size the join is laid out on the canvas drawn smaller,
    // from the clips reduced to it, as the drawn preview lays out the joins
    // that scale with the canvas.
    const double scale = PreviewSize::of(canvas, width, height);
    if (!(scale > 0) || width % 2 != 0 || height % 2 != 0) return nullptr;
    if (scale < 1 && !FrameRenderer::scalesWithCanvas(transition->kind)) return nullptr;
    const FrameRenderer::SourceFrames reduced =
        scale < 1 ? PreviewSize::clipsAtSize(instruction, source, width, height) : FrameRenderer::SourceFrames();
    const FrameRenderer::SourceFrames& clips = scale < 1 ? reduced : source;
    const Size size{double(width), double(height)};

    // The two clips' frames as the drawn path shows them, 8-bit, coded as
    // the output is (so that a pixel of one picture keeps its codes): fetched
    // only for the joins made here.
    const TransitionKind kind = transition->kind;
    const bool mixed = kind == TransitionKind::crossDissolve || kind == TransitionKind::fadeThroughBlack ||
                       kind == TransitionKind::fadeThroughWhite;
    std::optional<Join> join;
    if (!mixed) {
        const double p = transition->progress(frame);
        using FrameRenderer::defaultTransitionSoftness;
        // (the soft edge is given in pixels of the canvas)
        double s = transition->softness.value_or(defaultTransitionSoftness) * scale;
        s = std::isfinite(s) ? std::max(s, 1.0) : defaultTransitionSoftness;
        join = wipeOf(kind, p, s, width, height);
        if (join) {
            // The drawn wipe shows the plain pictures at its ends.
            if (p <= 0) join->m0 = 0, join->mx = 0, join->my = 0;
            if (p >= 1) join->m0 = 1, join->mx = 0, join->my = 0;
        } else if ((kind == TransitionKind::pageCurl || kind == TransitionKind::pageCurlRight) && p > 0 && p < 1) {
            join = curlOf(kind, p, width, height);
        } else if (kind == TransitionKind::cube && p > 0 && p < 1) {
            join = Join{};
            join->weights = Join::Weights::cube;
            join->faces = TransitionRenderer::cubeFaces(p, Rect{0, 0, double(width), double(height)});
            for (const double shade : {join->faces.outgoing.shade, join->faces.incoming.shade})
                join->shaded.emplace_back(
                    [shade](double e) {
                        return std::clamp(color::linearToSrgb(shade * color::srgbToLinear(e)), 0.0, 1.0);
                    },
                    -0.5, 1.5, 1 << 13);
        } else {
            join = slideOf(kind, p, width, height);
        }
        if (!join) return nullptr;
    }

    // A slide, the cube and a page curl move the pictures.
    const auto use = mixed || join->weights == Join::Weights::wipe ? CanvasSource::Use::inPlace
                                                                    : CanvasSource::Use::moved;
    PixelBuffer frames[2];
    for (int i = 0; i < 2; ++i) {
        frames[i] = CanvasSource::standardFrame(instruction.layers()[std::size_t(i)], instruction.scene(), size, clips, use);
        if (!frames[i]) return nullptr;
    }
    if (mixed) {
        // The mix's weights, as the drawn mix has them.
        const auto mix = MixedFrame::weightsOf(*transition, frame);
        if (!mix) return nullptr;
        join = Join{};
        join->weights = Join::Weights::constant;
        join->fromWeight = float(mix->fromWeight);
        join->toWeight = float(mix->toWeight);
        join->colourWeight = float(mix->colourWeight);
        join->colour = {mix->colour.r, mix->colour.g, mix->colour.b};
    }

    auto made = std::make_shared<Join>(std::move(*join));
    for (int i = 0; i < 2; ++i) made->frames[i] = std::move(frames[i]);
    auto planesOf = [](const PixelBuffer& b) {
        return Planes{&b, b.format() == PixelFormat::nv12, b.width(), b.height()};
    };
    made->from = planesOf(made->frames[0]);
    made->to = planesOf(made->frames[1]);
    return made;
}

void code(const Join& join, const PixelBuffer& out, int firstPair, int endPair, bool vectors)
{
    vectors = vectors && processorHasVectors();
    if (join.weights == Join::Weights::constant)
        mixRows(join, coding(), out, firstPair, endPair, vectors);
    else if (join.weights == Join::Weights::cube)
        cubeRows(join, coding(), out, firstPair, endPair, vectors);
    else
        makeRows(join, coding(), out, firstPair, endPair);
}

void light(const Join& j, int y, int x0, int x1, float* rgba)
{
    const Coding& k = coding();
    const int w = j.from.width, h = j.from.height;
    const double cy = y + 0.5;
    // Both pictures' reads down, where they lie.
    const Axis fromY = axisAt(cy - j.fromDy, h), toY = axisAt(cy - j.toDy, h);
    for (int x = x0; x < x1; ++x) {
        const double cx = x + 0.5;
        std::array<float, 3> l{};
        switch (j.weights) {
        case Join::Weights::cube: l = cubeLight(j, k, x, y); break;
        case Join::Weights::curl:
            // (neither picture moves: the outgoing one's reads down serve both)
            if (const auto part = curlPart(j, cx, h - cy))
                k.addLight(sampleOf(*part == Made::from ? j.from : j.to, axisAt(cx, w), fromY), 1, l);
            else
                l = curlLight(j, k, cx, h - cy);
            break;
        case Join::Weights::constant:
        case Join::Weights::wipe:
        case Join::Weights::covers: {
            const Axis fromX = axisAt(cx - j.fromDx, w), toX = axisAt(cx - j.toDx, w);
            float wf = j.fromWeight, wt = j.toWeight;
            if (j.weights == Join::Weights::wipe) {
                wt = float(std::clamp(j.m0 + j.mx * cx + j.my * cy, 0.0, 1.0));
                wf = 1 - wt;
            } else if (j.weights == Join::Weights::covers) {
                wf = fromX.cover * fromY.cover;
                wt = toX.cover * toY.cover;
            } else {
                for (std::size_t c = 0; c < 3; ++c) l[c] = j.colourWeight * j.colour[c];
            }
            if (wf > 0) k.addLight(sampleOf(j.from, fromX, fromY), wf, l);
            if (wt > 0) k.addLight(sampleOf(j.to, toX, toY), wt, l);
            break;
        }
        }
        float* p = rgba + 4 * x;
        for (std::size_t c = 0; c < 3; ++c) p[c] = l[c];
        p[3] = 1;
    }
}

} // namespace ravelmoss::JoinedRows

namespace ravelmoss::JoinedFrame {

image::PixelBuffer made(const RenderInstruction& instruction, std::int64_t frame, std::span<const ActiveLayer> active,
                 const FrameRenderer::SourceFrames& source, int width, int height, image::PixelFormat format,
                 PlainFrame::Samples samples)
{
    if (format != image::PixelFormat::nv12 || !active.empty()) return {};
    const auto join = JoinedRows::of(instruction, frame, source, width, height);
    if (!join) return {};
    image::PixelBuffer out = image::PixelBuffer::allocate(width, height, image::PixelFormat::yuv420p, image::ColorTags::bt709());
    if (!out) return {};
    const bool vectors = samples == PlainFrame::Samples::vectorsWhereAvailable;
    // Bands of at least 16 row pairs: less is not worth waking a thread for.
    foundation::RowBands::share(height / 2, 16,
                                [&](int first, int end) { JoinedRows::code(*join, out, first, end, vectors); });
    return out;
}

} // namespace ravelmoss::JoinedFrame

// Not for the files compiled after this one in its unit.
#undef RAVELMOSS_JOINED_AVX2
#undef RAVELMOSS_JOINED_FRAME_AVX2

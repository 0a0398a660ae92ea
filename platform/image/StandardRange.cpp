#include "platform/image/StandardRange.h"

#include "platform/foundation/RowBands.h"
#include "platform/image/ColorSpace.h"
#include "platform/image/EightCodes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#define RAVELMOSS_STANDARD_RANGE_AVX2 1
#endif

namespace ravelmoss::image::StandardRange {

namespace {

using EightCodes::processorHasVectors;

// A curve sampled at `size` points over [0, top], read at the nearest
// point: fine enough that the step is far below a code of the 8-bit output.
// Inputs past the ends take the end values.
struct CurveTable {
    template <typename F>
    CurveTable(F&& f, double top, int size)
        : scale(float((size - 1) / top)), last(float(size - 1)), values(std::size_t(size))
    {
        for (int i = 0; i < size; ++i) values[std::size_t(i)] = float(f(top * i / (size - 1)));
    }
    float operator()(float x) const
    {
        const float p = x * scale + 0.5f;
        // (written so that a NaN reads the first point, never past the table)
        return values[std::size_t(p >= 0.0f ? std::min(p, last) : 0.0f)];
    }

    float scale;
    float last;
    std::vector<float> values;
};

// The tables are small enough to stay in a core's cache, so that reading
// them eight at a time is quick: 16,384 points of the signal curves, 4,096
// of the roll-off.
constexpr int kSignalPoints = 1 << 14;

// Signal to light relative to standard white, as the image framework
// decodes it: HLG's reference white at 0.2650 of its peak, PQ's at 203 nits.
// Codes of either range give HLG signals up to about 1.94 (white with a
// full blue difference); past the table they are held at its end. PQ is
// held at its peak: its formula has no meaning past a signal of 1.
const CurveTable& hlgLight()
{
    static const CurveTable table([](double s) { return color::hlgToScene(s) / color::hlgReference; }, 2.0,
                                  kSignalPoints);
    return table;
}

const CurveTable& pqLight()
{
    static const CurveTable table([](double s) { return color::pqToNits(s) / color::pqReferenceWhite; }, 1.0,
                                  kSignalPoints);
    return table;
}

// The colour mapping's roll-off factor for a colour whose brightest channel
// is `top`, from a table. Past kRollOffTop (16 e-folds above the knee) the
// eased channel is 1 to within 1e-7, so the factor is 1 / top, worked out
// rather than read.
constexpr double kRollOffKnee = color::rollOffKnee;
constexpr float kRollOffTop = float(kRollOffKnee + 16 * (1 - kRollOffKnee));

const CurveTable& rollOffFactor()
{
    static const CurveTable table([](double top) { return color::rollOffFactor(top); }, kRollOffTop, 1 << 12);
    return table;
}

const CurveTable& srgbSignal()
{
    static const CurveTable table([](double l) { return color::linearToSrgb(l); }, 1.0, kSignalPoints);
    return table;
}

// HLG's curve past a signal of 0.5 is (exp((s - c) / a) + b) / 12 (BT.2100).
// A channel's signal is Y′ + d, d its share of the chroma, so the
// exponential is a factor of the luma code times one of the chroma sample:
// the first read from a table of the codes, the second worked out once for
// the four pixels the sample covers. Three table reads a pixel become one.
constexpr double kHlgA = 0.17883277, kHlgB = 1 - 4 * kHlgA;
const double kHlgC = 0.5 - kHlgA * std::log(4 * kHlgA);

// exp(Y′ / a) / (12 · white) for each code of `bits`, the codes of the
// full range or of the limited one.
const std::vector<float>& hlgLumaFactors(int bits, bool full)
{
    static const auto table = [](int b, bool f) {
        std::vector<float> t(std::size_t(1) << b);
        for (std::size_t code = 0; code < t.size(); ++code)
            t[code] = float(std::exp(color::codeToLuma(int(code), b, f) / kHlgA) / (12 * color::hlgReference));
        return t;
    };
    static const std::vector<float> eight = table(8, false), ten = table(10, false), fullEight = table(8, true),
                                    fullTen = table(10, true);
    if (full) return bits == 8 ? fullEight : fullTen;
    return bits == 8 ? eight : ten;
}

bool planarFourTwoZero(PixelFormat f) { return f == PixelFormat::yuv420p || f == PixelFormat::yuv420p10; }

// Everything a row needs, worked out once per picture.
struct Conversion {
    float y0 = 0, yk = 0, c0 = 0, ck = 0;  // code → normalised Y′ and C
    std::array<float, 9> m{};              // Y′CbCr → R′G′B′, row-major
    std::array<float, 9> p{};              // source primaries → BT.709
    float wr = 0, wg = 0, wb = 0;          // BT.709 luma weights
    float cbScale = 0, crScale = 0;        // colour differences → Cb, Cr
    const CurveTable* light = nullptr;
    const CurveTable* rollOff = nullptr;
    const CurveTable* signal = nullptr;
    // HLG's luma factors by code (see hlgLumaFactors) where each channel
    // takes Y′ whole; null otherwise, and the vectors read `light`.
    const float* hlgLuma = nullptr;
    int codeMask = 0;
};

// Two rows of the picture and what they become, from the top. The last row
// of a picture of odd height pairs with itself, with nowhere to write the
// copy.
template <typename Code>
struct RowPair {
    const Code* y[2];
    const Code* cb;
    const Code* cr;
    std::uint8_t* yOut[2];
    std::uint8_t* cbOut;
    std::uint8_t* crOut;
};

std::uint8_t quantised(float v, float scale, float offset)
{
    // Rounded to the nearest code: clamped first, so truncation floors.
    const float q = v * scale + (offset + 0.5f);
    return std::uint8_t(q >= 0.0f ? std::min(q, 255.0f) : 0.0f);
}

// One colour, from its luma and its chroma's share of each R′G′B′ channel,
// to the output's sRGB-coded channels.
void encoded(const Conversion& k, float l, const float (&d)[3], float (&out)[3])
{
    const float e[3] = {(*k.light)(k.m[0] * l + d[0]), (*k.light)(k.m[3] * l + d[1]), (*k.light)(k.m[6] * l + d[2])};
    float c[3];
    for (int i = 0; i < 3; ++i) c[i] = k.p[3 * i] * e[0] + k.p[3 * i + 1] * e[1] + k.p[3 * i + 2] * e[2];
    const float top = std::max(c[0], std::max(c[1], c[2]));
    const float factor = top > kRollOffTop ? 1.0f / top : (*k.rollOff)(top);
    for (int i = 0; i < 3; ++i) out[i] = (*k.signal)(c[i] * factor);
}

// Columns [from, width) of a row pair, a sample at a time; `from` is even.
template <typename Code>
void sampleColumns(const Conversion& k, const RowPair<Code>& r, int from, int width)
{
    for (int x = from; x < width; x += 2) {
        const float cb = float(r.cb[x / 2]) * k.ck + k.c0, cr = float(r.cr[x / 2]) * k.ck + k.c0;
        const float d[3] = {k.m[1] * cb + k.m[2] * cr, k.m[4] * cb + k.m[5] * cr, k.m[7] * cb + k.m[8] * cr};
        // Each chroma sample is the mean of the four encoded colours it
        // covers, as the drawn output's is; at a picture's odd edge the
        // colours there count twice, which is the same mean.
        float columnSum[2][3] = {};
        for (int dx = 0; dx < 2; ++dx) {
            const int at = std::min(x + dx, width - 1);
            for (int row = 0; row < 2; ++row) {
                float rgb[3];
                encoded(k, float(r.y[row][at]) * k.yk + k.y0, d, rgb);
                for (int i = 0; i < 3; ++i) columnSum[dx][i] += rgb[i];
                if (r.yOut[row] && x + dx < width)
                    r.yOut[row][x + dx] = quantised(k.wr * rgb[0] + k.wg * rgb[1] + k.wb * rgb[2], 219, 16);
            }
        }
        float mean[3];
        for (int i = 0; i < 3; ++i) mean[i] = (columnSum[0][i] + columnSum[1][i]) * 0.25f;
        const float luma = k.wr * mean[0] + k.wg * mean[1] + k.wb * mean[2];
        r.cbOut[x / 2] = quantised((mean[2] - luma) * k.cbScale, 224, 128);
        r.crOut[x / 2] = quantised((mean[0] - luma) * k.crScale, 224, 128);
    }
}

#if RAVELMOSS_STANDARD_RANGE_AVX2

#define RAVELMOSS_AVX2 __attribute__((target("avx2,fma")))

// A CurveTable as the vectors read it, its constants in registers once per
// row rather than read back after every store.
struct VectorCurve {
    RAVELMOSS_AVX2 explicit VectorCurve(const CurveTable& t)
        : values(t.values.data()), scale(_mm256_set1_ps(t.scale)), last(_mm256_set1_ps(t.last))
    {
    }

    RAVELMOSS_AVX2 __m256 operator()(__m256 x) const
    {
        __m256 p = _mm256_fmadd_ps(x, scale, _mm256_set1_ps(0.5f));
        // max takes its second operand for a NaN: the first point, as above.
        p = _mm256_min_ps(_mm256_max_ps(p, _mm256_setzero_ps()), last);
        return _mm256_i32gather_ps(values, _mm256_cvttps_epi32(p), 4);
    }

    const float* values;
    __m256 scale, last;
};

// Eight codes as 32-bit integers, held to `mask` (a damaged picture's
// samples may carry bits above its depth).
RAVELMOSS_AVX2 inline __m256i eightCodeInts(const std::uint8_t* p, __m256i)
{
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

RAVELMOSS_AVX2 inline __m256i eightCodeInts(const std::uint16_t* p, __m256i mask)
{
    return _mm256_min_epi32(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))), mask);
}

// 2^u for u ≥ -126, to 1e-7 relative: 2^frac(u) by a polynomial (fitted at
// Chebyshev nodes), the whole part added to the exponent.
RAVELMOSS_AVX2 inline __m256 exp2Of(__m256 u)
{
    u = _mm256_max_ps(u, _mm256_set1_ps(-126.0f));
    const __m256 n = _mm256_floor_ps(u);
    const __m256 f = _mm256_sub_ps(u, n);
    __m256 p = _mm256_set1_ps(0.0018937541f);
    p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(0.0089495904f));
    p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(0.055860337f));
    p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(0.24014182f));
    p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(0.69315449f));
    p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(0.99999990f));
    const __m256i whole = _mm256_slli_epi32(_mm256_cvtps_epi32(n), 23);
    return _mm256_castsi256_ps(_mm256_add_epi32(_mm256_castps_si256(p), whole));
}

using EightCodes::eightCodes;
using EightCodes::fourCodes;
using EightCodes::storeBlockChroma;
using EightCodes::storeCodes;

// sampleColumns, eight columns (four chroma samples) at a time, as far as
// whole groups of eight go; returns where it stopped.
template <typename Code>
RAVELMOSS_AVX2 int vectorColumns(const Conversion& k, const RowPair<Code>& r, int width)
{
    const int end = width & ~7;
    const __m256 yk = _mm256_set1_ps(k.yk), y0 = _mm256_set1_ps(k.y0);
    const __m128 ck = _mm_set1_ps(k.ck), c0 = _mm_set1_ps(k.c0);
    __m256 m[9], p[9];
    for (int i = 0; i < 9; ++i) {
        m[i] = _mm256_set1_ps(k.m[std::size_t(i)]);
        p[i] = _mm256_set1_ps(k.p[std::size_t(i)]);
    }
    const __m256 wr = _mm256_set1_ps(k.wr), wg = _mm256_set1_ps(k.wg), wb = _mm256_set1_ps(k.wb);
    const __m256 knee = _mm256_set1_ps(float(kRollOffKnee)), rollOffTop = _mm256_set1_ps(kRollOffTop),
                 one = _mm256_set1_ps(1.0f);
    const VectorCurve light(*k.light), rollOff(*k.rollOff), signal(*k.signal);
    const __m256i codeMask = _mm256_set1_epi32(k.codeMask);
    const __m256 half = _mm256_set1_ps(0.5f), log2eOverA = _mm256_set1_ps(float(1.4426950408889634 / kHlgA)),
                 cLog2eOverA = _mm256_set1_ps(float(kHlgC * 1.4426950408889634 / kHlgA)),
                 hlgOffset = _mm256_set1_ps(float(kHlgB / (12 * color::hlgReference))),
                 hlgSquare = _mm256_set1_ps(float(1 / (3 * color::hlgReference))),
                 hlgTop = _mm256_set1_ps(k.light->values.back());
    // Chroma sample i serves columns 2i and 2i + 1.
    const __m256i spread = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    for (int x = 0; x < end; x += 8) {
        const __m128 cb = _mm_fmadd_ps(fourCodes(r.cb + x / 2), ck, c0);
        const __m128 cr = _mm_fmadd_ps(fourCodes(r.cr + x / 2), ck, c0);
        __m128 four[3];
        __m256 d[3], f[3];
        for (int i = 0; i < 3; ++i) {
            four[i] = _mm_fmadd_ps(_mm_set1_ps(k.m[std::size_t(3 * i + 2)]), cr,
                                   _mm_mul_ps(_mm_set1_ps(k.m[std::size_t(3 * i + 1)]), cb));
            d[i] = _mm256_permutevar8x32_ps(_mm256_castps128_ps256(four[i]), spread);
        }
        if (k.hlgLuma) {
            // exp((d - c) / a) of each sample and channel, two channels a vector.
            const __m256 rg = exp2Of(_mm256_fmsub_ps(_mm256_set_m128(four[1], four[0]), log2eOverA, cLog2eOverA));
            const __m256 bb = exp2Of(_mm256_fmsub_ps(_mm256_set_m128(four[2], four[2]), log2eOverA, cLog2eOverA));
            f[0] = _mm256_permutevar8x32_ps(rg, spread);
            f[1] = _mm256_permutevar8x32_ps(rg, _mm256_add_epi32(spread, _mm256_set1_epi32(4)));
            f[2] = _mm256_permutevar8x32_ps(bb, spread);
        }
        // The block's two rows side by side, so that the one's table reads
        // overlap the other's.
        __m256 c[2][3], top[2];
        for (int row = 0; row < 2; ++row) {
            const __m256i codes = eightCodeInts(r.y[row] + x, codeMask);
            const __m256 l = _mm256_fmadd_ps(_mm256_cvtepi32_ps(codes), yk, y0);
            __m256 e[3];
            if (k.hlgLuma) {
                const __m256 lumaFactor = _mm256_i32gather_ps(k.hlgLuma, codes, 4);
                for (int i = 0; i < 3; ++i) {
                    // As hlgLight() holds it: the signal held to [0, 2], a NaN read as 0.
                    const __m256 signal = _mm256_add_ps(l, d[i]);
                    const __m256 low = _mm256_max_ps(signal, _mm256_setzero_ps());
                    const __m256 high = _mm256_min_ps(_mm256_fmadd_ps(lumaFactor, f[i], hlgOffset), hlgTop);
                    e[i] = _mm256_blendv_ps(_mm256_mul_ps(_mm256_mul_ps(low, low), hlgSquare), high,
                                            _mm256_cmp_ps(signal, half, _CMP_GT_OQ));
                }
            } else {
                for (int i = 0; i < 3; ++i) e[i] = light(_mm256_fmadd_ps(m[3 * i], l, d[i]));
            }
            for (int i = 0; i < 3; ++i)
                c[row][i] =
                    _mm256_fmadd_ps(p[3 * i + 2], e[2], _mm256_fmadd_ps(p[3 * i + 1], e[1], _mm256_mul_ps(p[3 * i], e[0])));
            top[row] = _mm256_max_ps(c[row][0], _mm256_max_ps(c[row][1], c[row][2]));
        }
        // Most of a picture lies below the knee, where the factor is 1.
        __m256 factor[2] = {one, one};
        const __m256 brightest = _mm256_max_ps(top[0], top[1]);
        if (_mm256_movemask_ps(_mm256_cmp_ps(brightest, knee, _CMP_GT_OQ)))
            for (int row = 0; row < 2; ++row) {
                factor[row] = rollOff(top[row]);
                if (_mm256_movemask_ps(_mm256_cmp_ps(brightest, rollOffTop, _CMP_GT_OQ)))
                    factor[row] = _mm256_blendv_ps(factor[row], _mm256_div_ps(one, top[row]),
                                                   _mm256_cmp_ps(top[row], rollOffTop, _CMP_GT_OQ));
            }
        __m256 sum[3];
        for (int row = 0; row < 2; ++row) {
            __m256 rgb[3];
            for (int i = 0; i < 3; ++i) rgb[i] = signal(_mm256_mul_ps(c[row][i], factor[row]));
            for (int i = 0; i < 3; ++i) sum[i] = row == 0 ? rgb[i] : _mm256_add_ps(sum[i], rgb[i]);
            if (r.yOut[row])
                storeCodes(_mm256_fmadd_ps(wb, rgb[2], _mm256_fmadd_ps(wg, rgb[1], _mm256_mul_ps(wr, rgb[0]))), 219,
                           16, r.yOut[row] + x);
        }
        storeBlockChroma(sum, k.wr, k.wg, k.wb, k.cbScale, k.crScale, r.cbOut + x / 2, r.crOut + x / 2);
    }
    return end;
}

#endif

template <typename Code>
void convertPairs(const Conversion& k, const PixelBuffer& hdr, const PixelBuffer& out, int firstPair, int endPair,
                  bool vectors)
{
    const int w = hdr.width(), h = hdr.height();
    for (int pair = firstPair; pair < endPair; ++pair) {
        const int y = 2 * pair;
        const bool two = y + 1 < h;
        const RowPair<Code> r{
            {reinterpret_cast<const Code*>(hdr.row(0, y)), reinterpret_cast<const Code*>(hdr.row(0, two ? y + 1 : y))},
            reinterpret_cast<const Code*>(hdr.row(1, pair)),
            reinterpret_cast<const Code*>(hdr.row(2, pair)),
            {out.row(0, y), two ? out.row(0, y + 1) : nullptr},
            out.row(1, pair),
            out.row(2, pair)};
        int done = 0;
#if RAVELMOSS_STANDARD_RANGE_AVX2
        if (vectors) done = vectorColumns(k, r, w);
#else
        (void)vectors;
#endif
        sampleColumns(k, r, done, w);
    }
}

} // namespace

PixelBuffer converted(const PixelBuffer& hdr, Samples samples)
{
    if (!hdr || !planarFourTwoZero(hdr.format())) return {};
    const ColorTags& tags = hdr.tags();
    const bool hlg = tags.transfer == TransferFunction::hlg;
    if (!hlg && tags.transfer != TransferFunction::pq) return {};
    const int w = hdr.width(), h = hdr.height();
    PixelBuffer out = PixelBuffer::allocate(w, h, PixelFormat::yuv420p, ColorTags::bt709());
    if (!out) return {};

    const int bits = bitDepth(hdr.format());
    // The range changes only how codes stand for signal values: the rest
    // of the conversion is the same for both.
    const bool full = color::isFullRange(tags, hdr.format());
    Conversion k;
    k.y0 = float(color::codeToLuma(0, bits, full));
    k.yk = float(color::codeToLuma(1, bits, full)) - k.y0;
    k.c0 = float(color::codeToChroma(0, bits, full));
    k.ck = float(color::codeToChroma(1, bits, full)) - k.c0;
    const auto toRgb = color::yCbCrToRgb(color::effectiveMatrix(tags, h));
    const auto prim = color::primariesConversion(color::effectivePrimaries(tags), ColorPrimaries::bt709);
    for (std::size_t i = 0; i < 9; ++i) {
        k.m[i] = float(toRgb[i]);
        k.p[i] = float(prim[i]);
    }
    const auto [kr, kb] = color::lumaCoefficients(YCbCrMatrix::bt709);
    k.wr = float(kr);
    k.wb = float(kb);
    k.wg = 1 - k.wr - k.wb;
    k.cbScale = float(0.5 / (1 - kb));
    k.crScale = float(0.5 / (1 - kr));
    k.light = hlg ? &hlgLight() : &pqLight();
    k.rollOff = &rollOffFactor();
    k.signal = &srgbSignal();
    k.codeMask = (1 << bits) - 1;
    if (hlg && k.m[0] == 1 && k.m[3] == 1 && k.m[6] == 1) k.hlgLuma = hlgLumaFactors(bits, full).data();

    const bool vectors = samples == Samples::vectorsWhereAvailable && processorHasVectors();
    // Bands of at least eight row pairs: less is not worth waking a thread for.
    foundation::RowBands::share((h + 1) / 2, 8, [&](int first, int end) {
        if (bits == 8)
            convertPairs<std::uint8_t>(k, hdr, out, first, end, vectors);
        else
            convertPairs<std::uint16_t>(k, hdr, out, first, end, vectors);
    });
    return out;
}

} // namespace ravelmoss::image::StandardRange

// Not for the files compiled after this one in its unit.
#undef RAVELMOSS_AVX2
#undef RAVELMOSS_STANDARD_RANGE_AVX2

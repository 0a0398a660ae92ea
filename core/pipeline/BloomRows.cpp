#include "core/pipeline/BloomRows.h"

#include "platform/foundation/RowBands.h"
#include "platform/image/EightCodes.h"
#include "platform/image/filters/FilterFormulas.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#define RAVELMOSS_BLOOM_ROWS_AVX2 1
#endif

namespace ravelmoss::BloomRows {

namespace {

using image::EightCodes::processorHasVectors;

// The drawn blur keeps its residual Gaussian at most this many reduced
// pixels; a glow, smooth by nature, one halving further down.
constexpr double blurResidualAtMost = 4, glowResidualAtMost = 2;

int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int ceilDiv(int a, int b) { return -floorDiv(-a, b); }

// One sample of a reduced level: the weights of the picture's samples
// first, first + 1, ...
struct Reach {
    int first = 0;
    std::vector<float> weights;
    // The weights in pairs, each spread over the four channels of two
    // neighbouring pixels: eight at a time.
    std::vector<float> pairs;
    int end() const { return first + int(weights.size()); }
};

// Along one axis of the picture: the reduced level over [lo, lo + size),
// each sample as weights of the picture's samples. Each level is computed a
// little beyond the picture's reduced edges, and read beyond that as its
// edge samples repeated, as the drawn chain does with a picture clamped to
// its edges; the picture's own samples are clamped to [0, n).
struct Reduction {
    int lo = 0;
    std::vector<Reach> at;
    int hi() const { return lo + int(at.size()); }
};

Reduction reductionAlong(int n, int halvings)
{
    struct Sparse {
        int first = 0;
        std::vector<double> weights;
    };
    int lo = 0, hi = n;
    std::vector<Sparse> level(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) level[std::size_t(i)] = {i, {1.0}};
    // The level `stride` times smaller, each sample the taps `taps` from
    // stride × i - (taps / 2 - stride / 2) on, over the current level read
    // with its edges repeated.
    auto reduce = [&](int stride, const std::vector<double>& taps) {
        const int start = stride / 2 - int(taps.size()) / 2;
        const int newLo = floorDiv(lo, stride) - 2, newHi = ceilDiv(hi, stride) + 2;
        std::vector<Sparse> next(std::size_t(newHi - newLo));
        for (int i = newLo; i < newHi; ++i) {
            int first = std::numeric_limits<int>::max(), end = std::numeric_limits<int>::min();
            auto source = [&](std::size_t k) -> const Sparse& {
                return level[std::size_t(std::clamp(stride * i + start + int(k), lo, hi - 1) - lo)];
            };
            for (std::size_t k = 0; k < taps.size(); ++k) {
                first = std::min(first, source(k).first);
                end = std::max(end, source(k).first + int(source(k).weights.size()));
            }
            Sparse s{first, std::vector<double>(std::size_t(end - first), 0.0)};
            for (std::size_t k = 0; k < taps.size(); ++k) {
                const Sparse& from = source(k);
                for (std::size_t j = 0; j < from.weights.size(); ++j)
                    s.weights[std::size_t(from.first - first) + j] += taps[k] * from.weights[j];
            }
            next[std::size_t(i - newLo)] = std::move(s);
        }
        level = std::move(next);
        lo = newLo;
        hi = newHi;
    };
    int done = 0;
    // Two or more halvings start with both of the first at once: 1, 3, 5,
    // 7, 7, 5, 3, 1 (32nds) about 4i + 2.
    if (halvings >= 2) {
        reduce(4, {1 / 32.0, 3 / 32.0, 5 / 32.0, 7 / 32.0, 7 / 32.0, 5 / 32.0, 3 / 32.0, 1 / 32.0});
        done = 2;
    }
    // Each further halving 1, 3, 3, 1 (eighths) about 2i + 1.
    for (; done < halvings; ++done) reduce(2, {1 / 8.0, 3 / 8.0, 3 / 8.0, 1 / 8.0});
    Reduction r;
    r.lo = lo;
    for (Sparse& s : level) {
        Reach reach{s.first, {}, {}};
        for (double w : s.weights) reach.weights.push_back(float(w));
        for (std::size_t k = 0; k + 1 < reach.weights.size(); k += 2)
            for (std::size_t j = 0; j < 8; ++j) reach.pairs.push_back(reach.weights[k + j / 4]);
        r.at.push_back(std::move(reach));
    }
    return r;
}

// The one-sided weights w[0], w[1], ... of the separable Gaussian the drawn
// chain runs at the reduced size (w[0] the centre; both sides sum to 1).
std::vector<float> gaussianWeights(double sigma, bool narrowAllowed)
{
    if (!(sigma > 0)) return {1.0f};
    if (narrowAllowed)
        if (const auto narrow = image::formulas::narrowGaussian(sigma)) {
            // The pair at 1 and 2 read together: its weight split back into
            // the two taps the bilinear read mixes.
            const double o = narrow->offset;
            return {float(narrow->centre), float(narrow->pair * (2 - o)), float(narrow->pair * (o - 1))};
        }
    const int radius = int(std::ceil(3 * sigma));
    const double k = -0.5 / (sigma * sigma);
    std::vector<double> w{1.0};
    double total = 1;
    for (int i = 1; i <= radius; ++i) {
        const double e = std::exp(k * i * i);
        // Weights that underflow add nothing, as in the drawn passes.
        if (e <= 0) break;
        w.push_back(e);
        total += 2 * e;
    }
    std::vector<float> out;
    for (double e : w) out.push_back(float(e / total));
    return out;
}

// Where the enlargement by `scale` reads the blurred level for each of the
// picture's n samples along an axis (bilinear, pixel centres): the level
// sample before it, counted from `lo`, and the weight of the one after.
// Returns the level range [lo, hi) it reads.
std::pair<int, int> enlargement(int n, double scale, std::vector<std::int32_t>& before, std::vector<float>& weight)
{
    before.resize(std::size_t(n));
    weight.resize(std::size_t(n));
    int lo = 0, hi = 0;
    for (int i = 0; i < n; ++i) {
        const double u = (i + 0.5) / scale - 0.5;
        const int j = int(std::floor(u));
        before[std::size_t(i)] = j;
        weight[std::size_t(i)] = float(u - j);
        if (i == 0) lo = j;
        hi = std::max(hi, j + 2);
    }
    for (auto& j : before) j -= lo;
    return {lo, hi};
}

// --- Rows --------------------------------------------------------------------

// A picture row reduced across: each level column the weighted sum of the
// picture's pixels it reaches.
void reduceAcross(const Reduction& across, const float* row, float* out)
{
    for (std::size_t j = 0; j < across.at.size(); ++j) {
        const Reach& r = across.at[j];
        float s[4] = {0, 0, 0, 0};
        const float* p = row + 4 * std::ptrdiff_t(r.first);
        for (std::size_t k = 0; k < r.weights.size(); ++k)
            for (int c = 0; c < 4; ++c) s[c] += r.weights[k] * p[4 * k + std::size_t(c)];
        for (int c = 0; c < 4; ++c) out[4 * j + std::size_t(c)] = s[c];
    }
}

// out += w × in, over `count` floats.
void addScaled(float* out, const float* in, float w, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) out[i] += w * in[i];
}

// One level row blurred across: columns [from, from + count) (level
// indices) of the Gaussian of `row`, whose columns [lo, hi) repeat their
// edges beyond. The row is first laid out with its edges repeated as far as
// the taps reach, so that each tap is one run of `add` over the whole row.
void gaussianAcross(const float* row, int lo, int hi, const std::vector<float>& w, int from, int count, float* out,
                    void (*add)(float*, const float*, float, std::size_t))
{
    const int radius = int(w.size()) - 1;
    thread_local std::vector<float> padded;
    padded.resize(4 * std::size_t(count + 2 * radius));
    for (int i = 0; i < count + 2 * radius; ++i) {
        const float* p = row + 4 * std::ptrdiff_t(std::clamp(from - radius + i, lo, hi - 1) - lo);
        std::copy(p, p + 4, padded.begin() + 4 * std::ptrdiff_t(i));
    }
    const std::size_t samples = 4 * std::size_t(count);
    std::fill(out, out + samples, 0.0f);
    const float* centre = padded.data() + 4 * std::ptrdiff_t(radius);
    add(out, centre, w[0], samples);
    for (int k = 1; k <= radius; ++k) {
        add(out, centre - 4 * std::ptrdiff_t(k), w[std::size_t(k)], samples);
        add(out, centre + 4 * std::ptrdiff_t(k), w[std::size_t(k)], samples);
    }
}

// What each pixel takes from the enlarged glow `g` (`amount` the look's
// intensity): the bloom screens it over the pixel, the gloom pulls the
// pixel down towards it, a plain blur is the glow itself.
enum class Over { screen, gloom, replace };

inline void overPixel(Over op, const float* g, float* p, float amount)
{
    switch (op) {
    case Over::screen:
        for (int c = 0; c < 3; ++c) p[c] += amount * g[c] * (1 - std::clamp(p[c], 0.0f, 1.0f));
        p[3] += (1 - p[3]) * g[3] * std::min(amount, 1.0f);
        return;
    case Over::gloom: {
        const float t = std::clamp(amount, 0.0f, 1.0f);
        for (int c = 0; c < 4; ++c) p[c] += t * (std::min(p[c], g[c]) - p[c]);
        return;
    }
    case Over::replace:
        for (int c = 0; c < 4; ++c) p[c] = g[c];
        return;
    }
}

// The row `y` of the enlarged glow, one sample at a time: its two level
// rows mixed once for the whole row, then each pixel mixes its two level
// columns.
void overRow(Over op, const Glow& glow, int y, float* rgba, int width, float amount)
{
    const std::size_t stride = 4 * std::size_t(glow.columns);
    const float* below = glow.rgba.data() + std::size_t(glow.below[std::size_t(y)]) * stride;
    const float* above = below + stride;
    const float ty = glow.aboveWeight[std::size_t(y)];
    thread_local std::vector<float> mixed;
    mixed.resize(stride);
    for (std::size_t k = 0; k < stride; ++k) mixed[k] = below[k] + ty * (above[k] - below[k]);
    for (int x = 0; x < width; ++x) {
        const float* l = mixed.data() + 4 * std::ptrdiff_t(glow.left[std::size_t(x)]);
        const float tx = glow.rightWeight[std::size_t(x)];
        float g[4];
        for (int c = 0; c < 4; ++c) g[c] = l[c] + tx * (l[4 + c] - l[c]);
        overPixel(op, g, rgba + 4 * std::ptrdiff_t(x), amount);
    }
}

#if RAVELMOSS_BLOOM_ROWS_AVX2

#define RAVELMOSS_BLOOM_AVX2 __attribute__((target("avx2,fma")))

// reduceAcross two pixels (eight samples) at a time.
RAVELMOSS_BLOOM_AVX2 void reduceAcrossVectors(const Reduction& across, const float* row, float* out)
{
    for (std::size_t j = 0; j < across.at.size(); ++j) {
        const Reach& r = across.at[j];
        const float* p = row + 4 * std::ptrdiff_t(r.first);
        const float* w = r.pairs.data();
        const std::size_t n = r.weights.size();
        __m256 even = _mm256_setzero_ps(), odd = _mm256_setzero_ps();
        std::size_t k = 0;
        for (; k + 4 <= n; k += 4) {
            even = _mm256_fmadd_ps(_mm256_loadu_ps(w + 4 * k), _mm256_loadu_ps(p + 4 * k), even);
            odd = _mm256_fmadd_ps(_mm256_loadu_ps(w + 4 * k + 8), _mm256_loadu_ps(p + 4 * k + 8), odd);
        }
        if (k + 2 <= n) {
            even = _mm256_fmadd_ps(_mm256_loadu_ps(w + 4 * k), _mm256_loadu_ps(p + 4 * k), even);
            k += 2;
        }
        even = _mm256_add_ps(even, odd);
        __m128 sum = _mm_add_ps(_mm256_castps256_ps128(even), _mm256_extractf128_ps(even, 1));
        if (k < n) sum = _mm_fmadd_ps(_mm_set1_ps(r.weights[k]), _mm_loadu_ps(p + 4 * k), sum);
        _mm_storeu_ps(out + 4 * j, sum);
    }
}

RAVELMOSS_BLOOM_AVX2 void addScaledVectors(float* out, const float* in, float w, std::size_t count)
{
    const __m256 ww = _mm256_set1_ps(w);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(out + i, _mm256_fmadd_ps(ww, _mm256_loadu_ps(in + i), _mm256_loadu_ps(out + i)));
    for (; i < count; ++i) out[i] += w * in[i];
}

// overRow two pixels at a time.
template <Over op>
RAVELMOSS_BLOOM_AVX2 void overRowVectors(const Glow& glow, int y, float* rgba, int width, float amount)
{
    const std::size_t stride = 4 * std::size_t(glow.columns);
    const float* below = glow.rgba.data() + std::size_t(glow.below[std::size_t(y)]) * stride;
    const float* above = below + stride;
    thread_local std::vector<float> mixed;
    mixed.resize(stride);
    float* v = mixed.data();
    {
        const float t = glow.aboveWeight[std::size_t(y)];
        const __m256 tt = _mm256_set1_ps(t);
        std::size_t i = 0;
        for (; i + 8 <= stride; i += 8) {
            const __m256 b = _mm256_loadu_ps(below + i);
            _mm256_storeu_ps(v + i, _mm256_fmadd_ps(tt, _mm256_sub_ps(_mm256_loadu_ps(above + i), b), b));
        }
        for (; i < stride; ++i) v[i] = below[i] + t * (above[i] - below[i]);
    }
    const __m256 strength = _mm256_set1_ps(amount), share = _mm256_set1_ps(std::min(amount, 1.0f));
    const __m256 pull = _mm256_set1_ps(std::clamp(amount, 0.0f, 1.0f));
    const __m256 one = _mm256_set1_ps(1), zero = _mm256_setzero_ps();
    const __m256i spread = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
    const std::int32_t* left = glow.left.data();
    const float* weight = glow.rightWeight.data();
    int x = 0;
    for (; x + 2 <= width; x += 2) {
        const __m256 a = _mm256_loadu_ps(v + 4 * std::ptrdiff_t(left[x]));
        const __m256 b = _mm256_loadu_ps(v + 4 * std::ptrdiff_t(left[x + 1]));
        const __m256 lefts = _mm256_permute2f128_ps(a, b, 0x20), rights = _mm256_permute2f128_ps(a, b, 0x31);
        const __m256 t = _mm256_permutevar8x32_ps(
            _mm256_castps128_ps256(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(weight + x)))), spread);
        const __m256 g = _mm256_fmadd_ps(t, _mm256_sub_ps(rights, lefts), lefts);
        float* p = rgba + 4 * std::ptrdiff_t(x);
        if constexpr (op == Over::screen) {
            const __m256 c = _mm256_loadu_ps(p);
            const __m256 base = _mm256_min_ps(_mm256_max_ps(c, zero), one);
            const __m256 rgb = _mm256_fmadd_ps(_mm256_mul_ps(strength, g), _mm256_sub_ps(one, base), c);
            const __m256 alpha = _mm256_fmadd_ps(_mm256_sub_ps(one, c), _mm256_mul_ps(g, share), c);
            _mm256_storeu_ps(p, _mm256_blend_ps(rgb, alpha, 0x88));
        } else if constexpr (op == Over::gloom) {
            const __m256 c = _mm256_loadu_ps(p);
            _mm256_storeu_ps(p, _mm256_fmadd_ps(pull, _mm256_sub_ps(_mm256_min_ps(c, g), c), c));
        } else {
            _mm256_storeu_ps(p, g);
        }
    }
    if (x < width) {
        const float* l = v + 4 * std::ptrdiff_t(left[x]);
        float g[4];
        for (int c = 0; c < 4; ++c) g[c] = l[c] + weight[x] * (l[4 + c] - l[c]);
        overPixel(op, g, rgba + 4 * std::ptrdiff_t(x), amount);
    }
}

#else

void reduceAcrossVectors(const Reduction&, const float*, float*) {}
void addScaledVectors(float*, const float*, float, std::size_t) {}
template <Over op> void overRowVectors(const Glow&, int, float*, int, float) {}

#endif

// The drawn Gaussian blur of the picture clamped to its edges, its residual
// blur at most `residualAtMost` reduced pixels, kept at the reduced size.
std::shared_ptr<const Glow> blurChain(int width, int height, double sigma, double residualAtMost, const RowSource& rows,
                                      Samples samples)
{
    auto glow = std::make_shared<Glow>();
    glow->samples = samples;
    const bool vectors = samples == Samples::vectorsWhereAvailable && processorHasVectors();
    const auto add = vectors ? addScaledVectors : addScaled;
    if (width <= 0 || height <= 0) return glow;
    glow->width = width;
    glow->height = height;

    // The drawn chain: a narrow Gaussian in one pass at full size, a wider
    // one after halvings that leave at most `residualAtMost` reduced pixels.
    // (A radius that is not a number, or endless, leaves the picture as it
    // is rather than halving it for ever.)
    int halvings = 0;
    std::vector<float> weights;
    if (!std::isfinite(sigma)) {
        weights = {1.0f};
    } else if (!(sigma > 0) || image::formulas::narrowGaussian(sigma)) {
        weights = gaussianWeights(sigma, true);
    } else {
        const image::formulas::BlurPlan plan = image::formulas::gaussianBlurPlan(sigma, residualAtMost);
        halvings = plan.halvings;
        weights = gaussianWeights(plan.residualSigma, false);
    }
    const double scale = std::exp2(halvings);
    const int radius = int(weights.size()) - 1;
    const Reduction across = reductionAlong(width, halvings);
    // Vertically the level's rows count from the bottom.
    const Reduction up = reductionAlong(height, halvings);
    const auto [gx0, gx1] = enlargement(width, scale, glow->left, glow->rightWeight);
    std::vector<std::int32_t> belowFromBottom;
    std::vector<float> aboveFromBottom;
    const auto [gy0, gy1] = enlargement(height, scale, belowFromBottom, aboveFromBottom);
    glow->below.resize(std::size_t(height));
    glow->aboveWeight.resize(std::size_t(height));
    for (int y = 0; y < height; ++y) {
        glow->below[std::size_t(y)] = belowFromBottom[std::size_t(height - 1 - y)];
        glow->aboveWeight[std::size_t(y)] = aboveFromBottom[std::size_t(height - 1 - y)];
    }
    glow->columns = gx1 - gx0;
    glow->rows = gy1 - gy0;

    // The level's rows, each blurred across over the columns the enlargement
    // reads.
    const int levelColumns = int(across.at.size()), levelRows = int(up.at.size());
    const std::size_t levelStride = 4 * std::size_t(levelColumns), stride = 4 * std::size_t(glow->columns);
    std::vector<float> blurredAcross(std::size_t(levelRows) * stride);
    foundation::RowBands::share(levelRows, 4, [&](int first, int end) {
        // The picture rows these level rows reach, each read once.
        int from = height, to = 0;
        for (int r = first; r < end; ++r) {
            from = std::min(from, up.at[std::size_t(r)].first);
            to = std::max(to, up.at[std::size_t(r)].end());
        }
        std::vector<float> level(std::size_t(end - first) * levelStride, 0.0f);
        std::vector<float> row(4 * std::size_t(width)), reduced(levelStride);
        for (int b = from; b < to; ++b) {
            rows(height - 1 - b, row.data());
            (vectors ? reduceAcrossVectors : reduceAcross)(across, row.data(), reduced.data());
            for (int r = first; r < end; ++r) {
                const Reach& reach = up.at[std::size_t(r)];
                if (b >= reach.first && b < reach.end())
                    add(level.data() + std::size_t(r - first) * levelStride, reduced.data(),
                              reach.weights[std::size_t(b - reach.first)], levelStride);
            }
        }
        for (int r = first; r < end; ++r)
            gaussianAcross(level.data() + std::size_t(r - first) * levelStride, across.lo, across.hi(), weights, gx0,
                           glow->columns, blurredAcross.data() + std::size_t(r) * stride, add);
    });

    // Then up and down, over the rows the enlargement reads.
    glow->rgba.assign(std::size_t(glow->rows) * stride, 0.0f);
    foundation::RowBands::share(glow->rows, 8, [&](int first, int end) {
        for (int r = first; r < end; ++r) {
            float* out = glow->rgba.data() + std::size_t(r) * stride;
            auto levelRow = [&](int j) {
                return blurredAcross.data() + std::size_t(std::clamp(j, up.lo, up.hi() - 1) - up.lo) * stride;
            };
            const int j = gy0 + r;
            add(out, levelRow(j), weights[0], stride);
            for (int k = 1; k <= radius; ++k) {
                add(out, levelRow(j - k), weights[std::size_t(k)], stride);
                add(out, levelRow(j + k), weights[std::size_t(k)], stride);
            }
        }
    });
    return glow;
}

void over(Over op, const Glow& glow, int y, float* rgba, int width, double amount)
{
    if (y < 0 || y >= glow.height) return;
    width = std::min(width, glow.width);
    if (glow.samples == Samples::vectorsWhereAvailable && processorHasVectors()) {
        switch (op) {
        case Over::screen: return overRowVectors<Over::screen>(glow, y, rgba, width, float(amount));
        case Over::gloom: return overRowVectors<Over::gloom>(glow, y, rgba, width, float(amount));
        case Over::replace: return overRowVectors<Over::replace>(glow, y, rgba, width, float(amount));
        }
    }
    overRow(op, glow, y, rgba, width, float(amount));
}

} // namespace

std::shared_ptr<const Glow> glowOf(int width, int height, double sigma, const RowSource& rows, Samples samples)
{
    return blurChain(width, height, sigma, glowResidualAtMost, rows, samples);
}

void screen(const Glow& glow, int y, float* rgba, int width, double intensity)
{
    over(Over::screen, glow, y, rgba, width, intensity);
}

std::shared_ptr<const Glow> blurOf(int width, int height, double sigma, const RowSource& rows, Samples samples)
{
    return blurChain(width, height, sigma, blurResidualAtMost, rows, samples);
}

void blurredRow(const Glow& blur, int y, float* rgba, int width)
{
    over(Over::replace, blur, y, rgba, width, 0);
}

void gloom(const Glow& blur, int y, float* rgba, int width, double intensity)
{
    over(Over::gloom, blur, y, rgba, width, intensity);
}

} // namespace ravelmoss::BloomRows

#undef RAVELMOSS_BLOOM_AVX2
#undef RAVELMOSS_BLOOM_ROWS_AVX2

#include "core/pipeline/BloomRows.h"

#include "core/pipeline/RowBands.h"
#include "platform/image/filters/FilterFormulas.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <limits>

namespace ravelmoss::BloomRows {

namespace {

// A glow is smooth: the drawn bloom keeps its residual blur at most this
// many reduced pixels, one halving further down than a plain blur.
constexpr double residualAtMost = 2;

int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int ceilDiv(int a, int b) { return -floorDiv(-a, b); }

// One sample of a reduced level: the weights of the picture's samples
// first, first + 1, ...
struct Reach {
    int first = 0;
    std::vector<float> weights;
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
        Reach reach{s.first, {}};
        for (double w : s.weights) reach.weights.push_back(float(w));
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
std::pair<int, int> enlargement(int n, int scale, std::vector<std::int32_t>& before, std::vector<float>& weight)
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
// edges beyond.
void gaussianAcross(const float* row, int lo, int hi, const std::vector<float>& w, int from, int count, float* out)
{
    const int radius = int(w.size()) - 1;
    for (int i = 0; i < count; ++i) {
        const int x = from + i;
        float s[4];
        const float* centre = row + 4 * std::ptrdiff_t(std::clamp(x, lo, hi - 1) - lo);
        for (int c = 0; c < 4; ++c) s[c] = w[0] * centre[c];
        for (int k = 1; k <= radius; ++k) {
            const float* a = row + 4 * std::ptrdiff_t(std::clamp(x - k, lo, hi - 1) - lo);
            const float* b = row + 4 * std::ptrdiff_t(std::clamp(x + k, lo, hi - 1) - lo);
            for (int c = 0; c < 4; ++c) s[c] += w[std::size_t(k)] * (a[c] + b[c]);
        }
        for (int c = 0; c < 4; ++c) out[4 * std::ptrdiff_t(i) + c] = s[c];
    }
}

} // namespace

std::shared_ptr<const Glow> glowOf(int width, int height, double sigma, const RowSource& rows, Samples samples)
{
    auto glow = std::make_shared<Glow>();
    glow->samples = samples;
    if (width <= 0 || height <= 0) return glow;
    glow->width = width;
    glow->height = height;

    // The drawn chain: a narrow Gaussian in one pass at full size, a wider
    // one after halvings that leave at most `residualAtMost` reduced pixels.
    int halvings = 0;
    std::vector<float> weights;
    if (!(sigma > 0) || image::formulas::narrowGaussian(sigma)) {
        weights = gaussianWeights(sigma, true);
    } else {
        const image::formulas::BlurPlan plan = image::formulas::gaussianBlurPlan(sigma, residualAtMost);
        halvings = plan.halvings;
        weights = gaussianWeights(plan.residualSigma, false);
    }
    const int scale = 1 << halvings, radius = int(weights.size()) - 1;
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
    RowBands::share(levelRows, 4, [&](int first, int end) {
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
            reduceAcross(across, row.data(), reduced.data());
            for (int r = first; r < end; ++r) {
                const Reach& reach = up.at[std::size_t(r)];
                if (b >= reach.first && b < reach.end())
                    addScaled(level.data() + std::size_t(r - first) * levelStride, reduced.data(),
                              reach.weights[std::size_t(b - reach.first)], levelStride);
            }
        }
        for (int r = first; r < end; ++r)
            gaussianAcross(level.data() + std::size_t(r - first) * levelStride, across.lo, across.hi(), weights, gx0,
                           glow->columns, blurredAcross.data() + std::size_t(r) * stride);
    });

    // Then up and down, over the rows the enlargement reads.
    glow->rgba.assign(std::size_t(glow->rows) * stride, 0.0f);
    RowBands::share(glow->rows, 8, [&](int first, int end) {
        for (int r = first; r < end; ++r) {
            float* out = glow->rgba.data() + std::size_t(r) * stride;
            auto levelRow = [&](int j) {
                return blurredAcross.data() + std::size_t(std::clamp(j, up.lo, up.hi() - 1) - up.lo) * stride;
            };
            const int j = gy0 + r;
            addScaled(out, levelRow(j), weights[0], stride);
            for (int k = 1; k <= radius; ++k) {
                addScaled(out, levelRow(j - k), weights[std::size_t(k)], stride);
                addScaled(out, levelRow(j + k), weights[std::size_t(k)], stride);
            }
        }
    });
    return glow;
}

void screen(const Glow& glow, int y, float* rgba, int width, double intensity)
{
    if (y < 0 || y >= glow.height) return;
    width = std::min(width, glow.width);
    const std::size_t stride = 4 * std::size_t(glow.columns);
    const float* below = glow.rgba.data() + std::size_t(glow.below[std::size_t(y)]) * stride;
    const float* above = below + stride;
    const float ty = glow.aboveWeight[std::size_t(y)];
    const float i = float(intensity), alphaShare = std::min(i, 1.0f);
    for (int x = 0; x < width; ++x) {
        const std::size_t j = 4 * std::size_t(glow.left[std::size_t(x)]);
        const float tx = glow.rightWeight[std::size_t(x)];
        float g[4];
        for (std::size_t c = 0; c < 4; ++c) {
            const float l = below[j + c] + ty * (above[j + c] - below[j + c]);
            const float r = below[j + 4 + c] + ty * (above[j + 4 + c] - below[j + 4 + c]);
            g[c] = l + tx * (r - l);
        }
        float* p = rgba + 4 * std::ptrdiff_t(x);
        for (int c = 0; c < 3; ++c) p[c] += i * g[c] * (1 - std::clamp(p[c], 0.0f, 1.0f));
        p[3] += (1 - p[3]) * g[3] * alphaShare;
    }
}

} // namespace ravelmoss::BloomRows

#include "core/pipeline/JoinedFrame.h"

#include "core/pipeline/MixedFrame.h"
#include "core/pipeline/RowBands.h"
#include "core/pipeline/ScaledDrawing.h"
#include "platform/image/ColorSpace.h"
#include "platform/image/ImageContext.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace ravelmoss::JoinedFrame {

namespace {

using image::PixelBuffer;
using image::PixelFormat;
namespace color = image::color;

// An 8-bit 4:2:0 frame's samples, its chroma planar or interleaved.
struct Planes {
    const PixelBuffer* frame = nullptr;
    bool interleaved = false;
    int width = 0, height = 0;

    int luma(int x, int r) const { return frame->row(0, r)[x]; }
    int cb(int cx, int cy) const { return interleaved ? frame->row(1, cy)[2 * cx] : frame->row(1, cy)[cx]; }
    int cr(int cx, int cy) const { return interleaved ? frame->row(1, cy)[2 * cx + 1] : frame->row(2, cy)[cx]; }
};

// What a picture moved by (dx, dy) output pixels (right, down) shows at one
// output pixel, read as the drawn path reads a Y′CbCr picture: the luma
// filtered between the nearest texels inside the picture, the chroma of
// the block the point falls in, and the part of the pixel the picture
// covers.
struct Sample {
    float luma = 0;
    int cb = 128, cr = 128;
    float cover = 0;
};

// One axis of a read at texel coordinate t of a picture `size` texels long:
// the two texels and the second's weight, and the chroma sample's index.
struct Axis {
    int first = 0, second = 0;
    float weight = 0;
    int chroma = 0;
    float cover = 0;
};

Axis axisAt(double t, int size)
{
    Axis a;
    a.cover = float(std::clamp(std::min(t + 0.5, size - t + 0.5), 0.0, 1.0));
    const double inside = std::clamp(t, 0.5, size - 0.5);
    const double u = inside - 0.5;
    a.first = std::clamp(int(std::floor(u)), 0, size - 1);
    a.second = std::min(a.first + 1, size - 1);
    a.weight = float(u - std::floor(u));
    a.chroma = std::min(int(std::floor(inside / 2)), size / 2 - 1);
    return a;
}

Sample sampleOf(const Planes& p, const Axis& ax, const Axis& ay)
{
    Sample s;
    auto row = [&](int r) {
        return float(p.luma(ax.first, r)) * (1 - ax.weight) + float(p.luma(ax.second, r)) * ax.weight;
    };
    s.luma = ay.weight == 0 ? row(ay.first) : row(ay.first) * (1 - ay.weight) + row(ay.second) * ay.weight;
    s.cb = p.cb(ax.chroma, ay.chroma);
    s.cr = p.cr(ax.chroma, ay.chroma);
    s.cover = ax.cover * ay.cover;
    return s;
}

// A curve sampled at `points` points over [lo, hi], read at the nearest;
// inputs past the ends (and a value that is not a number) take the end
// values. With 16,384 points the step is far below a code of the output.
struct Curve {
    template <typename F>
    Curve(F&& f, double lo, double hi, int points)
        : lo(float(lo)), scale(float((points - 1) / (hi - lo))), last(float(points - 1)), values(std::size_t(points))
    {
        for (int i = 0; i < points; ++i) values[std::size_t(i)] = float(f(lo + (hi - lo) * i / (points - 1)));
    }
    float operator()(float x) const
    {
        const float p = (x - lo) * scale + 0.5f;
        // (an int, not a size_t: the conversion is one instruction)
        return values[std::size_t(int(p >= 0.0f ? std::min(p, last) : 0.0f))];
    }

    float lo, scale, last;
    std::vector<float> values;
};

// BT.709 limited-range coding, both ways, as the image context decodes a
// source and writes its 4:2:0 output, with the sRGB curves as tables.
struct Coding {
    std::array<float, 9> toRgb{};
    float kr = 0, kb = 0;
    // Signals of colours inside the gamut stay within 0…1; those outside
    // reach past either end, where the curve goes on as the drawn one does
    // (odd about 0). Light past 0…1 codes as its end.
    Curve toLight{[](double e) { return color::srgbToLinear(e); }, -0.5, 1.5, 1 << 15};
    Curve toSignal{[](double l) { return color::linearToSrgb(l); }, 0.0, 1.0, 1 << 14};

    Coding()
    {
        const auto m = color::yCbCrToRgb(image::YCbCrMatrix::bt709);
        for (std::size_t i = 0; i < 9; ++i) toRgb[i] = float(m[i]);
        const auto [r, b] = color::lumaCoefficients(image::YCbCrMatrix::bt709);
        kr = float(r);
        kb = float(b);
    }

    // A sample's light (linear, BT.709 primaries), times `weight`, added to `light`.
    void addLight(const Sample& s, float weight, std::array<float, 3>& light) const
    {
        const float y = (s.luma - 16) * (1.0f / 219), cb = float(s.cb - 128) * (1.0f / 224),
                    cr = float(s.cr - 128) * (1.0f / 224);
        for (std::size_t i = 0; i < 3; ++i)
            light[i] += weight * toLight(toRgb[3 * i] * y + toRgb[3 * i + 1] * cb + toRgb[3 * i + 2] * cr);
    }

    // Light to the output's sRGB-coded channels, clipped to 0…1 (a value
    // that is not a number to 0, as the drawn output cleans it).
    std::array<float, 3> encoded(const std::array<float, 3>& light) const
    {
        std::array<float, 3> out{};
        for (std::size_t i = 0; i < 3; ++i) out[i] = toSignal(light[i]);
        return out;
    }

    float lumaOf(const std::array<float, 3>& e) const { return kr * e[0] + (1 - kr - kb) * e[1] + kb * e[2]; }
    float cbOf(const std::array<float, 3>& e) const { return (e[2] - lumaOf(e)) / (2 * (1 - kb)); }
    float crOf(const std::array<float, 3>& e) const { return (e[0] - lumaOf(e)) / (2 * (1 - kr)); }
};

std::uint8_t code(float v, float scale, float offset)
{
    const float q = v * scale + offset + 0.5f;
    return std::uint8_t(q >= 0.0f ? std::min(q, 255.0f) : 0.0f);
}

// The two pictures of a join and where each shows: per output pixel, the
// weights of the outgoing and the incoming picture (and of a colour).
struct Join {
    Planes from, to;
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
    };
    Weights weights = Weights::covers;
    double m0 = 0, mx = 0, my = 0;
    float fromWeight = 0, toWeight = 0, colourWeight = 0;
    std::array<float, 3> colour{}; // linear
};

// What a block's pixel is made of.
enum class Made : std::uint8_t { from, to, mixed };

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

// The row pairs [firstPair, endPair) of a dissolve or a fade between two
// pictures that do not move: every pixel mixed in light, each block's
// chroma decoded once for its four pixels.
void mixRows(const Join& j, const Coding& k, const PixelBuffer& out, int firstPair, int endPair)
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
        for (int bx = 0; bx < w / 2; ++bx) {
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
            case Join::Weights::constant:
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
                    for (std::size_t c = 0; c < 3; ++c) light[c] = j.colourWeight * j.colour[c];
                    if (wf > 0) k.addLight(sampleOf(j.from, fromX[std::size_t(x)], fromY[ri]), wf, light);
                    if (wt > 0) k.addLight(sampleOf(j.to, toX[std::size_t(x)], toY[ri]), wt, light);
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

// The wipe's incoming weight along a row and down a column, from the soft
// gradient the drawn wipe masks with: 1 at (a − s) along the direction of
// travel from where it starts, 0 at a, a = progress × (span + s).
std::optional<Join> wipeOf(TransitionKind kind, double p, double s, int w, int h)
{
    // Working-space terms (y up): origin, direction and span, as the drawn wipe.
    const double W = w, H = h, l = std::sqrt(1 / (W * W) + 1 / (H * H));
    double ox = 0, oy = 0, dx = 0, dy = 0, span = 0;
    switch (kind) {
    case TransitionKind::wipeLeft: ox = W, dx = -1, span = W; break;
    case TransitionKind::wipeRight: dx = 1, span = W; break;
    case TransitionKind::wipeUp: dy = 1, span = H; break;
    case TransitionKind::wipeDown: oy = H, dy = -1, span = H; break;
    case TransitionKind::wipeBottomLeft: ox = W, oy = H, dx = -(1 / W) / l, dy = -(1 / H) / l, span = 2 / l; break;
    case TransitionKind::wipeBottomRight: oy = H, dx = (1 / W) / l, dy = -(1 / H) / l, span = 2 / l; break;
    default: return std::nullopt;
    }
    const double a = p * (span + s);
    // Along the direction from the origin, distance t: weight (a − t) / s.
    // At output pixel (x, r) the working point is (x, H − r).
    Join j;
    j.weights = Join::Weights::wipe;
    j.m0 = (a - (-ox * dx + (H - oy) * dy)) / s;
    j.mx = -dx / s;
    j.my = dy / s;
    return j;
}

std::optional<Join> slideOf(TransitionKind kind, double p, int w, int h)
{
    // Offsets of the working space (y up) turned into output rows (down).
    Join j;
    switch (kind) {
    case TransitionKind::slideLeft: j.fromDx = -p * w, j.toDx = (1 - p) * w; break;
    case TransitionKind::slideRight: j.fromDx = p * w, j.toDx = -(1 - p) * w; break;
    case TransitionKind::slideUp: j.fromDy = -p * h, j.toDy = (1 - p) * h; break;
    case TransitionKind::slideDown: j.fromDy = p * h, j.toDy = -(1 - p) * h; break;
    default: return std::nullopt;
    }
    return j;
}

} // namespace

PixelBuffer made(const RenderInstruction& instruction, std::int64_t frame, std::span<const ActiveLayer> active,
                 const FrameRenderer::SourceFrames& source, int width, int height, PixelFormat format)
{
    const auto& transition = instruction.transition();
    if (format != PixelFormat::nv12 || !transition || !active.empty() || instruction.dupe() ||
        instruction.layers().size() != 2)
        return {};
    const Size canvas = instruction.scene().canvasSize();
    if (canvas.width != width || canvas.height != height || width % 2 != 0 || height % 2 != 0) return {};

    std::optional<Join> join;
    if (const auto mixed = MixedFrame::of(instruction, frame, active, source, true)) {
        join = Join{};
        join->weights = Join::Weights::constant;
        join->fromWeight = float(mixed->fromWeight);
        join->toWeight = float(mixed->toWeight);
        join->colourWeight = float(mixed->colourWeight);
        join->colour = {mixed->colour.r, mixed->colour.g, mixed->colour.b};
    } else {
        const double p = transition->progress(frame);
        using FrameRenderer::defaultTransitionSoftness;
        double s = transition->softness.value_or(defaultTransitionSoftness);
        s = std::isfinite(s) ? std::max(s, 1.0) : defaultTransitionSoftness;
        join = wipeOf(transition->kind, p, s, width, height);
        if (join) {
            // The drawn wipe shows the plain pictures at its ends.
            if (p <= 0) join->m0 = 0, join->mx = 0, join->my = 0;
            if (p >= 1) join->m0 = 1, join->mx = 0, join->my = 0;
        } else {
            join = slideOf(transition->kind, p, width, height);
        }
    }
    if (!join) return {};

    // Both frames as stored, coded as the output is (so that a pixel of one
    // picture keeps its codes), 8-bit.
    PixelBuffer frames[2];
    for (int i = 0; i < 2; ++i) {
        frames[i] = MixedFrame::unplacedFrame(instruction.layers()[std::size_t(i)], canvas, source, true);
        const Rect bounds{0, 0, double(width), double(height)};
        if (!frames[i] || image::bitDepth(frames[i].format()) != 8 ||
            !image::ImageContext::unchangedSource(image::Image::fromPixelBuffer(frames[i]), bounds, PixelFormat::nv12,
                                                  image::OutputColorSpace::sRGB))
            return {};
    }
    auto planesOf = [](const PixelBuffer& b) {
        return Planes{&b, b.format() == PixelFormat::nv12, b.width(), b.height()};
    };
    join->from = planesOf(frames[0]);
    join->to = planesOf(frames[1]);

    PixelBuffer out = PixelBuffer::allocate(width, height, PixelFormat::yuv420p, image::ColorTags::bt709());
    if (!out) return {};
    static const Coding coding;
    // Bands of at least 16 row pairs: less is not worth waking a thread for.
    RowBands::share(height / 2, 16, [&](int first, int end) {
        if (join->weights == Join::Weights::constant)
            mixRows(*join, coding, out, first, end);
        else
            makeRows(*join, coding, out, first, end);
    });
    return out;
}

} // namespace ravelmoss::JoinedFrame

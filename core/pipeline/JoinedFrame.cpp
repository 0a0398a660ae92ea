#include "core/pipeline/JoinedFrame.h"

#include "core/pipeline/MixedFrame.h"
#include "core/pipeline/ScaledDrawing.h"
#include "platform/image/ColorSpace.h"
#include "platform/image/ImageContext.h"

#include <algorithm>
#include <array>
#include <cmath>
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

// BT.709 limited-range coding, both ways, as the image context decodes a
// source and writes its 4:2:0 output.
struct Coding {
    std::array<float, 9> toRgb{};
    float kr = 0, kb = 0;

    Coding()
    {
        const auto m = color::yCbCrToRgb(image::YCbCrMatrix::bt709);
        for (std::size_t i = 0; i < 9; ++i) toRgb[i] = float(m[i]);
        const auto [r, b] = color::lumaCoefficients(image::YCbCrMatrix::bt709);
        kr = float(r);
        kb = float(b);
    }

    // A sample's light (linear, BT.709 primaries).
    std::array<float, 3> light(const Sample& s) const
    {
        const float y = (s.luma - 16) / 219, cb = float(s.cb - 128) / 224, cr = float(s.cr - 128) / 224;
        std::array<float, 3> out{};
        for (int i = 0; i < 3; ++i)
            out[std::size_t(i)] = float(color::srgbToLinear(toRgb[std::size_t(3 * i)] * y +
                                                            toRgb[std::size_t(3 * i + 1)] * cb +
                                                            toRgb[std::size_t(3 * i + 2)] * cr));
        return out;
    }

    // Light to the output's sRGB-coded channels, clipped to 0…1.
    static std::array<float, 3> encoded(const std::array<float, 3>& light)
    {
        std::array<float, 3> out{};
        for (std::size_t i = 0; i < 3; ++i) out[i] = float(std::clamp(color::linearToSrgb(light[i]), 0.0, 1.0));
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
// weights of the outgoing and the incoming picture.
struct Join {
    Planes from, to;
    // Where each picture lies (moved by these output pixels, right and down).
    double fromDx = 0, fromDy = 0, toDx = 0, toDy = 0;
    // A wipe: the incoming picture's weight is clamp(m0 + mx·x + my·r) at
    // the centre (x + ½, r + ½), x counted right and r down. A slide: each
    // picture's weight is the part of the pixel it covers.
    bool wipe = false;
    double m0 = 0, mx = 0, my = 0;
};

// The frame's rows [firstPair, endPair) in pairs.
void makeRows(const Join& j, const Coding& k, const PixelBuffer& out, int firstPair, int endPair)
{
    const int w = j.from.width, h = j.from.height;
    // Per column, both pictures' horizontal reads; they change only by row
    // for vertical moves.
    std::vector<Axis> fromX{std::size_t(w)}, toX{std::size_t(w)};
    for (int x = 0; x < w; ++x) {
        fromX[std::size_t(x)] = axisAt(x + 0.5 - j.fromDx, w);
        toX[std::size_t(x)] = axisAt(x + 0.5 - j.toDx, w);
    }
    for (int pair = firstPair; pair < endPair; ++pair) {
        Axis fromY[2], toY[2];
        for (int i = 0; i < 2; ++i) {
            fromY[i] = axisAt(2 * pair + i + 0.5 - j.fromDy, h);
            toY[i] = axisAt(2 * pair + i + 0.5 - j.toDy, h);
        }
        std::uint8_t* lumaOut[2] = {out.row(0, 2 * pair), out.row(0, 2 * pair + 1)};
        std::uint8_t* cbOut = out.row(1, pair);
        std::uint8_t* crOut = out.row(2, pair);
        for (int bx = 0; bx < w / 2; ++bx) {
            // The block's four pixels: each picture's weight and sample.
            float wf[4], wt[4];
            Sample sf[4], st[4];
            bool pure = true;
            for (int i = 0; i < 4; ++i) {
                const int x = 2 * bx + (i & 1), ri = i >> 1, r = 2 * pair + ri;
                sf[i] = sampleOf(j.from, fromX[std::size_t(x)], fromY[ri]);
                st[i] = sampleOf(j.to, toX[std::size_t(x)], toY[ri]);
                if (j.wipe) {
                    wt[i] = float(std::clamp(j.m0 + j.mx * (x + 0.5) + j.my * (r + 0.5), 0.0, 1.0));
                    wf[i] = 1 - wt[i];
                } else {
                    wf[i] = sf[i].cover;
                    wt[i] = st[i].cover;
                }
                pure = pure && ((wf[i] == 1 && wt[i] == 0) || (wf[i] == 0 && wt[i] == 1));
            }
            if (pure) {
                // Pixels of one picture as stored: their codes, the luma
                // filtered as read, the chroma the mean of the samples read.
                int cb = 0, cr = 0;
                for (int i = 0; i < 4; ++i) {
                    const Sample& s = wf[i] == 1 ? sf[i] : st[i];
                    lumaOut[i >> 1][2 * bx + (i & 1)] = code(s.luma, 1, 0);
                    cb += s.cb;
                    cr += s.cr;
                }
                cbOut[bx] = std::uint8_t((cb + 2) >> 2);
                crOut[bx] = std::uint8_t((cr + 2) >> 2);
                continue;
            }
            // Where the pictures meet: mixed in light and coded again.
            std::array<float, 3> sum{};
            for (int i = 0; i < 4; ++i) {
                std::array<float, 3> light{};
                if (wf[i] > 0) {
                    const auto l = k.light(sf[i]);
                    for (std::size_t c = 0; c < 3; ++c) light[c] += wf[i] * l[c];
                }
                if (wt[i] > 0) {
                    const auto l = k.light(st[i]);
                    for (std::size_t c = 0; c < 3; ++c) light[c] += wt[i] * l[c];
                }
                const auto e = Coding::encoded(light);
                lumaOut[i >> 1][2 * bx + (i & 1)] = code(k.lumaOf(e), 219, 16);
                for (std::size_t c = 0; c < 3; ++c) sum[c] += e[c] / 4;
            }
            cbOut[bx] = code(k.cbOf(sum), 224, 128);
            crOut[bx] = code(k.crOf(sum), 224, 128);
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
    j.wipe = true;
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

    const double p = transition->progress(frame);
    std::optional<Join> join;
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
    makeRows(*join, coding, out, 0, height / 2);
    return out;
}

} // namespace ravelmoss::JoinedFrame

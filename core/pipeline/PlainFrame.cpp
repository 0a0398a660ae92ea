#include "core/pipeline/PlainFrame.h"

#include "platform/av/PictureReduction.h"
#include "platform/image/ColorSpace.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace ravelmoss::PlainFrame {

namespace {

using image::PixelBuffer;
using image::PixelFormat;
namespace color = image::color;

// A curve sampled at `size` points over [0, top], read at the nearest
// point: fine enough that the step is far below a code of the 8-bit output.
// Inputs past the ends take the end values.
class CurveTable {
public:
    template <typename F>
    CurveTable(F&& f, double top, int size) : scale_(float((size - 1) / top)), last_(float(size - 1)), values_(std::size_t(size))
    {
        for (int i = 0; i < size; ++i) values_[std::size_t(i)] = float(f(top * i / (size - 1)));
    }
    float operator()(float x) const
    {
        const float p = std::clamp(x * scale_ + 0.5f, 0.0f, last_);
        return values_[std::size_t(p)];
    }

private:
    float scale_;
    float last_;
    std::vector<float> values_;
};

// Signal to light relative to standard white, as the image framework
// decodes it: HLG's reference white at 0.2650 of its peak, PQ's at 203 nits.
// Signals reach a little past 1 from the matrix; past the table they are
// held at its end.
const CurveTable& hlgLight()
{
    static const CurveTable table([](double s) { return color::hlgToScene(s) / 0.2650; }, 1.25, 1 << 16);
    return table;
}

const CurveTable& pqLight()
{
    static const CurveTable table([](double s) { return color::pqToNits(s) / 203.0; }, 1.25, 1 << 17);
    return table;
}

// The roll-off's factor for a colour whose brightest channel is `top` (at
// least 0.8): the channel eases towards 1.0 and the colour keeps its hue.
const CurveTable& rollOffFactor()
{
    static const CurveTable table(
        [](double top) {
            const double knee = 0.8;
            top = std::max(top, knee);
            return (knee + (1 - knee) * (1 - std::exp((knee - top) / (1 - knee)))) / top;
        },
        64.0, 1 << 16);
    return table;
}

const CurveTable& srgbSignal()
{
    static const CurveTable table([](double l) { return color::linearToSrgb(l); }, 1.0, 1 << 16);
    return table;
}

bool planarFourTwoZero(PixelFormat f) { return f == PixelFormat::yuv420p || f == PixelFormat::yuv420p10; }

} // namespace

PixelBuffer standardRange(const PixelBuffer& hdr)
{
    if (!hdr || !planarFourTwoZero(hdr.format())) return {};
    const image::ColorTags& tags = hdr.tags();
    const bool hlg = tags.transfer == image::TransferFunction::hlg;
    if (!hlg && tags.transfer != image::TransferFunction::pq) return {};
    if (color::isFullRange(tags, hdr.format())) return {};
    const int w = hdr.width(), h = hdr.height();
    PixelBuffer out = PixelBuffer::allocate(w, h, PixelFormat::yuv420p, image::ColorTags::bt709());
    if (!out) return {};

    const int bits = image::bitDepth(hdr.format());
    const float y0 = float(color::codeToLuma(0, bits, false)), yk = float(color::codeToLuma(1, bits, false)) - y0;
    const float c0 = float(color::codeToChroma(0, bits, false)), ck = float(color::codeToChroma(1, bits, false)) - c0;
    const auto toRgb = color::yCbCrToRgb(color::effectiveMatrix(tags, h));
    const auto prim = color::primariesConversion(color::effectivePrimaries(tags), image::ColorPrimaries::bt709);
    std::array<float, 9> m{}, p{};
    for (std::size_t i = 0; i < 9; ++i) {
        m[i] = float(toRgb[i]);
        p[i] = float(prim[i]);
    }
    const auto [kr, kb] = color::lumaCoefficients(image::YCbCrMatrix::bt709);
    const float wr = float(kr), wb = float(kb), wg = 1 - wr - wb;
    const float cbScale = float(0.5 / (1 - kb)), crScale = float(0.5 / (1 - kr));
    const CurveTable& light = hlg ? hlgLight() : pqLight();
    const CurveTable& rollOff = rollOffFactor();
    const CurveTable& signal = srgbSignal();

    auto code = [bits](const std::uint8_t* row, int x) {
        return bits == 8 ? float(row[x]) : float(reinterpret_cast<const std::uint16_t*>(row)[x]);
    };
    auto quantise = [](float v, float scale, float offset) {
        return std::uint8_t(std::clamp(std::floor(v * scale + offset + 0.5f), 0.0f, 255.0f));
    };
    // Two rows at a time: each chroma sample is the mean of the four
    // encoded colours it covers, as the drawn output's is.
    for (int y = 0; y < h; y += 2) {
        const int rows = std::min(2, h - y);
        const std::uint8_t* cbRow = hdr.row(1, y / 2);
        const std::uint8_t* crRow = hdr.row(2, y / 2);
        std::uint8_t* cbOut = out.row(1, y / 2);
        std::uint8_t* crOut = out.row(2, y / 2);
        for (int x = 0; x < w; x += 2) {
            const float cb = code(cbRow, x / 2) * ck + c0, cr = code(crRow, x / 2) * ck + c0;
            const int columns = std::min(2, w - x);
            float sum[3] = {0, 0, 0};
            for (int dy = 0; dy < rows; ++dy) {
                const std::uint8_t* yRow = hdr.row(0, y + dy);
                std::uint8_t* yOut = out.row(0, y + dy);
                for (int dx = 0; dx < columns; ++dx) {
                    const float l = code(yRow, x + dx) * yk + y0;
                    const float s[3] = {m[0] * l + m[1] * cb + m[2] * cr, m[3] * l + m[4] * cb + m[5] * cr,
                                        m[6] * l + m[7] * cb + m[8] * cr};
                    const float e[3] = {light(s[0]), light(s[1]), light(s[2])};
                    float c[3] = {p[0] * e[0] + p[1] * e[1] + p[2] * e[2], p[3] * e[0] + p[4] * e[1] + p[5] * e[2],
                                  p[6] * e[0] + p[7] * e[1] + p[8] * e[2]};
                    const float top = std::max(c[0], std::max(c[1], c[2]));
                    if (top > 0.8f) {
                        const float k = rollOff(top);
                        for (float& v : c) v *= k;
                    }
                    float r = signal(c[0]), g = signal(c[1]), b = signal(c[2]);
                    sum[0] += r;
                    sum[1] += g;
                    sum[2] += b;
                    yOut[x + dx] = quantise(wr * r + wg * g + wb * b, 219, 16);
                }
            }
            const float n = float(rows * columns);
            const float r = sum[0] / n, g = sum[1] / n, b = sum[2] / n;
            const float luma = wr * r + wg * g + wb * b;
            cbOut[x / 2] = quantise((b - luma) * cbScale, 224, 128);
            crOut[x / 2] = quantise((r - luma) * crScale, 224, 128);
        }
    }
    return out;
}

PixelBuffer made(const RenderInstruction& instruction, std::span<const ActiveLayer> active, const FrameRenderer::SourceFrames& source,
                 int width, int height, PixelFormat format)
{
    if (format != PixelFormat::nv12 || !active.empty() || instruction.layers().size() != 1 || instruction.transition() ||
        instruction.dupe())
        return {};
    const Size canvas = instruction.scene().canvasSize();
    if (canvas.width != width || canvas.height != height) return {};
    const RenderLayer& layer = instruction.layers().front();
    const auto* track = std::get_if<RenderLayer::TrackSource>(&layer.source);
    if (!track || layer.crop || layer.cropMove || layer.orientation != image::Orientation::up) return {};
    PixelBuffer frame = source(track->trackID);
    if (!frame || !planarFourTwoZero(frame.format())) return {};
    const auto transfer = frame.tags().transfer;
    if (transfer != image::TransferFunction::hlg && transfer != image::TransferFunction::pq) return {};
    // Filling the canvas exactly, at the frame's size or smaller: any
    // other placement is drawn.
    // (Within a thousandth of its size a frame is placed unresampled,
    // which the drawn path does.)
    const double sx = double(width) / frame.width(), sy = double(height) / frame.height();
    if (std::abs(sx - sy) * std::max(frame.width(), frame.height()) > 0.001 || sx > 1) return {};
    if (sx >= 0.999 && (frame.width() != width || frame.height() != height)) return {};
    if (frame.width() != width || frame.height() != height) {
        frame = av::reducedPicture(frame, width, height);
        if (!frame) return {};
    }
    return standardRange(frame);
}

} // namespace ravelmoss::PlainFrame

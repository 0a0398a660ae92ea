#include "core/pipeline/LayeredFrame.h"

#include "core/pipeline/FrameRenderer.h"
#include "core/pipeline/MixedFrame.h"
#include "core/pipeline/RowBands.h"
#include "core/pipeline/internal/JoinSamples.h"
#include "core/render/SharedImageContext.h"
#include "core/titles/TextRenderer.h"
#include "core/titles/TitleSprites.h"
#include "platform/image/ImageContext.h"
#include "platform/image/RenderHeadroom.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace ravelmoss::LayeredFrame {

namespace {

using image::Image;
using image::PixelBuffer;
using image::PixelFormat;
using JoinSamples::code;
using JoinSamples::Coding;
using JoinSamples::Planes;

// A title or an overlay drawn alone over the whole pixels it touches:
// linear light, premultiplied, its row 0 the output's row y0.
struct Piece {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    PixelBuffer pixels;
    image::PendingRender pending;

    const float* row(int y) const { return reinterpret_cast<const float*>(pixels.row(0, y - y0)); }
};

// Starts drawing a layer's picture over the part of the canvas it covers;
// false when it can't be drawn (the frame then takes the drawn path), true
// with no piece when it covers nothing.
bool startPiece(const Image& picture, int width, int height, std::vector<Piece>& pieces)
{
    const Rect canvas{0, 0, double(width), double(height)};
    const image::Extent e = picture.extent().intersection(image::Extent(canvas));
    if (e.isEmpty()) return true;
    const Rect r = e.rect().intersection(canvas).integral().intersection(canvas);
    if (r.isEmpty()) return true;
    Piece p;
    p.x0 = int(r.minX());
    p.x1 = int(r.maxX());
    // Image space counts up from the bottom; output rows down from the top.
    p.y0 = height - int(r.maxY());
    p.y1 = height - int(r.minY());
    PixelBuffer buffer = PixelBuffer::allocate(p.x1 - p.x0, p.y1 - p.y0, PixelFormat::rgbaFloat);
    if (!buffer) return false;
    auto started = sharedImageContext().start(picture, r, std::move(buffer), image::OutputColorSpace::extendedLinearSRGB);
    if (!started.ok()) return false;
    p.pending = std::move(started.value());
    pieces.push_back(std::move(p));
    return true;
}

// Lays the pieces over pixels [x0, x1) of output row y (linear premultiplied RGBA).
void layOver(const std::vector<Piece>& pieces, int y, int x0, int x1, float* rgba)
{
    for (const Piece& p : pieces) {
        if (y < p.y0 || y >= p.y1) continue;
        const int a = std::max(x0, p.x0), b = std::min(x1, p.x1);
        if (a >= b) continue;
        const float* src = p.row(y) + 4 * (a - p.x0);
        float* dst = rgba + 4 * a;
        for (int x = a; x < b; ++x, src += 4, dst += 4) {
            const float under = 1 - src[3];
            for (int c = 0; c < 4; ++c) dst[c] = src[c] + under * dst[c];
        }
    }
}

// What a frame is made of.
struct Layers {
    Planes clip;
    std::vector<Piece> pieces;
};

// Pixels [x0, x1) of the clip's row y as linear light, opaque.
void decodeRow(const Planes& clip, const Coding& k, int y, int x0, int x1, float* rgba)
{
    const std::uint8_t* luma = clip.frame->row(0, y);
    for (int x = x0; x < x1; x += 2) {
        const float cb = float(clip.cb(x / 2, y / 2) - 128) * (1.0f / 224),
                    cr = float(clip.cr(x / 2, y / 2) - 128) * (1.0f / 224);
        float d[3];
        for (std::size_t c = 0; c < 3; ++c) d[c] = k.toRgb[3 * c + 1] * cb + k.toRgb[3 * c + 2] * cr;
        for (int i = x; i < std::min(x + 2, x1); ++i) {
            const float yy = float(luma[i] - 16) * (1.0f / 219);
            float* p = rgba + 4 * i;
            for (std::size_t c = 0; c < 3; ++c) p[c] = k.toLight(yy + d[c]);
            p[3] = 1;
        }
    }
}

// The row pairs [firstPair, endPair): blocks that a layer touches decoded,
// laid over and coded again, the rest copied as stored.
void makeRows(const Layers& layers, const Coding& k, const PixelBuffer& out, int firstPair, int endPair)
{
    const Planes& clip = layers.clip;
    const int w = clip.width;
    std::vector<float> rows[2] = {std::vector<float>(std::size_t(4 * w)), std::vector<float>(std::size_t(4 * w))};
    std::vector<float> encoded[2] = {std::vector<float>(std::size_t(3 * w)), std::vector<float>(std::size_t(3 * w))};
    for (int pair = firstPair; pair < endPair; ++pair) {
        const int top = 2 * pair;
        // The blocks the layers touch on either row: [b0, b1).
        int b0 = w, b1 = 0;
        for (const Piece& p : layers.pieces)
            if (p.y0 <= top + 1 && p.y1 > top) {
                b0 = std::min(b0, p.x0 / 2);
                b1 = std::max(b1, (p.x1 + 1) / 2);
            }
        b1 = std::min(b1, w / 2);
        for (int r = 0; r < 2; ++r) std::memcpy(out.row(0, top + r), clip.frame->row(0, top + r), std::size_t(w));
        for (int b = 0; b < w / 2; ++b) {
            if (b == b0 && b0 < b1) b = b1;
            if (b >= w / 2) break;
            out.row(1, pair)[b] = std::uint8_t(clip.cb(b, pair));
            out.row(2, pair)[b] = std::uint8_t(clip.cr(b, pair));
        }
        if (b0 >= b1) continue;
        const int x0 = 2 * b0, x1 = 2 * b1;
        for (int r = 0; r < 2; ++r) {
            float* rgba = rows[r].data();
            decodeRow(clip, k, top + r, x0, x1, rgba);
            layOver(layers.pieces, top + r, x0, x1, rgba);
            float* e = encoded[r].data();
            std::uint8_t* luma = out.row(0, top + r);
            for (int x = x0; x < x1; ++x) {
                const std::array<float, 3> s = k.encoded({rgba[4 * x], rgba[4 * x + 1], rgba[4 * x + 2]});
                std::memcpy(e + 3 * x, s.data(), sizeof s);
                luma[x] = code(k.lumaOf(s), 219, 16);
            }
        }
        for (int b = b0; b < b1; ++b) {
            std::array<float, 3> mean{};
            for (int r = 0; r < 2; ++r)
                for (int i = 0; i < 2; ++i)
                    for (std::size_t c = 0; c < 3; ++c) mean[c] += encoded[r][std::size_t(3 * (2 * b + i)) + c];
            for (float& m : mean) m *= 0.25f;
            out.row(1, pair)[b] = code(k.cbOf(mean), 224, 128);
            out.row(2, pair)[b] = code(k.crOf(mean), 224, 128);
        }
    }
}

} // namespace

PixelBuffer made(const RenderInstruction& instruction, std::int64_t frame, std::span<const ActiveLayer> active,
                 const FrameRenderer::SourceFrames& source, int width, int height, PixelFormat format)
{
    if (format != PixelFormat::nv12 || active.empty() || instruction.transition() || instruction.dupe() ||
        instruction.layers().size() != 1)
        return {};
    const RenderScene& scene = instruction.scene();
    const Size canvas = scene.canvasSize();
    if (canvas.width != width || canvas.height != height || width % 2 != 0 || height % 2 != 0) return {};
    // Only layers laid over the picture so far, each drawn without reading it.
    for (const ActiveLayer& layer : active) {
        if (std::holds_alternative<EffectLayer>(layer)) return {};
        if (const auto* title = std::get_if<TextOverlay>(&layer); title && TextRenderer::drawsInScene(*title))
            return {};
    }

    // The clip as stored, coded as the output is (so that a pixel no layer
    // touches keeps its codes), 8-bit.
    const PixelBuffer stored = MixedFrame::unplacedFrame(instruction.layers().front(), canvas, source, true);
    const Rect bounds{0, 0, double(width), double(height)};
    if (!stored || image::bitDepth(stored.format()) != 8 ||
        !image::ImageContext::unchangedSource(Image::fromPixelBuffer(stored), bounds, PixelFormat::nv12,
                                              image::OutputColorSpace::sRGB))
        return {};

    Layers layers;
    layers.clip = Planes{&stored, stored.format() == PixelFormat::nv12, width, height};
    {
        // Built as the frame renderer builds them for a standard-range frame.
        const image::RenderHeadroomScope headroom(1.0);
        const HeardSoundsScope heard(scene.heard());
        for (const ActiveLayer& layer : active) {
            std::optional<Image> picture;
            if (const auto* title = std::get_if<TextOverlay>(&layer))
                picture = TextRenderer::renderOverlay(*title, frame, scene.frameRate(), width, height);
            else if (const auto* overlay = std::get_if<OverlayClip>(&layer))
                picture = FrameRenderer::overlayLayer(instruction, frame, *overlay, source);
            if (picture && !startPiece(*picture, width, height, layers.pieces)) return {};
        }
    }
    for (Piece& p : layers.pieces) {
        auto drawn = p.pending.wait();
        if (!drawn.ok()) return {};
        p.pixels = std::move(drawn.value());
    }

    PixelBuffer out = PixelBuffer::allocate(width, height, PixelFormat::yuv420p, image::ColorTags::bt709());
    if (!out) return {};
    static const Coding coding;
    // Bands of at least 16 row pairs: less is not worth waking a thread for.
    RowBands::share(height / 2, 16, [&](int first, int end) { makeRows(layers, coding, out, first, end); });
    return out;
}

} // namespace ravelmoss::LayeredFrame

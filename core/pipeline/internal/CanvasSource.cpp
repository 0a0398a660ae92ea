#include "core/pipeline/internal/CanvasSource.h"

#include "core/pipeline/PlainFrame.h"
#include "platform/av/PictureReduction.h"
#include "platform/image/ColorSpace.h"
#include "platform/image/ImageContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace ravelmoss::CanvasSource {

namespace {

using image::PixelBuffer;
using image::PixelFormat;

bool whole(double v) { return std::abs(v - std::round(v)) < 1e-6; }

// Where the drawn path puts a frame of fw × fh on the canvas, when it lands
// at whole pixels (as stored, or reduced: FrameRenderer::trackPlacement):
// its size there and its top left corner, even (so that its chroma blocks
// are the canvas's).
struct Placement {
    int width = 0, height = 0;
    int x = 0, y = 0;
};

std::optional<Placement> placement(int fw, int fh, FitMode fit, const Size& canvas)
{
    const Rect r = FrameRenderer::trackPlacement({double(fw), double(fh)}, fit, canvas);
    // (enlarged, it is resampled between its pixels)
    if (r.width > fw || r.height > fh) return std::nullopt;
    if (!whole(r.x) || !whole(r.y) || !whole(r.width) || !whole(r.height)) return std::nullopt;
    // The drawn path's rows count from the bottom, the buffer's from the top.
    Placement p{int(std::lround(r.width)), int(std::lround(r.height)), int(std::lround(r.x)),
                int(std::lround(canvas.height - r.maxY()))};
    if (p.x % 2 != 0 || p.y % 2 != 0 || p.width % 2 != 0 || p.height % 2 != 0) return std::nullopt;
    return p;
}

// The project's colour as the output codes it: its sRGB-coded channels
// through BT.709's limited-range coding.
std::optional<std::array<std::uint8_t, 3>> barCodes(const RGBAColor& c)
{
    if (c.a < 1) return std::nullopt;
    const auto [kr, kb] = image::color::lumaCoefficients(image::YCbCrMatrix::bt709);
    const double r = std::clamp(c.r, 0.0, 1.0), g = std::clamp(c.g, 0.0, 1.0), b = std::clamp(c.b, 0.0, 1.0);
    const double y = kr * r + (1 - kr - kb) * g + kb * b;
    auto code = [](double v, double scale, double offset) {
        return std::uint8_t(std::clamp(std::floor(v * scale + offset + 0.5), 0.0, 255.0));
    };
    return std::array<std::uint8_t, 3>{code(y, 219, 16), code((b - y) / (2 * (1 - kb)), 224, 128),
                                       code((r - y) / (2 * (1 - kr)), 224, 128)};
}

// The picture at `p` on a canvas of `bars`, cropped to the canvas.
PixelBuffer placedOnCanvas(const PixelBuffer& picture, const Placement& p, int W, int H,
                           const std::array<std::uint8_t, 3>& bars)
{
    PixelBuffer out = PixelBuffer::allocate(W, H, PixelFormat::yuv420p, image::ColorTags::bt709());
    if (!out) return {};
    const bool nv12 = picture.format() == PixelFormat::nv12;
    for (int plane = 0; plane < 3; ++plane) {
        const int shift = plane == 0 ? 0 : 1;
        const int ox = p.x >> shift, oy = p.y >> shift, pw = p.width >> shift, ph = p.height >> shift;
        const int cw = W >> shift, ch = H >> shift;
        const int x0 = std::max(0, ox), x1 = std::min(cw, ox + pw);
        for (int y = 0; y < ch; ++y) {
            std::uint8_t* row = out.row(plane, y);
            const int sy = y - oy;
            if (sy < 0 || sy >= ph || x0 >= x1) {
                std::memset(row, bars[std::size_t(plane)], std::size_t(cw));
                continue;
            }
            std::memset(row, bars[std::size_t(plane)], std::size_t(x0));
            std::memset(row + x1, bars[std::size_t(plane)], std::size_t(cw - x1));
            if (plane == 0 || !nv12) {
                std::memcpy(row + x0, picture.row(plane, sy) + (x0 - ox), std::size_t(x1 - x0));
            } else {
                const std::uint8_t* in = picture.row(1, sy);
                for (int x = x0; x < x1; ++x) row[x] = in[2 * (x - ox) + plane - 1];
            }
        }
    }
    return out;
}

// `frame` (8-bit, planar or semi-planar 4:2:0, of even size) shown upright
// as `o` says, as Image::oriented shows it. Each output sample is a stored
// one: the 2 × 2 blocks of an even picture turn into 2 × 2 blocks, each
// chroma sample with its own four pixels, which is how the drawn path reads
// and writes them (one sample over its block).
PixelBuffer turned(const PixelBuffer& frame, image::Orientation o)
{
    const bool quarter = image::swapsAxes(o);
    const int w = frame.width(), h = frame.height();
    PixelBuffer out = PixelBuffer::allocate(quarter ? h : w, quarter ? w : h, frame.format(), frame.tags());
    if (!out) return {};
    for (int plane = 0; plane < frame.planeCount(); ++plane) {
        const int pw = frame.planeWidth(plane), ph = frame.planeHeight(plane);
        const int ow = out.planeWidth(plane), oh = out.planeHeight(plane);
        // The stored sample of output (x, y), both counted from the top
        // left: (x0 + x ax + y bx, y0 + x ay + y by).
        int x0 = 0, y0 = 0, ax = 1, ay = 0, bx = 0, by = 1;
        switch (o) {
        case image::Orientation::up: break;
        case image::Orientation::upMirrored: x0 = pw - 1, ax = -1; break;
        case image::Orientation::down: x0 = pw - 1, y0 = ph - 1, ax = -1, by = -1; break;
        case image::Orientation::downMirrored: y0 = ph - 1, by = -1; break;
        case image::Orientation::leftMirrored: ax = 0, ay = 1, bx = 1, by = 0; break;
        case image::Orientation::right: y0 = ph - 1, ax = 0, ay = -1, bx = 1, by = 0; break;
        case image::Orientation::rightMirrored: x0 = pw - 1, y0 = ph - 1, ax = 0, ay = -1, bx = -1, by = 0; break;
        case image::Orientation::left: x0 = pw - 1, ax = 0, ay = 1, bx = -1, by = 0; break;
        }
        const int bytes = frame.bytesPerSample(plane);
        const std::ptrdiff_t stride = frame.stride(plane);
        const std::ptrdiff_t stepX = ay * stride + ax * bytes, stepY = by * stride + bx * bytes;
        const std::uint8_t* origin = frame.row(plane, y0) + std::ptrdiff_t(x0) * bytes;
        // In tiles, so that a quarter turn's reads down the stored columns
        // stay in cache.
        constexpr int tile = 64;
        for (int ty = 0; ty < oh; ty += tile)
            for (int tx = 0; tx < ow; tx += tile) {
                const int ex = std::min(ow, tx + tile), ey = std::min(oh, ty + tile);
                for (int y = ty; y < ey; ++y) {
                    std::uint8_t* row = out.row(plane, y);
                    const std::uint8_t* in = origin + std::ptrdiff_t(y) * stepY + std::ptrdiff_t(tx) * stepX;
                    if (bytes == 1) {
                        for (int x = tx; x < ex; ++x, in += stepX) row[x] = *in;
                    } else {
                        for (int x = tx; x < ex; ++x, in += stepX)
                            std::memcpy(row + std::ptrdiff_t(x) * bytes, in, std::size_t(bytes));
                    }
                }
            }
    }
    return out;
}

} // namespace

image::PixelBuffer standardFrame(const RenderLayer& layer, const RenderScene& scene, const Size& size,
                                 const FrameRenderer::SourceFrames& source, Use use)
{
    const auto* track = std::get_if<RenderLayer::TrackSource>(&layer.source);
    if (!track) return {};
    return standardFrame(layer, source(track->trackID), scene, size, use);
}

image::PixelBuffer standardFrame(const RenderLayer& layer, PixelBuffer frame, const RenderScene& scene,
                                 const Size& size, Use use)
{
    if (!std::holds_alternative<RenderLayer::TrackSource>(layer.source)) return {};
    if (layer.isCropped()) return {};
    if (!frame || !image::isYCbCr(frame.format())) return {};
    const auto transfer = frame.tags().transfer;
    const bool hdr = transfer == image::TransferFunction::hlg || transfer == image::TransferFunction::pq;
    if (hdr && use == Use::moved) return {};
    // (a standard-range frame of more bits would be reduced for nothing)
    if (!hdr && image::bitDepth(frame.format()) != 8) return {};
    const int W = int(size.width), H = int(size.height);
    if (W != size.width || H != size.height || W % 2 != 0 || H % 2 != 0) return {};
    // Shown turned (as phones store portrait footage), placed by its upright
    // size, reduced and brought to standard range as stored, then turned.
    const bool quarter = image::swapsAxes(layer.orientation);
    const int uw = quarter ? frame.height() : frame.width(), uh = quarter ? frame.width() : frame.height();
    if (layer.orientation != image::Orientation::up && (uw % 2 != 0 || uh % 2 != 0)) return {};
    const auto p = placement(uw, uh, layer.fit, size);
    if (!p) return {};
    const bool fills = p->x == 0 && p->y == 0 && p->width == W && p->height == H;
    // At a preview's size a clip comes reduced already to where the drawn
    // preview lays it (PreviewSize::clipsAtSize): taken only as stored.
    if (size != scene.canvasSize() && (p->width != uw || p->height != uh)) return {};
    const bool bars = p->x > 0 || p->y > 0;
    std::optional<std::array<std::uint8_t, 3>> barColour;
    if (bars) {
        barColour = barCodes(scene.backgroundColor());
        if (use == Use::moved || !barColour) return {};
    } else if (!fills && use == Use::moved) {
        return {};
    }
    if (uw != p->width || uh != p->height) {
        if (!av::reducesOnCPU(frame.format())) return {};
        frame = av::reducedPicture(frame, quarter ? p->height : p->width, quarter ? p->width : p->height);
        if (!frame) return {};
    }
    if (hdr) {
        frame = image::StandardRange::converted(frame);
        if (!frame) return {};
    }
    // Coded as the output is, so that a pixel shown as stored keeps its codes.
    if (image::bitDepth(frame.format()) != 8 ||
        !image::ImageContext::unchangedSource(image::Image::fromPixelBuffer(frame),
                                              Rect{0, 0, double(frame.width()), double(frame.height())},
                                              PixelFormat::nv12, image::OutputColorSpace::sRGB))
        return {};
    if (layer.orientation != image::Orientation::up) {
        frame = turned(frame, layer.orientation);
        if (!frame) return {};
    }
    if (fills) return frame;
    return placedOnCanvas(frame, *p, W, H, barColour.value_or(std::array<std::uint8_t, 3>{16, 128, 128}));
}

} // namespace ravelmoss::CanvasSource

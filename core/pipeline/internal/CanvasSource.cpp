#include "core/pipeline/internal/CanvasSource.h"

#include "core/pipeline/PlainFrame.h"
#include "platform/av/PictureReduction.h"
#include "platform/image/ImageContext.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss::CanvasSource {

namespace {

// Whether a frame of this size fills the canvas exactly once reduced to it,
// as the drawn path places it: the same shape to within a thousandth of a
// pixel, and smaller by more than the tenth of a percent within which a
// frame is placed unresampled.
bool reducesToFill(int frameWidth, int frameHeight, const Size& canvas)
{
    if (frameWidth <= 0 || frameHeight <= 0) return false;
    const double sx = canvas.width / frameWidth, sy = canvas.height / frameHeight;
    // Scaled to fit or to fill, such a frame lands on the canvas to within a
    // thousandth of a pixel either way.
    if (std::abs(sx - sy) * std::max(frameWidth, frameHeight) > 0.001) return false;
    return sx < 0.999;
}

} // namespace

image::PixelBuffer standardFrame(const RenderLayer& layer, const Size& canvas, const FrameRenderer::SourceFrames& source,
                                 HDR hdrFrames)
{
    const auto* track = std::get_if<RenderLayer::TrackSource>(&layer.source);
    if (!track) return {};
    return standardFrame(layer, source(track->trackID), canvas, hdrFrames);
}

image::PixelBuffer standardFrame(const RenderLayer& layer, image::PixelBuffer frame, const Size& canvas, HDR hdrFrames)
{
    if (!std::holds_alternative<RenderLayer::TrackSource>(layer.source) || layer.orientation != image::Orientation::up)
        return {};
    // Crops count only where the picture is scaled to fill.
    if (layer.fit == FitMode::fill && (layer.crop || layer.cropMove)) return {};
    if (!frame || !image::isYCbCr(frame.format())) return {};
    const auto transfer = frame.tags().transfer;
    const bool hdr = transfer == image::TransferFunction::hlg || transfer == image::TransferFunction::pq;
    if (hdr && hdrFrames == HDR::refused) return {};
    // (a standard-range frame of more bits would be reduced for nothing)
    if (!hdr && image::bitDepth(frame.format()) != 8) return {};
    const int width = int(canvas.width), height = int(canvas.height);
    if (width != canvas.width || height != canvas.height) return {};
    if (frame.width() != width || frame.height() != height) {
        if (!reducesToFill(frame.width(), frame.height(), canvas) || !av::reducesOnCPU(frame.format())) return {};
        frame = av::reducedPicture(frame, width, height);
        if (!frame) return {};
    }
    if (hdr) {
        frame = PlainFrame::standardRange(frame);
        if (!frame) return {};
    }
    // Coded as the output is, so that a pixel shown as stored keeps its codes.
    if (image::bitDepth(frame.format()) != 8 ||
        !image::ImageContext::unchangedSource(image::Image::fromPixelBuffer(frame), Rect{0, 0, canvas.width, canvas.height},
                                              image::PixelFormat::nv12, image::OutputColorSpace::sRGB))
        return {};
    return frame;
}

} // namespace ravelmoss::CanvasSource

#include "core/pipeline/PlainFrame.h"

#include "core/pipeline/PreviewSize.h"
#include "core/pipeline/internal/CanvasSource.h"

namespace ravelmoss::PlainFrame {

using image::PixelBuffer;
using image::PixelFormat;

PixelBuffer made(const RenderInstruction& instruction, std::span<const ActiveLayer> active, const FrameRenderer::SourceFrames& source,
                 int width, int height, PixelFormat format)
{
    if (format != PixelFormat::nv12 || !active.empty() || instruction.layers().size() != 1 || instruction.transition() ||
        instruction.dupe())
        return {};
    // At a preview's size, made for the canvas drawn smaller.
    const double scale = PreviewSize::of(instruction.scene().canvasSize(), width, height);
    if (!(scale > 0)) return {};
    const RenderLayer& layer = instruction.layers().front();
    const auto* track = std::get_if<RenderLayer::TrackSource>(&layer.source);
    if (!track) return {};
    // At a preview's size, the clip reduced as the drawn preview reduces it.
    PixelBuffer frame = scale < 1 ? PreviewSize::clipsAtSize(instruction, source, width, height)(track->trackID)
                                  : source(track->trackID);
    if (!frame) return {};
    // A standard-range clip of the canvas's shape alone is handed on as
    // stored, or reduced, by the drawn path at no cost worth saving; on
    // bars or cropped it would be drawn.
    const auto transfer = frame.tags().transfer;
    if (transfer != image::TransferFunction::hlg && transfer != image::TransferFunction::pq &&
        layer.orientation == image::Orientation::up && double(frame.width()) * height == double(frame.height()) * width)
        return {};
    return CanvasSource::standardFrame(layer, std::move(frame), instruction.scene(), Size{double(width), double(height)});
}

} // namespace ravelmoss::PlainFrame

#include "core/pipeline/PreviewSize.h"

#include "core/pipeline/VideoCompositor.h"
#include "platform/av/PictureReduction.h"

#include <map>
#include <memory>
#include <mutex>

namespace ravelmoss::PreviewSize {

double of(const Size& canvas, int width, int height)
{
    if (canvas.width == width && canvas.height == height) return 1;
    const double scale = VideoCompositor::drawingScale(canvas, width, height);
    // The layers are drawn for a canvas of canvas × scale: only whole
    // pixels line up with the buffer's.
    if (!(scale < 1) || canvas.width * scale != double(width) || canvas.height * scale != double(height)) return 0;
    return scale;
}

FrameRenderer::SourceFrames clipsAtSize(const RenderInstruction& instruction, const FrameRenderer::SourceFrames& source,
                                        int width, int height)
{
    struct Reduced {
        std::mutex lock;
        std::map<std::int32_t, image::PixelBuffer> frames; // guarded by lock
    };
    auto reduced = std::make_shared<Reduced>();
    return [&instruction, &source, width, height, reduced](std::int32_t track) -> image::PixelBuffer {
        bool clip = false;
        for (const RenderLayer& layer : instruction.layers()) clip = clip || layer.sourceTrack() == track;
        if (!clip) return source(track);
        const std::lock_guard guard(reduced->lock);
        if (auto found = reduced->frames.find(track); found != reduced->frames.end()) return found->second;
        image::PixelBuffer frame = source(track);
        const Size canvas = instruction.scene().canvasSize();
        // Of the canvas's shape and no smaller: the drawn path places it
        // filling the canvas and reduces it to the size drawn in one step.
        const bool fills = frame && frame.width() >= canvas.width && frame.height() >= canvas.height &&
                           double(frame.width()) * canvas.height == double(frame.height()) * canvas.width;
        if (fills && av::reducesOnCPU(frame.format()) && (frame.width() != width || frame.height() != height))
            frame = av::reducedPicture(frame, width, height);
        // Any other frame is placed another way (stretched, or between its
        // size and the canvas's): the drawn path draws it.
        else if (!fills && frame && (frame.width() != width || frame.height() != height))
            frame = image::PixelBuffer();
        reduced->frames.emplace(track, frame);
        return frame;
    };
}

} // namespace ravelmoss::PreviewSize

#include "core/pipeline/PreviewSize.h"

#include "core/pipeline/VideoCompositor.h"
#include "platform/av/PictureReduction.h"

#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace ravelmoss::PreviewSize {

double of(const Size& canvas, int width, int height)
{
    if (canvas.width == width && canvas.height == height) return 1;
    const double scale = VideoCompositor::drawingScale(canvas, width, height);
    // The layers are drawn for a canvas of canvas × scale: only whole
    // pixels line up with the buffer's. (Compared as products of whole
    // sizes, which a scale such as 1/3 would not give back exactly.)
    if (!(scale < 1) || std::abs(double(width) * canvas.height - double(height) * canvas.width) > 1e-6 * canvas.width)
        return 0;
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
        if (frame && (frame.width() != width || frame.height() != height)) {
            // Of the canvas's shape and no smaller, the drawn path places it
            // filling the canvas and reduces it to the size drawn in one
            // step. Any other frame it places another way (stretched, or
            // between its size and the canvas's): drawn.
            const bool fills = frame.width() >= canvas.width && frame.height() >= canvas.height &&
                               double(frame.width()) * canvas.height == double(frame.height()) * canvas.width;
            frame = fills && av::reducesOnCPU(frame.format()) ? av::reducedPicture(frame, width, height)
                                                              : image::PixelBuffer();
        }
        reduced->frames.emplace(track, frame);
        return frame;
    };
}

} // namespace ravelmoss::PreviewSize

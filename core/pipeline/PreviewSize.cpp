#include "core/pipeline/PreviewSize.h"

#include "core/pipeline/VideoCompositor.h"
#include "platform/av/PictureReduction.h"

#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace ravelmoss::PreviewSize {

namespace {

bool whole(double v) { return std::abs(v - std::round(v)) < 1e-6; }

} // namespace

av::ReductionFilter reductionFilter(double scale)
{
    return scale < 1 ? av::ReductionFilter::bicubic : av::ReductionFilter::lanczos;
}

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
        const RenderLayer* clip = nullptr;
        for (const RenderLayer& layer : instruction.layers())
            if (!clip && layer.sourceTrack() == track) clip = &layer;
        if (!clip) return source(track);
        const std::lock_guard guard(reduced->lock);
        if (auto found = reduced->frames.find(track); found != reduced->frames.end()) return found->second;
        image::PixelBuffer frame = source(track);
        const Size canvas = instruction.scene().canvasSize();
        // Its size upright (turned a quarter, the stored rows are the
        // upright columns); it is reduced as stored.
        const bool quarter = image::swapsAxes(clip->orientation);
        const Size stored{double(quarter ? frame.height() : frame.width()),
                          double(quarter ? frame.width() : frame.height())};
        if (frame && (stored.width != width || stored.height != height)) {
            // Of the canvas's shape and no smaller, the drawn path places it
            // filling the canvas and reduces it to the size drawn in one
            // step. Any other frame it places another way (stretched, or
            // between its size and the canvas's): drawn.
            const bool fills = stored.width >= canvas.width && stored.height >= canvas.height &&
                               stored.width * canvas.height == stored.height * canvas.width;
            // One the canvas reduces to fit or fill it, uncropped, it lays
            // at whole pixels of the preview (trackPlacement): reduced to
            // that size.
            const Rect onCanvas = FrameRenderer::trackPlacement(stored, clip->fit, canvas);
            const Rect shown = FrameRenderer::trackPlacement(stored, clip->fit, {double(width), double(height)});
            const bool placed = !clip->isCropped() &&
                                onCanvas.width < stored.width && onCanvas.height < stored.height &&
                                whole(shown.x) && whole(shown.y) && whole(shown.width) && whole(shown.height);
            const av::ReductionFilter filter = reductionFilter(of(canvas, width, height));
            if (!av::reducesOnCPU(frame.format()))
                frame = image::PixelBuffer();
            else if (fills)
                frame = av::reducedPicture(frame, quarter ? height : width, quarter ? width : height, filter);
            else if (placed)
                frame = av::reducedPicture(frame, int(std::lround(quarter ? shown.height : shown.width)),
                                           int(std::lround(quarter ? shown.width : shown.height)), filter);
            else
                frame = image::PixelBuffer();
        }
        reduced->frames.emplace(track, frame);
        return frame;
    };
}

} // namespace ravelmoss::PreviewSize

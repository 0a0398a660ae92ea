/*
 * Draws single frames of a video composition through a custom compositor. For a time, the renderer
 * finds the instruction in force, reads the source frames it requires, and hands both to the
 * compositor in a request that carries a copy of the render context. The compositor may answer
 * later and from another thread; the request passes on only its first answer, which becomes either
 * a picture or a VideoRenderFailure. After starting a request, the renderer also announces
 * instructions that are coming up.
 */
#include "platform/av/VideoComposition.h"

#include "platform/av/VideoCompositionRenderer.h"

#include <condition_variable>
#include <future>
#include <tuple>

namespace ravelmoss::av {

AsynchronousVideoCompositionRequest::AsynchronousVideoCompositionRequest(
    std::shared_ptr<const VideoCompositionInstruction> instruction, Time compositionTime,
    std::unordered_map<std::int32_t, image::PixelBuffer> sourceFrames, VideoCompositionRenderContext renderContext,
    Completion completion)
    : instruction_(std::move(instruction))
    , compositionTime_(compositionTime)
    , sourceFrames_(std::move(sourceFrames))
    , renderContext_(renderContext)
    , completion_(std::move(completion))
{
}

// Needs no lock: when the last owner lets go, no other thread can be inside finish. A request
// already answered has an empty completion_ and stays silent.
AsynchronousVideoCompositionRequest::~AsynchronousVideoCompositionRequest()
{
    // A request a compositor dropped without finishing still ends: as cancelled.
    if (completion_)
        completion_(Result{});
}

std::vector<std::int32_t> AsynchronousVideoCompositionRequest::sourceTrackIDs() const
{
    std::vector<std::int32_t> ids;
    for (const auto& [id, frame] : sourceFrames_)
        ids.push_back(id);
    // The map's order is unspecified, so the IDs are sorted to give callers a stable order.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Gives an empty buffer for a track with no frame in this request, which includes a frame that
// could not be read during playback.
image::PixelBuffer AsynchronousVideoCompositionRequest::sourceFrameByTrackID(std::int32_t trackID) const
{
    auto found = sourceFrames_.find(trackID);
    return found == sourceFrames_.end() ? image::PixelBuffer() : found->second;
}

// The first answer wins and later ones are ignored, so a compositor finishing a request while it
// is being cancelled still completes it once.
void AsynchronousVideoCompositionRequest::finish(Result result)
{
    // Moved out under the lock but called after it is released, so a slow completion, or one that
    // calls back into this request, can't block on lock_.
    Completion completion;
    {
        std::lock_guard guard(lock_);
        completion = std::move(completion_);
        // A moved-from callable may still test as set; clearing it is what makes later calls, and
        // the destructor, see the request as answered.
        completion_ = nullptr;
    }
    if (completion)
        completion(std::move(result));
}

void AsynchronousVideoCompositionRequest::finishWithComposedVideoFrame(image::PixelBuffer frame)
{
    finish({Outcome::composed, std::move(frame), {}});
}

void AsynchronousVideoCompositionRequest::finishWithError(VideoCompositionError error)
{
    finish({Outcome::failed, {}, std::move(error)});
}

void AsynchronousVideoCompositionRequest::finishCancelledRequest()
{
    finish({Outcome::cancelled, {}, {}});
}

// Where instructions overlap, the earliest in the list wins. Null entries are skipped, and a time
// that none covers gives null, which render reports as noInstruction.
std::shared_ptr<const VideoCompositionInstruction> MutableVideoComposition::instructionAt(const Time& compositionTime) const
{
    for (const auto& instruction : instructions)
        if (instruction && instruction->timeRange().contains(compositionTime))
            return instruction;
    return nullptr;
}

VideoCompositionRenderer::VideoCompositionRenderer(std::shared_ptr<const MutableComposition> composition,
                                                   std::shared_ptr<const MutableVideoComposition> videoComposition,
                                                   FrameSource::Use use, std::optional<image::PixelFormat> wanted)
    : VideoCompositionRenderer(std::move(composition), std::move(videoComposition), std::make_shared<FrameSource>(use),
                               wanted)
{
}

VideoCompositionRenderer::VideoCompositionRenderer(std::shared_ptr<const MutableComposition> composition,
                                                   std::shared_ptr<const MutableVideoComposition> videoComposition,
                                                   std::shared_ptr<FrameSource> source,
                                                   std::optional<image::PixelFormat> wanted)
    : composition_(std::move(composition)), videoComposition_(std::move(videoComposition)), source_(std::move(source))
{
    if (videoComposition_->customVideoCompositorFactory)
        compositor_ = videoComposition_->customVideoCompositorFactory();
    context_.width = videoComposition_->renderWidth;
    context_.height = videoComposition_->renderHeight;
    // The caller's format is only a wish: it is taken if the compositor can render into it, and
    // otherwise the compositor's own required format stands.
    if (compositor_)
        context_.format = wanted && compositor_->rendersInto(*wanted) ? *wanted
                                                                     : compositor_->requiredPixelBufferFormatForRenderContext();
    context_.tags.primaries = videoComposition_->colorPrimaries.value_or(image::ColorPrimaries::unspecified);
    context_.tags.transfer = videoComposition_->colorTransferFunction.value_or(image::TransferFunction::unspecified);
    context_.tags.matrix = videoComposition_->colorYCbCrMatrix.value_or(image::YCbCrMatrix::unspecified);
    // Comes last, so that the compositor is told of a context whose size, format and tags are all
    // filled in.
    if (compositor_)
        compositor_->renderContextChanged(context_);
}

VideoCompositionRenderer::~VideoCompositionRenderer()
{
    if (compositor_)
        compositor_->cancelAllPendingVideoCompositionRequests();
}

// Early failures call `completion` before this returns; otherwise it runs when the request is
// finished or dropped, on whichever thread does that. `size` replaces the render size for this
// frame alone.
void VideoCompositionRenderer::render(const Time& compositionTime, Completion completion,
                                      std::optional<std::pair<int, int>> size)
{
    if (!compositor_)
        return completion(fail(VideoRenderFailure{VideoRenderError::noCompositor, {}, {}}));
    auto instruction = videoComposition_->instructionAt(compositionTime);
    if (!instruction)
        return completion(fail(VideoRenderFailure{VideoRenderError::noInstruction, {}, {}}));
    std::unordered_map<std::int32_t, image::PixelBuffer> sources;
    if (auto required = instruction->requiredSourceTrackIDs()) {
        std::vector<SourceFrameFailure> failures;
        for (auto& [trackID, frame] : source_->frames(*composition_, *required, compositionTime, &failures))
            sources.emplace(trackID, std::move(frame.buffer));
        // Read for a movie, a frame the file cannot give fails the frame: a
        // compositor would draw the clip as missing, or another track's
        // picture, and the movie would be reported written.
        for (const SourceFrameFailure& failure : failures) {
            // The track simply has no picture at this time, so the compositor gets the request
            // without it.
            if (failure.error == FrameSourceError::noFrame)
                continue;
            if (source_->use() == FrameSource::Use::reading)
                return completion(fail(VideoRenderFailure{VideoRenderError::sourceUnreadable, {}, failure.path}));
            // Outside a movie's reading, the frame is still drawn without this source, and the
            // handler hears which file failed.
            if (unreadable_ && !failure.path.empty())
                unreadable_(failure.path);
        }
    }
    // A copy, so neither `size` nor a later change to context_ reaches other requests.
    VideoCompositionRenderContext context = context_;
    if (size) std::tie(context.width, context.height) = *size;
    // The callback captures only values, not the renderer, so it can still run once the renderer
    // is gone.
    auto request = std::make_shared<AsynchronousVideoCompositionRequest>(
        instruction, compositionTime, std::move(sources), std::move(context),
        [completion = std::move(completion),
         reading = source_->use() == FrameSource::Use::reading](AsynchronousVideoCompositionRequest::Result result) {
            switch (result.outcome) {
            case AsynchronousVideoCompositionRequest::Outcome::composed:
                return completion(std::move(result.frame));
            case AsynchronousVideoCompositionRequest::Outcome::failed:
                // A source picture the compositor read itself (a photo) and
                // couldn't fails a movie's reading by its file, as a frame
                // a movie file can't give does.
                if (reading && !result.error.sourcePath.empty())
                    return completion(fail(
                        VideoRenderFailure{VideoRenderError::sourceUnreadable, {}, result.error.sourcePath}));
                // Also taken for an unreadable photo outside a movie's reading; the compositor's
                // error goes along and keeps the photo's path.
                return completion(fail(VideoRenderFailure{VideoRenderError::compositorFailed, result.error, {}}));
            case AsynchronousVideoCompositionRequest::Outcome::cancelled:
                return completion(fail(VideoRenderFailure{VideoRenderError::cancelled, {}, {}}));
            }
        });
    compositor_->startVideoCompositionRequest(std::move(request));
    // One and two seconds ahead: the spans that follow are announced while
    // the frames before them are still being drawn (the compositor takes
    // each once). A second alone was too short for a photo to be read on a
    // busy machine while playing. A movie being written waits for its
    // frames, and reads no further ahead than it needs.
    const bool playing = source_->use() == FrameSource::Use::playback;
    // At 5 s, playback looks at 6 s and 7 s, other uses at 6 s only.
    for (const std::int64_t seconds : {1, 2}) {
        if (seconds > 1 && !playing) break;
        auto upcoming = videoComposition_->instructionAt(compositionTime + Time(seconds, 1));
        // Compared by pointer: while the current span still covers the later time, there is
        // nothing to announce.
        if (upcoming && upcoming != instruction)
            compositor_->anticipateInstruction(upcoming);
    }
}

// Blocks until the request is answered, so it must not be called on a thread the compositor needs
// for finishing it. A request that is dropped answers as cancelled, which ends the wait too.
Result<image::PixelBuffer, VideoRenderFailure> VideoCompositionRenderer::renderFrame(const Time& compositionTime)
{
    // Shared with the callback, so the promise outlives set_value even if this function has
    // already returned.
    auto promise = std::make_shared<std::promise<Result<image::PixelBuffer, VideoRenderFailure>>>();
    auto future = promise->get_future();
    render(compositionTime, [promise](Result<image::PixelBuffer, VideoRenderFailure> result) {
        promise->set_value(std::move(result));
    });
    return future.get();
}

// Affects requests made from now on; those already started keep their own copy of the context.
// render reads context_ without a lock, so the two must not overlap.
void VideoCompositionRenderer::setConsumerConvertsRGB(bool converts)
{
    context_.consumerConvertsRGB = converts;
    if (compositor_)
        compositor_->renderContextChanged(context_);
}

// The handler is called from within render, on its thread and before the compositor starts.
// Repeated failures of one file are not merged here, so it may hear the same path for several
// frames.
void VideoCompositionRenderer::setUnreadableSourceHandler(std::function<void(const std::string& path)> handler)
{
    unreadable_ = std::move(handler);
}

// Requests the compositor cancels or drops reach their completions as VideoRenderError::cancelled.
void VideoCompositionRenderer::cancelAll()
{
    if (compositor_)
        compositor_->cancelAllPendingVideoCompositionRequests();
}

} // namespace ravelmoss::av

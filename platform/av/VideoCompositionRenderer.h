#pragma once

#include "base/Result.h"
#include "platform/av/Composition.h"
#include "platform/av/FrameSource.h"
#include "platform/av/VideoComposition.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace ravelmoss::av {

enum class VideoRenderError {
    noCompositor,   // the video composition names no compositor
    noInstruction,  // no instruction covers the time
    compositorFailed,
    cancelled,
    // A source file could not give the frame a track needs there (reading
    // only: a player shows what it has, a movie must not be written
    // without it).
    sourceUnreadable,
};

struct VideoRenderFailure {
    VideoRenderError error = VideoRenderError::compositorFailed;
    VideoCompositionError compositorError; // when the compositor failed
    std::string sourcePath;                // when a source was unreadable
    bool operator==(const VideoRenderFailure&) const = default;
};

// Draws frames of a composition through its video composition's custom
// compositor: finds the instruction of a time, decodes the frames of the
// tracks it requires, hands the compositor a request with a fresh output
// buffer. Players, readers and image generators each own one.
class VideoCompositionRenderer {
public:
    using Completion = std::function<void(Result<image::PixelBuffer, VideoRenderFailure>)>;

    // `wanted` is the format the caller would like frames in: the output
    // buffers use it when the compositor can draw into it, and the
    // compositor's own format otherwise.
    VideoCompositionRenderer(std::shared_ptr<const MutableComposition> composition,
                             std::shared_ptr<const MutableVideoComposition> videoComposition,
                             FrameSource::Use use = FrameSource::Use::playback,
                             std::optional<image::PixelFormat> wanted = std::nullopt);
    // Decodes through `source`, which may outlive the renderer: a player
    // drawing a rebuilt composition keeps the frames the last one decoded.
    VideoCompositionRenderer(std::shared_ptr<const MutableComposition> composition,
                             std::shared_ptr<const MutableVideoComposition> videoComposition,
                             std::shared_ptr<FrameSource> source,
                             std::optional<image::PixelFormat> wanted = std::nullopt);
    ~VideoCompositionRenderer();

    // Decodes on the calling thread, then starts the request; `completion`
    // runs on whichever thread the compositor finishes on. With `size`, the
    // frame is drawn at that size rather than the render context's (a
    // player drawing cheaper while it plays a stretch it can't keep up with).
    void render(const Time& compositionTime, Completion completion,
                std::optional<std::pair<int, int>> size = std::nullopt);
    // The same, waiting for the frame.
    Result<image::PixelBuffer, VideoRenderFailure> renderFrame(const Time& compositionTime);
    // The compositor's cancel-all.
    void cancelAll();
    // Before the first render: sets the render context's consumerConvertsRGB.
    void setConsumerConvertsRGB(bool converts);
    // Before the first render, for a player: told, on the rendering thread,
    // the file of each source whose frame couldn't be had where a frame
    // needed it (gone, cut short or overwritten since it was opened); the
    // frame is drawn without it. A reading renderer fails the frame instead.
    void setUnreadableSourceHandler(std::function<void(const std::string& path)> handler);

    const VideoCompositionRenderContext& renderContext() const { return context_; }
    FrameSource& frameSource() { return *source_; }

private:
    std::shared_ptr<const MutableComposition> composition_;
    std::shared_ptr<const MutableVideoComposition> videoComposition_;
    std::shared_ptr<VideoCompositing> compositor_;
    VideoCompositionRenderContext context_;
    std::shared_ptr<FrameSource> source_;
    std::function<void(const std::string& path)> unreadable_;
};

} // namespace ravelmoss::av

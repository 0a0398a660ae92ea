#pragma once

// How a composition's pictures are drawn: a render size, a frame duration,
// colour properties, instructions over spans of time naming the source
// tracks they need, and a custom compositor that draws each output frame
// from those tracks' frames.

#include "base/Time.h"
#include "platform/av/Asset.h"
#include "platform/image/PixelBuffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ravelmoss::av {

// What a video composition carries per span; the compositor reads its own
// subclass back from the request.
class VideoCompositionInstruction {
public:
    virtual ~VideoCompositionInstruction() = default;
    virtual TimeRange timeRange() const = 0;
    virtual bool enablePostProcessing() const { return false; }
    virtual bool containsTweening() const { return true; }
    // The tracks whose frames the span needs; none when it needs no track.
    virtual std::optional<std::vector<std::int32_t>> requiredSourceTrackIDs() const = 0;
    // 0: never passed through.
    virtual std::int32_t passthroughTrackID() const { return 0; }
};

// The output side of rendering: size, format and colour of the buffers a
// compositor draws into, and where new ones come from.
struct VideoCompositionRenderContext {
    int width = 0;
    int height = 0;
    image::PixelFormat format = image::PixelFormat::bgra8;
    image::ColorTags tags;
    // For a 4:2:0 `format`: the consumer also takes the frame as RGB of its
    // depth (bgra8 for 8 bits, rgbaHalf for 10) and converts it on a thread
    // of its own (the asset writer, with swscale). A compositor whose device
    // writes Y′CbCr slowly (a software renderer) may then hand it RGB.
    bool consumerConvertsRGB = false;

    // A fresh output buffer from the process's pool (contents undefined).
    image::PixelBuffer newPixelBuffer() const { return image::PixelBuffer::allocate(width, height, format, tags); }
};

// The error a compositor finishes a request with.
struct VideoCompositionError {
    std::string domain;
    int code = 0;
    // The file of a source picture the compositor read and couldn't (a
    // photo deleted or overwritten since it was opened), when that is why.
    std::string sourcePath{};
    bool operator==(const VideoCompositionError&) const = default;
};

// One output frame to draw. Finish it exactly once, from any thread: with the
// composed buffer, with an error, or as cancelled; later calls are ignored.
class AsynchronousVideoCompositionRequest {
public:
    enum class Outcome { composed, failed, cancelled };
    struct Result {
        Outcome outcome = Outcome::cancelled;
        image::PixelBuffer frame;
        VideoCompositionError error;
    };
    using Completion = std::function<void(Result)>;

    AsynchronousVideoCompositionRequest(std::shared_ptr<const VideoCompositionInstruction> instruction,
                                        Time compositionTime,
                                        std::unordered_map<std::int32_t, image::PixelBuffer> sourceFrames,
                                        VideoCompositionRenderContext renderContext, Completion completion);
    ~AsynchronousVideoCompositionRequest();

    const std::shared_ptr<const VideoCompositionInstruction>& videoCompositionInstruction() const { return instruction_; }
    const Time& compositionTime() const { return compositionTime_; }
    // The tracks that have a frame at this time.
    std::vector<std::int32_t> sourceTrackIDs() const;
    // The decoded frame of a track (native YUV with its colour tags); null
    // when the track has none at this time.
    image::PixelBuffer sourceFrameByTrackID(std::int32_t trackID) const;
    const VideoCompositionRenderContext& renderContext() const { return renderContext_; }

    void finishWithComposedVideoFrame(image::PixelBuffer frame);
    void finishWithError(VideoCompositionError error);
    void finishCancelledRequest();

private:
    void finish(Result result);

    std::shared_ptr<const VideoCompositionInstruction> instruction_;
    Time compositionTime_;
    std::unordered_map<std::int32_t, image::PixelBuffer> sourceFrames_;
    VideoCompositionRenderContext renderContext_;
    std::mutex lock_;
    Completion completion_;
};

// A custom compositor. Sources always arrive as decoded, in native YUV with
// colour tags: the image framework converts them on the GPU, so there is no
// source format to ask for.
class VideoCompositing {
public:
    virtual ~VideoCompositing() = default;
    // The format of the buffers this compositor draws into.
    virtual image::PixelFormat requiredPixelBufferFormatForRenderContext() const = 0;
    // Whether this compositor can draw straight into buffers of `format`.
    // A reader that wants YUV out then gets it from the GPU instead of
    // converting every frame on the CPU.
    virtual bool rendersInto(image::PixelFormat format) const
    {
        return format == requiredPixelBufferFormatForRenderContext();
    }
    virtual bool supportsWideColorSourceFrames() const { return false; }
    virtual bool supportsHDRSourceFrames() const { return false; }
    virtual void renderContextChanged(const VideoCompositionRenderContext&) {}
    // Called on the renderer's thread; the compositor draws wherever it likes
    // and finishes the request when done.
    virtual void startVideoCompositionRequest(std::shared_ptr<AsynchronousVideoCompositionRequest> request) = 0;
    // Requests not yet drawn finish as cancelled.
    virtual void cancelAllPendingVideoCompositionRequests() = 0;
    // The span whose frames come next, a little ahead of those asked for
    // now: a compositor may start reading what those frames will need (a
    // photo read from its file) so that the first of them is not late. It
    // draws nothing. The same span may be announced again (each frame
    // announces what lies one and two seconds ahead). Called on the
    // renderer's thread.
    virtual void anticipateInstruction(const std::shared_ptr<const VideoCompositionInstruction>&) {}
};

struct MutableVideoComposition {
    int renderWidth = 0;
    int renderHeight = 0;
    Time frameDuration = Time(1, 30);
    // Colour properties of the output; none leaves the buffers untagged.
    std::optional<image::ColorPrimaries> colorPrimaries;
    std::optional<image::TransferFunction> colorTransferFunction;
    std::optional<image::YCbCrMatrix> colorYCbCrMatrix;
    std::vector<std::shared_ptr<const VideoCompositionInstruction>> instructions;
    // Makes the compositor that draws this composition (its "class"): each
    // renderer makes its own instance.
    std::function<std::shared_ptr<VideoCompositing>()> customVideoCompositorFactory;

    // The first instruction whose span holds the time; null when none does.
    std::shared_ptr<const VideoCompositionInstruction> instructionAt(const Time& compositionTime) const;
};

} // namespace ravelmoss::av

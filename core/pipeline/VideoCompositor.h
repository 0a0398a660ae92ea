#pragma once

// The custom compositor that draws every frame the player, the exporter and
// the image generator ask for, from the span's RenderInstruction.
//
// Three output modes, one compositor class each:
//   0 VideoCompositor             SDR project, SDR output (BGRA, sRGB curve)
//   1 HDRVideoCompositor          HDR project, HLG output in BT.2020 (RGBA half float)
//   2 ToneMappingVideoCompositor  HDR sources drawn in extended range, then
//                                 tone-mapped to SDR output tagged BT.709 (BGRA)
//
// Requests are built on the compositor's serial queue "VideoCompositor.render",
// one at a time in submission order, and finished in that order on a queue of
// their own once the device has drawn them: the next frame is built while the
// device draws this one (two frames in flight). Cancelling moves a generation
// counter on; a request whose generation is stale when its turn comes is
// finished as cancelled, while one already drawing completes.

#include "core/pipeline/RenderInstruction.h"
#include "platform/av/VideoComposition.h"
#include "platform/image/Image.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ravelmoss::foundation {
class SerialQueue;
}
namespace ravelmoss::image {
class ImageContext;
}

namespace ravelmoss {

class VideoCompositor : public av::VideoCompositing {
public:
    enum class Mode : std::uint8_t { sdr = 0, hdr = 1, toneMapped = 2 };

    VideoCompositor();
    ~VideoCompositor() override;
    VideoCompositor(const VideoCompositor&) = delete;
    VideoCompositor& operator=(const VideoCompositor&) = delete;

    Mode mode() const;
    std::uint64_t generation() const;

    image::PixelFormat requiredPixelBufferFormatForRenderContext() const override;
    // Frames are drawn through the image context, which writes RGBA and
    // 4:2:0 YUV (8-bit for SDR, 10-bit for HLG) alike.
    bool rendersInto(image::PixelFormat format) const override;
    bool supportsWideColorSourceFrames() const override;
    bool supportsHDRSourceFrames() const override;
    // Keeps the output's size, for reading ahead at the size frames are drawn.
    void renderContextChanged(const av::VideoCompositionRenderContext& context) override;
    // Any thread: queues the request with the current generation.
    void startVideoCompositionRequest(std::shared_ptr<av::AsynchronousVideoCompositionRequest> request) override;
    // Any thread. Also drops a span announced and not yet read ahead.
    void cancelAllPendingVideoCompositionRequests() override;
    // Makes the copies of the photos the span draws (clips and overlays) at
    // the size its first frame draws them, as that frame would make them,
    // so that the frame finds them made rather than waiting for its photos
    // to be decoded and reduced. The frames drawn are the same. The work
    // waits until the frames asked for so far are built (a frame skimmed
    // to comes first); each span is read once, soonest first, and a seek
    // (cancelling) drops the spans not yet read.
    void anticipateInstruction(const std::shared_ptr<const av::VideoCompositionInstruction>& instruction) override;

    // Sets the compositor class of a mode and its colour properties (BT.2020
    // with HLG for mode 1, none for the others).
    static void useCompositor(av::MutableVideoComposition& composition, Mode mode);

    // The composition as a standard-range screen or file shows it: itself
    // when its output is standard range, else (an HDR movie, seen in a
    // preview or on a poster, or written as standard range) a copy drawn by
    // the tone-mapping compositor. Every standard-range view of an HDR movie
    // comes through here, so that each shows what its standard-range export
    // shows.
    static std::shared_ptr<const av::MutableVideoComposition>
    standardRange(const std::shared_ptr<const av::MutableVideoComposition>& composition);
    // Whether standardRange draws the composition through the tone-mapping
    // compositor, its frames rolled off into standard range.
    static bool rollsOff(const av::MutableVideoComposition& composition);

    // The one image context of the process, shared with the application's
    // previews; safe for concurrent use.
    static const image::ImageContext& sharedContext();

    // Tone mapping of mode 2, the colour mapping's roll-off (a colour whose
    // brightest channel exceeds the knee, 0.8, is scaled so that channel
    // follows knee + 0.2 (1 − e^((0.8 − top) / 0.2))); the image unchanged
    // when the kernel is unavailable.
    static image::Image toneMap(const image::Image& image);

    // The frame `instruction` draws at `compositionTime` for a buffer of
    // width × height, as a recipe in working light, before any roll-off or
    // output curve: drawn at the drawing scale of that size and resampled to
    // it. `source` gives each track's decoded frame; `standardRange`, an SDR
    // movie's frame (no headroom above white). Rendering any part of it
    // draws that part alone. Call it within an ImageContext::FrameScope that
    // lasts until it is rendered, sealed before its last render.
    static image::Image drawnFrame(const RenderInstruction& instruction, const Time& compositionTime,
                                   const std::function<image::PixelBuffer(std::int32_t)>& source, int width,
                                   int height, bool standardRange);

    // The timeline frame a request draws: the composition time's frame
    // limited to the span [start frame, end frame − 1] (the upper limit first).
    static std::int64_t timelineFrame(const RenderInstruction& instruction, const Time& compositionTime);

    // The scale at which a frame of the canvas is drawn for an output buffer
    // of width × height: below 1 when the buffer is a smaller picture of the
    // canvas's shape (a preview), else 1 (the frame drawn whole and
    // resampled to the buffer).
    static double drawingScale(const Size& canvas, int width, int height);

    // Posted (with no object) on the default centre after every drawn frame.
    static const std::string didFinishFrame;

    struct State;

protected:
    explicit VideoCompositor(Mode mode);

private:
    std::shared_ptr<State> state_;
    // Where requests are finished, in the order they were started, once the
    // device has drawn them.
    std::unique_ptr<foundation::SerialQueue> finishing_;
    // Where the photos of the span announced next are read.
    std::unique_ptr<foundation::SerialQueue> readingAhead_;
    // Last: destroyed first, while the state its jobs share and the
    // finishing queue they hand on to still live.
    std::unique_ptr<foundation::SerialQueue> queue_;
};

class HDRVideoCompositor final : public VideoCompositor {
public:
    HDRVideoCompositor() : VideoCompositor(Mode::hdr) {}
};

class ToneMappingVideoCompositor final : public VideoCompositor {
public:
    ToneMappingVideoCompositor() : VideoCompositor(Mode::toneMapped) {}
};

} // namespace ravelmoss

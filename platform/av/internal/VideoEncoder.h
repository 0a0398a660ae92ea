#pragma once

#include "platform/av/internal/Encoder.h"
#include "platform/av/internal/PictureConverter.h"
#include "platform/av/internal/SwscalePictureConverter.h"
#include "platform/foundation/SerialQueue.h"

#include <cstdint>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <optional>

namespace ravelmoss::av {

// H.264 through libx264 or HEVC through libx265. Each picture is converted to
// the encoder's format on a conversion queue while the encoder takes the
// picture before it, and waits there for the next to learn its duration.
class VideoEncoder final : public Encoder {
public:
    VideoEncoder(PacketSink& sink, const VideoSettings& settings);
    ~VideoEncoder() override;

    Result<Ok, AssetWriterError> open(AVFormatContext* file, FileType type) override;

    // A picture shown from `time` after the session start until the next.
    // False when pictures come out of order, or the writer has stopped: a
    // picture that can't be converted stops it at the next append or at the
    // end, one picture late.
    bool append(const image::PixelBuffer& picture, const Time& time);

    bool finish(const std::optional<Time>& end) override;

private:
    using Frame = ffmpeg::Frame;

    void stamp(AVPacket* packet) override;

    // A frame of the encoder's format and size, its planes allocated.
    Frame blankFrame() const;
    // The picture in the encoder's format when that takes no real work (none
    // when it needs converting); a null frame when that failed.
    std::optional<Frame> convertAtOnce(const image::PixelBuffer& picture);
    // Conversion queue: a null frame when the picture couldn't be converted.
    Frame convertSlowly(const image::PixelBuffer& picture);
    std::future<Frame> convertAhead(const image::PixelBuffer& picture);
    // Encodes the held picture, shown until `nextPts`.
    bool sendHeld(int64_t nextPts);
    int64_t frameDuration() const;

    VideoSettings settings_;
    EncoderPictureFormat format_;

    // The last picture, converting or converted, waiting for the next.
    struct Held {
        std::future<Frame> frame;
        int64_t pts = 0;
    };
    std::optional<Held> held_;
    int64_t lastPts_ = std::numeric_limits<int64_t>::min();
    // Each picture's duration by its pts, until its packet comes out.
    std::map<int64_t, int64_t> durations_;

    // Chroma planes of semi-planar pictures taken apart, reused: a fresh
    // buffer per picture would fault in its pages every time.
    struct BufferPoolFree {
        void operator()(AVBufferPool* pool) const { av_buffer_pool_uninit(&pool); }
    };
    std::unique_ptr<AVBufferPool, BufferPoolFree> chromaPool_;
    std::size_t chromaPoolBytes_ = 0;

    // Held while x264 is open (see VideoEncoder.cpp).
    struct OrdinaryPages {
        OrdinaryPages();
        ~OrdinaryPages();
        OrdinaryPages(const OrdinaryPages&) = delete;
        OrdinaryPages& operator=(const OrdinaryPages&) = delete;
    };
    std::optional<OrdinaryPages> ordinaryPages_;

    // Used on the conversion queue only: swscale for every picture, and
    // the settings' choice for the RGB pictures the GPU could take.
    SwscalePictureConverter cpu_;
    std::unique_ptr<PictureConverter> rgb_;
    // Declared last: destroyed first, so a conversion still running ends
    // before the converters it uses.
    std::unique_ptr<foundation::SerialQueue> conversions_;
};

} // namespace ravelmoss::av

#pragma once

// Frame-accurate decoding of one video track: internal to platform/av (it
// holds FFmpeg types). FrameSource owns these, one per (asset, track, cursor).

#include "base/Result.h"
#include "platform/av/Asset.h"
#include "platform/av/internal/FFmpegSupport.h"
#include "platform/av/internal/FramePool.h"
#include "platform/foundation/BoundedCache.h"
#include "platform/image/PixelBuffer.h"

#include <memory>
#include <unordered_set>

namespace ravelmoss::av {

enum class DecodeError {
    // The file went away, or the track gives no picture where its sample
    // table promises one (every sample there damaged, discarded or
    // unreadable): damage, never a gap.
    unreadable,
    noDecoder,  // the codec can't be opened
    noFrame,    // the asset has no such track
};

// A decoded picture and the source time it is presented over.
struct DecodedFrame {
    std::shared_ptr<const AVFrame> frame;
    std::int64_t pts = 0; // ticks of the track's time base
    std::int64_t end = 0;
    TimeRange presentation; // the same span as exact times
};

// Decoded frames of one source track, by presentation tick, shared by every
// cursor on that track: a previous-frame track finds there what its main
// track decoded one frame earlier.
using TrackFrameCache = foundation::BoundedCache<std::int64_t, DecodedFrame>;

class TrackDecoder {
public:
    // `frameThreads` as its use asks (see MediaBudget). Pictures come from
    // `pool` (none: the process's shared pool).
    static Result<std::unique_ptr<TrackDecoder>, DecodeError>
    make(std::shared_ptr<const Asset> asset, std::int32_t trackID, int frameThreads,
         std::shared_ptr<TrackFrameCache> cache, std::shared_ptr<FramePool> pool = nullptr);
    ~TrackDecoder();

    // The frame whose [pts, next pts) holds `sourceTime`; times before the
    // first frame give the first frame, times after the last the last.
    // Decoding forward from where the decoder stands when the frame lies
    // ahead in the same run of frames, else from the key frame at or before
    // it. One thread at a time.
    Result<DecodedFrame, DecodeError> frameAt(const Time& sourceTime);

    // Whether decoding the track from its presented start gives a picture
    // that the track presents, without reading its whole sample table
    // first: a track whose every sample is damaged, or hidden by its edit
    // list, gives none (read to its end to find that out). Any thread;
    // blocks on the file.
    static Result<Ok, DecodeError> yieldsAPicture(std::shared_ptr<const Asset> asset, std::int32_t trackID);

    // Frames decoded since creation (for tests and benchmarks: playback
    // decodes each frame once).
    std::int64_t decodedFrameCount() const { return decoded_; }
    std::int64_t seekCount() const { return seeks_; }

private:
    TrackDecoder() = default;
    // The track's file and codec opened, standing at the start, without its
    // frame table.
    static Result<std::unique_ptr<TrackDecoder>, DecodeError>
    open(std::shared_ptr<const Asset> asset, std::int32_t trackID, int frameThreads, std::shared_ptr<FramePool> pool);
    bool seekToKey(std::ptrdiff_t key);
    // The next frame in presentation order, or null at the end of the track.
    ffmpeg::Frame nextFrame(bool& failed);
    DecodedFrame describe(ffmpeg::Frame frame, std::int64_t pts);

    std::shared_ptr<const Asset> asset_;
    std::shared_ptr<const ffmpeg::TrackIndex> index_;
    std::shared_ptr<TrackFrameCache> cache_;
    std::shared_ptr<FramePool> pool_; // declared before the codec: outlives it
    ffmpeg::FormatContext format_;
    ffmpeg::CodecContext codec_;
    ffmpeg::Packet packet_;
    int stream_ = -1;
    bool draining_ = false;
    bool ended_ = false;
    bool positioned_ = false;
    std::int64_t lastPts_ = 0; // of the last frame taken from the codec
    ffmpeg::Frame pending_;    // decoded past the last request, not yet used
    std::int64_t decoded_ = 0;
    std::int64_t seeks_ = 0;
    // When set, the times of the presented samples read are added to it.
    std::unordered_set<std::int64_t>* presentedRead_ = nullptr;
};

} // namespace ravelmoss::av

namespace ravelmoss::av {

// The decoded picture as a pixel buffer that keeps the frame alive: native
// YUV wrapped without a copy; a layout the image framework does not read
// (other depths, packed RGB, alpha) converted to planar 4:4:4 of its depth.
image::PixelBuffer wrapFrame(const std::shared_ptr<const AVFrame>& frame);

// The frame's colour tags as the image framework names them.
image::ColorTags colorTagsOf(const AVFrame* frame);

} // namespace ravelmoss::av

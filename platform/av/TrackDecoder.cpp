#include "platform/av/internal/TrackDecoder.h"

#include <algorithm>
#include <unordered_set>

extern "C" {
#include <libavutil/imgutils.h>
}

namespace ravelmoss::av {

Result<std::unique_ptr<TrackDecoder>, DecodeError>
TrackDecoder::open(std::shared_ptr<const Asset> asset, std::int32_t trackID, int frameThreads,
                   std::shared_ptr<FramePool> pool)
{
    const int stream = asset->streamIndex(trackID);
    if (stream < 0)
        return fail(DecodeError::noFrame);
    std::unique_ptr<TrackDecoder> decoder(new TrackDecoder);
    decoder->asset_ = std::move(asset);
    decoder->stream_ = stream;
    if (ffmpeg::openInput(decoder->asset_->path(), decoder->format_) < 0)
        return fail(DecodeError::unreadable);
    AVFormatContext* format = decoder->format_.get();
    if (stream >= int(format->nb_streams))
        return fail(DecodeError::unreadable);
    for (unsigned i = 0; i < format->nb_streams; ++i)
        format->streams[i]->discard = int(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    const AVCodecParameters* parameters = format->streams[stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec)
        return fail(DecodeError::noDecoder);
    decoder->codec_.reset(avcodec_alloc_context3(codec));
    if (!decoder->codec_ || avcodec_parameters_to_context(decoder->codec_.get(), parameters) < 0)
        return fail(DecodeError::noDecoder);
    decoder->codec_->pkt_timebase = format->streams[stream]->time_base;
    decoder->codec_->thread_count = std::max(1, frameThreads);
    decoder->codec_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    decoder->pool_ = pool ? std::move(pool) : FramePool::shared();
    decoder->pool_->attach(decoder->codec_.get());
    if (avcodec_open2(decoder->codec_.get(), codec, nullptr) < 0)
        return fail(DecodeError::noDecoder);
    decoder->packet_.reset(av_packet_alloc());
    return decoder;
}

Result<std::unique_ptr<TrackDecoder>, DecodeError>
TrackDecoder::make(std::shared_ptr<const Asset> asset, std::int32_t trackID, int frameThreads,
                   std::shared_ptr<TrackFrameCache> cache, std::shared_ptr<FramePool> pool)
{
    const int stream = asset->streamIndex(trackID);
    if (stream < 0)
        return fail(DecodeError::noFrame);
    auto index = asset->privateState()->index(stream);
    if (!index)
        return fail(DecodeError::unreadable);
    // A track the container lists whose every sample is discarded, or has
    // no time, has no picture to show anywhere: it is damaged.
    if (index->presentationTimes.empty())
        return fail(DecodeError::unreadable);
    auto opened = open(std::move(asset), trackID, frameThreads, std::move(pool));
    if (!opened)
        return fail(opened.error());
    std::unique_ptr<TrackDecoder> decoder = std::move(opened).value();
    decoder->index_ = std::move(index);
    decoder->cache_ = std::move(cache);
    return decoder;
}

Result<Ok, DecodeError> TrackDecoder::yieldsAPicture(std::shared_ptr<const Asset> asset, std::int32_t trackID)
{
    const AssetTrack* track = asset ? asset->track(trackID) : nullptr;
    if (!track)
        return fail(DecodeError::noFrame);
    const Time start = track->timeRange.start;
    auto opened = open(std::move(asset), trackID, 1, nullptr);
    if (!opened)
        return fail(opened.error());
    TrackDecoder& decoder = **opened;
    // Readers begin where the track's presentation does: from the key frame
    // at or before it (from the very start when the file can't seek).
    const AVRational timeBase = decoder.format_->streams[decoder.stream_]->time_base;
    if (start.isNumeric() && start > Time::zero())
        av_seek_frame(decoder.format_.get(), decoder.stream_, ffmpeg::ticksAtOrBefore(start, timeBase), AVSEEK_FLAG_BACKWARD);
    // Only a picture the track presents counts: readers know the track by
    // its presented samples alone, so one a decoder gives from a sample its
    // edit list hides (a decoder of pictures whole in themselves gives it)
    // is no picture any reader can have.
    std::unordered_set<std::int64_t> presented;
    decoder.presentedRead_ = &presented;
    // A decoder error is one damaged picture; later ones may decode. A
    // bound keeps an error the codec repeats from holding the caller.
    constexpr int kErrorsAtMost = 1000;
    for (int errors = 0; !decoder.ended_ && errors < kErrorsAtMost;) {
        bool failed = false;
        if (ffmpeg::Frame frame = decoder.nextFrame(failed)) {
            const std::int64_t pts =
                frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
            if (pts == AV_NOPTS_VALUE ? !presented.empty() : presented.contains(pts))
                return Ok{};
            continue;
        }
        if (failed)
            ++errors;
    }
    return fail(DecodeError::unreadable);
}

TrackDecoder::~TrackDecoder() = default;

bool TrackDecoder::seekToKey(std::ptrdiff_t key)
{
    ++seeks_;
    pending_.reset();
    draining_ = false;
    ended_ = false;
    int status = -1;
    if (key >= 0 && std::size_t(key) < index_->keys.size()) {
        // The key frame's presentation time, not its decode time: a backward
        // seek to it lands on this key frame whether the demuxer indexes
        // decode or presentation times (seeking to the decode time of a
        // frame with B-frames behind it lands one key frame early).
        const std::int64_t at = index_->keys[std::size_t(key)].pts;
        status = av_seek_frame(format_.get(), stream_, at, AVSEEK_FLAG_BACKWARD);
        if (status < 0)
            status = avformat_seek_file(format_.get(), stream_, INT64_MIN, at, at, 0);
    }
    // No key frame known (a damaged index): decode from the very start and
    // let the decoder find what it can.
    if (status < 0)
        status = avformat_seek_file(format_.get(), -1, INT64_MIN, INT64_MIN, INT64_MAX, 0);
    avcodec_flush_buffers(codec_.get());
    positioned_ = status >= 0;
    lastPts_ = INT64_MIN;
    return positioned_;
}

ffmpeg::Frame TrackDecoder::nextFrame(bool& failed)
{
    if (pending_)
        return std::move(pending_);
    ffmpeg::Frame frame(av_frame_alloc());
    for (;;) {
        const int received = avcodec_receive_frame(codec_.get(), frame.get());
        if (received >= 0) {
            ++decoded_;
            return frame;
        }
        if (received == AVERROR_EOF) {
            ended_ = true;
            return nullptr;
        }
        if (received != AVERROR(EAGAIN)) {
            failed = true;
            return nullptr;
        }
        if (draining_) {
            ended_ = true;
            return nullptr;
        }
        // Feed the next packet of our stream; at the end, drain the codec.
        for (;;) {
            const int read = av_read_frame(format_.get(), packet_.get());
            if (read < 0) {
                avcodec_send_packet(codec_.get(), nullptr);
                draining_ = true;
                break;
            }
            if (packet_->stream_index != stream_) {
                av_packet_unref(packet_.get());
                continue;
            }
            if (presentedRead_) {
                // As the track's index counts a sample presented.
                const std::int64_t pts = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
                if (!(packet_->flags & AV_PKT_FLAG_DISCARD) && pts != AV_NOPTS_VALUE)
                    presentedRead_->insert(pts);
            }
            const int sent = avcodec_send_packet(codec_.get(), packet_.get());
            av_packet_unref(packet_.get());
            // A damaged packet is skipped: the frames around it may still decode.
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA)
                continue;
            break;
        }
    }
}

DecodedFrame TrackDecoder::describe(ffmpeg::Frame frame, std::int64_t pts)
{
    DecodedFrame decoded;
    const std::ptrdiff_t at = index_->frameAt(pts);
    decoded.pts = pts;
    decoded.end = at >= 0 && index_->presentationTimes[std::size_t(at)] == pts ? index_->frameEnd(std::size_t(at))
                                                                              : pts + std::max<std::int64_t>(frame->pkt_duration, 1);
    const Time start = ffmpeg::timeOfTicks(decoded.pts, index_->timeBase);
    decoded.presentation = TimeRange::fromStartEnd(start, ffmpeg::timeOfTicks(decoded.end, index_->timeBase));
    decoded.frame = std::shared_ptr<const AVFrame>(frame.release(), [](const AVFrame* f) {
        AVFrame* owned = const_cast<AVFrame*>(f);
        av_frame_free(&owned);
    });
    if (cache_) {
        std::size_t bytes = 0;
        for (int plane = 0; plane < AV_NUM_DATA_POINTERS && decoded.frame->buf[plane]; ++plane)
            bytes += decoded.frame->buf[plane]->size;
        cache_->insert(pts, decoded, std::max<std::size_t>(bytes, 1));
    }
    return decoded;
}

Result<DecodedFrame, DecodeError> TrackDecoder::frameAt(const Time& sourceTime)
{
    const std::ptrdiff_t frameIndex = index_->frameAt(ffmpeg::ticksAtOrBefore(sourceTime, index_->timeBase));
    if (frameIndex < 0)
        return fail(DecodeError::noFrame);
    const std::int64_t target = index_->presentationTimes[std::size_t(frameIndex)];
    if (cache_) {
        if (auto cached = cache_->value(target))
            return *cached;
    }

    std::ptrdiff_t key = index_->keyAtOrBefore(target);
    const bool pendingIsTarget = pending_ && pending_->best_effort_timestamp == target;
    // Forward from where we stand when the target lies ahead in the same run
    // of frames, or in the next one with at most a few frames before its key
    // frame (playing on across a key frame: those frames are in the
    // decoder's hands already); otherwise seek to its key frame, which skips
    // the rest of this run (a cut to a later part of the same source).
    bool forward = false;
    if (positioned_ && !ended_ && lastPts_ != INT64_MIN && lastPts_ < target) {
        const std::ptrdiff_t standing = index_->keyAtOrBefore(lastPts_);
        if (key == standing) {
            forward = true;
        } else if (key == standing + 1) {
            constexpr std::ptrdiff_t kFramesDecodedOnRatherThanSeeking = 3;
            const std::ptrdiff_t between =
                index_->frameAt(index_->keys[std::size_t(key)].pts) - index_->frameAt(lastPts_) - 1;
            forward = between <= kFramesDecodedOnRatherThanSeeking;
        }
    }
    if (!pendingIsTarget && !forward && !seekToKey(key))
        return fail(DecodeError::unreadable);

    int retries = 0;
    ffmpeg::Frame best; // the latest frame before the target
    std::int64_t bestPts = INT64_MIN;
    for (;;) {
        bool failed = false;
        ffmpeg::Frame frame = nextFrame(failed);
        if (!frame) {
            // The file ran dry before the frame its table promised because
            // it has been cut short since: the frames are gone, and the last
            // one read must not stand in for them.
            if (asset_->privateState()->shrunk())
                return fail(DecodeError::unreadable);
            if (best)
                return describe(std::move(best), bestPts);
            // Nothing decodable from this key frame on: start one key earlier.
            if ((failed || ended_) && key > 0 && retries < 3) {
                ++retries;
                if (!seekToKey(--key))
                    return fail(DecodeError::unreadable);
                continue;
            }
            // The table promises frames here and none decodes: every
            // sample from here on is damaged or unreadable.
            return fail(DecodeError::unreadable);
        }
        std::int64_t pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE)
            pts = frame->pts;
        lastPts_ = pts;
        if (pts == target)
            return describe(std::move(frame), pts);
        if (pts < target) {
            best = std::move(frame);
            bestPts = pts;
            continue;
        }
        // Past the target. Frames the table promised but the decoder never
        // gave (a damaged run) leave the latest earlier frame as the answer.
        if (best) {
            pending_ = std::move(frame);
            return describe(std::move(best), bestPts);
        }
        // The first frame out of this key frame is already after the target
        // (B-pyramids, open-GOP leading pictures): step back and retry.
        if (key > 0 && retries < 3) {
            ++retries;
            if (!seekToKey(--key))
                return fail(DecodeError::unreadable);
            continue;
        }
        return describe(std::move(frame), pts);
    }
}

} // namespace ravelmoss::av

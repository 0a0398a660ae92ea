#include "platform/av/AudioDecoder.h"

#include "platform/av/internal/FFmpegSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <string_view>

namespace ravelmoss::av {

std::string_view describe(AudioDecodeError error)
{
    switch (error) {
    case AudioDecodeError::unreadable: return "The file couldn't be read as media.";
    case AudioDecodeError::noAudioTrack: return "The file has no sound.";
    case AudioDecodeError::unsupportedCodec: return "The sound of the file is in a format that can't be played.";
    case AudioDecodeError::damaged: return "The sound of the file is damaged.";
    }
    return "The sound of the file couldn't be read.";
}

namespace {

// Decoding an AAC or MP3 frame needs the frame before it (overlapping
// transforms), so a seek starts this much earlier and drops the excess.
constexpr int64_t kSeekPreroll = kAudioSampleRate / 10;

// Before the first seek, reading starts at the stream's first sample.
constexpr int64_t kNoTarget = INT64_MIN;

// No length stated by the file's header.
constexpr int64_t kNoDeclaredEnd = INT64_MAX;

// How far short of its stated length a whole stream may end: encoders pad
// and trim their last frame by a few thousand samples at most. A stream that
// ends sooner has lost its tail.
constexpr int64_t kShortfallTolerance = kAudioSampleRate / 5;

struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwrCloser {
    void operator()(SwrContext* c) const { swr_free(&c); }
};
struct FrameCloser {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

} // namespace

struct AudioDecoder::State {
    ffmpeg::FormatContext format;
    std::unique_ptr<AVCodecContext, CodecCloser> codec;
    std::unique_ptr<SwrContext, SwrCloser> swr;
    std::unique_ptr<AVFrame, FrameCloser> frame{av_frame_alloc()};
    std::unique_ptr<AVPacket, PacketCloser> packet{av_packet_alloc()};
    AVStream* stream = nullptr;
    int channels = 2;

    // Converted samples not yet handed out, starting at frame `pendingStart`.
    std::vector<float> pending;
    int64_t pendingStart = 0;
    // Where the next converted sample lands; unknown right after a seek until
    // a decoded frame tells its time.
    int64_t nextFrame = 0;
    bool synced = false;
    // Samples before this frame are dropped (the seek target).
    int64_t target = kNoTarget;
    // Samples from this frame on are dropped: the end the container states.
    int64_t endFrame = INT64_MAX;
    // Where the header says the sound ends (kNoDeclaredEnd when it only
    // guesses from the bit rate), and where the stream's first sample lies.
    int64_t declaredEnd = kNoDeclaredEnd;
    int64_t streamStart = 0;
    // Silence owed before the pending samples, [silenceFrom, silenceTo): a
    // seek before a stream's late first sample.
    int64_t silenceFrom = 0;
    int64_t silenceTo = 0;
    // Packets of the stream handed to the decoder since the last seek.
    bool sentPacket = false;
    int64_t position = 0;
    bool demuxerDone = false;
    bool decoderDone = false;
    bool resamplerDone = false;
    // The input layout the resampler was made for.
    AVChannelLayout swrLayout{};
    int swrRate = 0;
    int swrFormat = -1;

    ~State() { av_channel_layout_uninit(&swrLayout); }

    bool makeResampler(const AVFrame* f)
    {
        AVChannelLayout in{};
        if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels == 0)
            av_channel_layout_default(&in, std::max(1, f->ch_layout.nb_channels));
        else
            av_channel_layout_copy(&in, &f->ch_layout);
        AVChannelLayout out{};
        av_channel_layout_default(&out, channels);
        SwrContext* raw = nullptr;
        int rc = swr_alloc_set_opts2(&raw, &out, AV_SAMPLE_FMT_FLT, kAudioSampleRate, &in,
                                     AVSampleFormat(f->format), f->sample_rate, 0, nullptr);
        swr.reset(raw);
        if (rc < 0 || !raw) {
            av_channel_layout_uninit(&in);
            return false;
        }
        // Stereo to mono as the average of the two sides, so that a centred
        // voice keeps its level instead of rising by 3 dB.
        if (channels == 1 && in.nb_channels == 2) {
            double matrix[2] = {0.5, 0.5};
            swr_set_matrix(raw, matrix, 2);
        }
        // Mono to stereo as the same sound at full level on both sides, as
        // every player plays a mono file, not 3 dB down.
        if (channels == 2 && in.nb_channels == 1) {
            double matrix[2] = {1.0, 1.0};
            swr_set_matrix(raw, matrix, 1);
        }
        // Surround folded down adds the centre and the rears to each side:
        // scaled so that each side's coefficients sum to at most 1, sound
        // at full scale on every channel stays within full scale instead of
        // clipping 7.7 dB over it.
        if (in.nb_channels > 2)
            av_opt_set_double(raw, "rematrix_maxval", 1.0, 0);
        rc = swr_init(raw);
        av_channel_layout_uninit(&swrLayout);
        swrLayout = in;
        swrRate = f->sample_rate;
        swrFormat = f->format;
        return rc >= 0;
    }

    // A fresh decoder for the stream.
    bool openCodec()
    {
        const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!decoder)
            return false;
        codec.reset(avcodec_alloc_context3(decoder));
        if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0)
            return false;
        codec->pkt_timebase = stream->time_base;
        return avcodec_open2(codec.get(), decoder, nullptr) >= 0;
    }

    bool resamplerMatches(const AVFrame* f) const
    {
        if (!swr || f->sample_rate != swrRate || f->format != swrFormat)
            return false;
        if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            return f->ch_layout.nb_channels == swrLayout.nb_channels;
        return av_channel_layout_compare(&f->ch_layout, &swrLayout) == 0;
    }

    // Appends converted samples at nextFrame, dropping what lies before the
    // seek target.
    void deliver(const float* data, int64_t count)
    {
        int64_t first = nextFrame;
        nextFrame += count;
        if (first >= endFrame)
            return;
        if (nextFrame > endFrame)
            count -= nextFrame - endFrame;
        bool seeking = target != kNoTarget;
        if (seeking && nextFrame <= target)
            return;
        int64_t skip = seeking ? std::max<int64_t>(0, target - first) : 0;
        if (pending.empty())
            pendingStart = first + skip;
        pending.insert(pending.end(), data + size_t(skip) * size_t(channels), data + size_t(count) * size_t(channels));
    }

    // At the end of the stream: a stream that stops well short of the length
    // its header states, or that gave not one sample for all its packets,
    // has lost its sound; its silence must not pass for the sound.
    Result<Ok, AudioDecodeError> checkEnd() const
    {
        const int64_t reached = synced ? nextFrame : target == kNoTarget ? streamStart : target;
        if (declaredEnd != kNoDeclaredEnd && std::max(reached, target) < declaredEnd - kShortfallTolerance)
            return fail(AudioDecodeError::damaged);
        // Read from its start, a stream has samples to give; a seek to its
        // last packets may rightly give none.
        const bool fromStart = target == kNoTarget || target - kSeekPreroll <= streamStart;
        if (!synced && sentPacket && fromStart)
            return fail(AudioDecodeError::damaged);
        return Ok{};
    }

    bool convert(const AVFrame* f)
    {
        int outCount = swr_get_out_samples(swr.get(), f ? f->nb_samples : 0);
        if (outCount <= 0)
            return true;
        std::vector<float> buffer(size_t(outCount) * size_t(channels));
        uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(buffer.data())};
        int got = swr_convert(swr.get(), outPlanes, outCount, f ? const_cast<const uint8_t**>(f->extended_data) : nullptr,
                              f ? f->nb_samples : 0);
        if (got < 0)
            return false;
        deliver(buffer.data(), got);
        return true;
    }

    Result<Ok, AudioDecodeError> handleFrame(AVFrame* f)
    {
        // A frame may state its own rate (FLAC's frame headers do), past the
        // header's that opening checked: one no recording has is damage, and
        // the resampler is never built for it.
        if (!ffmpeg::isRecordingSampleRate(f->sample_rate))
            return fail(AudioDecodeError::damaged);
        if (!resamplerMatches(f)) {
            if (swr && synced)
                convert(nullptr); // flush what the old resampler holds
            if (!makeResampler(f))
                return fail(AudioDecodeError::damaged);
        }
        if (!synced) {
            int64_t pts = f->best_effort_timestamp;
            if (pts != AV_NOPTS_VALUE)
                nextFrame = av_rescale_q_rnd(pts, stream->time_base, AVRational{1, kAudioSampleRate},
                                             AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
            else
                nextFrame = target;
            // A stream that starts after the target reads as silence up to
            // its first sample, so that positions stay exact. The gap may
            // be days long: it is counted, and handed out piece by piece.
            if (target != kNoTarget && nextFrame > target) {
                silenceFrom = target;
                silenceTo = std::min(nextFrame, endFrame);
            }
            synced = true;
        }
        if (!convert(f))
            return fail(AudioDecodeError::damaged);
        return Ok{};
    }

    // Decodes until some samples are pending or the stream has ended.
    Result<Ok, AudioDecodeError> fill()
    {
        while (pending.empty() && !resamplerDone) {
            int rc = avcodec_receive_frame(codec.get(), frame.get());
            if (rc == 0) {
                auto handled = handleFrame(frame.get());
                av_frame_unref(frame.get());
                if (!handled)
                    return handled;
                continue;
            }
            if (rc == AVERROR_EOF) {
                decoderDone = true;
                if (swr && synced)
                    convert(nullptr);
                resamplerDone = true;
                if (auto whole = checkEnd(); !whole)
                    return whole;
                continue;
            }
            if (rc != AVERROR(EAGAIN))
                return fail(AudioDecodeError::damaged);
            if (demuxerDone) {
                avcodec_send_packet(codec.get(), nullptr);
                continue;
            }
            rc = av_read_frame(format.get(), packet.get());
            if (rc == AVERROR_EOF) {
                // A file cut short since its index was written ends here
                // too: the sound its index promises is gone, not silent.
                const std::int64_t size = format->pb ? avio_size(format->pb) : -1;
                if (size >= 0 && ffmpeg::samplesPastEnd(stream, size))
                    return fail(AudioDecodeError::damaged);
                demuxerDone = true;
                avcodec_send_packet(codec.get(), nullptr);
                continue;
            }
            if (rc < 0)
                return fail(AudioDecodeError::damaged);
            if (packet->stream_index == stream->index) {
                sentPacket = true;
                // A damaged packet is skipped, as players do; the next one
                // decodes again.
                int sent = avcodec_send_packet(codec.get(), packet.get());
                if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
                    av_packet_unref(packet.get());
                    return fail(AudioDecodeError::damaged);
                }
            }
            av_packet_unref(packet.get());
        }
        return Ok{};
    }
};

AudioDecoder::AudioDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
AudioDecoder::~AudioDecoder() = default;

Result<std::unique_ptr<AudioDecoder>, AudioDecodeError> AudioDecoder::open(const std::string& path, int streamIndex,
                                                                           int channels)
{
    auto state = std::make_unique<State>();
    state->channels = std::clamp(channels, 1, 2);

    // Local files in the accepted containers only, as assets are opened.
    if (ffmpeg::openInput(path, state->format) < 0)
        return fail(AudioDecodeError::unreadable);
    AVFormatContext* raw = state->format.get();
    if (avformat_find_stream_info(raw, nullptr) < 0)
        return fail(AudioDecodeError::unreadable);

    if (streamIndex < 0)
        streamIndex = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (streamIndex < 0 || streamIndex >= int(raw->nb_streams) ||
        raw->streams[streamIndex]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
        return fail(AudioDecodeError::noAudioTrack);
    state->stream = raw->streams[streamIndex];
    // A header that claims a rate no recording has is damaged; a resampler
    // built for it would hold the reader for minutes.
    const int rate = state->stream->codecpar->sample_rate;
    if (rate != 0 && !ffmpeg::isRecordingSampleRate(rate))
        return fail(AudioDecodeError::unreadable);
    for (unsigned i = 0; i < raw->nb_streams; ++i)
        if (int(i) != streamIndex)
            raw->streams[i]->discard = AVDISCARD_ALL;

    if (!state->openCodec())
        return fail(AudioDecodeError::unsupportedCodec);

    // An AAC track in a QuickTime or MPEG-4 file states its true length in
    // its edit list; the decoder would also play the encoder's padding of
    // the last frame, which the edit leaves out.
    AVStream* stream = state->stream;
    const AVRational frames{1, kAudioSampleRate};
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    state->streamStart = av_rescale_q(start, stream->time_base, frames);
    const bool stated = stream->duration > 0 && stream->duration != AV_NOPTS_VALUE;
    if (std::string_view(raw->iformat->name).find("mov") != std::string_view::npos && stated)
        state->endFrame = av_rescale_q(start + stream->duration, stream->time_base, frames);
    // The length the header states (a FLAC stream's sample count, an MP3's
    // frame count, an MP4's sample table), which the decoded sound must
    // reach; a length guessed from the file's size and bit rate promises
    // nothing.
    if (stated && raw->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE)
        state->declaredEnd = av_rescale_q(start + stream->duration, stream->time_base, frames);
    std::unique_ptr<AudioDecoder> decoderObject(new AudioDecoder(std::move(state)));
    return decoderObject;
}

int AudioDecoder::channels() const { return state_->channels; }
int AudioDecoder::streamIndex() const { return state_->stream->index; }
int AudioDecoder::sourceSampleRate() const { return state_->stream->codecpar->sample_rate; }
int AudioDecoder::sourceChannels() const { return state_->stream->codecpar->ch_layout.nb_channels; }
int64_t AudioDecoder::position() const
{
    if (state_->silenceTo > state_->silenceFrom)
        return state_->silenceFrom;
    if (!state_->pending.empty())
        return state_->pendingStart;
    if (!state_->synced)
        return state_->target == kNoTarget ? 0 : state_->target;
    return std::max(std::min(state_->nextFrame, state_->endFrame), state_->target);
}

Result<Ok, AudioDecodeError> AudioDecoder::seek(int64_t frame)
{
    State& s = *state_;
    int64_t from = frame - kSeekPreroll;
    int64_t ts = av_rescale_q(from, AVRational{1, kAudioSampleRate}, s.stream->time_base);
    // Never before the first packet: a seek there would fail, and the first
    // packet (an AAC encoder's priming, skipped on decoding) must be decoded
    // for the first real samples to come out right. A raw stream (ADTS, MP3)
    // has neither an index nor a start time: it starts at 0.
    int64_t floor = 0;
    if (const AVIndexEntry* first = avformat_index_get_entry(s.stream, 0))
        floor = first->timestamp;
    else if (s.stream->start_time != AV_NOPTS_VALUE)
        floor = s.stream->start_time;
    ts = std::max(ts, floor);
    if (av_seek_frame(s.format.get(), s.stream->index, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
        avformat_seek_file(s.format.get(), s.stream->index, INT64_MIN, ts, ts, 0) < 0)
        return fail(AudioDecodeError::damaged);
    // From the first packet there is no preroll to settle a flushed decoder
    // (an AAC decoder keeps its last window shape): a fresh one decodes the
    // first samples exactly as reading from the start does.
    if (ts == floor) {
        if (!s.openCodec())
            return fail(AudioDecodeError::damaged);
    } else {
        avcodec_flush_buffers(s.codec.get());
    }
    s.swr.reset();
    s.pending.clear();
    s.silenceFrom = s.silenceTo = 0;
    s.sentPacket = false;
    s.synced = false;
    s.target = frame;
    s.nextFrame = frame;
    s.demuxerDone = s.decoderDone = s.resamplerDone = false;
    return Ok{};
}

Result<int64_t, AudioDecodeError> AudioDecoder::read(std::vector<float>& out, int64_t maxFrames)
{
    State& s = *state_;
    int64_t total = 0;
    while (total < maxFrames) {
        auto filled = s.fill();
        if (!filled)
            return fail(filled.error());
        if (s.silenceTo > s.silenceFrom) {
            const int64_t take = std::min(s.silenceTo - s.silenceFrom, maxFrames - total);
            out.insert(out.end(), size_t(take) * size_t(s.channels), 0.0f);
            s.silenceFrom += take;
            total += take;
            continue;
        }
        if (s.pending.empty())
            break;
        int64_t available = int64_t(s.pending.size()) / s.channels;
        int64_t take = std::min(available, maxFrames - total);
        size_t count = size_t(take) * size_t(s.channels);
        out.insert(out.end(), s.pending.begin(), s.pending.begin() + long(count));
        s.pending.erase(s.pending.begin(), s.pending.begin() + long(count));
        s.pendingStart += take;
        total += take;
    }
    return total;
}

Result<Ok, AudioDecodeError> AudioDecoder::verify(const std::string& path, int streamIndex, int64_t foundEnd)
{
    auto opened = open(path, streamIndex, 1);
    if (!opened)
        return fail(opened.error());
    AudioDecoder& decoder = *opened.value();
    std::vector<float> samples;
    auto first = decoder.read(samples, 1);
    if (!first)
        return fail(first.error());
    if (first.value() == 0)
        return fail(AudioDecodeError::damaged);
    State& s = *decoder.state_;
    // A length read from the packets' headers is only as true as the frames
    // behind them: a frame that can't be decoded, or that states a rate no
    // recording has, is found by reading there.
    if (s.declaredEnd == kNoDeclaredEnd && foundEnd > s.streamStart)
        s.declaredEnd = foundEnd;
    if (s.declaredEnd == kNoDeclaredEnd)
        return Ok{};
    // Reading the last second to the end runs the check every reading
    // makes there: the sound must reach the length the header states.
    if (auto sought = decoder.seek(std::max(s.streamStart, s.declaredEnd - kAudioSampleRate)); !sought)
        return sought;
    for (;;) {
        samples.clear();
        auto got = decoder.read(samples, kAudioSampleRate);
        if (!got)
            return fail(got.error());
        if (got.value() == 0)
            return Ok{};
    }
}

Result<AudioBuffer, AudioDecodeError> AudioDecoder::decodeAll(const std::string& path, int channels)
{
    auto opened = open(path, -1, channels);
    if (!opened)
        return fail(opened.error());
    auto& decoder = *opened.value();
    AudioBuffer buffer;
    buffer.channels = decoder.channels();
    bool first = true;
    for (;;) {
        auto got = decoder.read(buffer.samples, kAudioSampleRate);
        if (!got)
            return fail(got.error());
        if (first && got.value() > 0) {
            buffer.start = decoder.position() - got.value();
            first = false;
        }
        if (got.value() == 0)
            break;
    }
    return buffer;
}

} // namespace ravelmoss::av

/*
 * Encodes interleaved float audio to AAC, placing each block on the track by its sample position.
 * Blocks are matched to the track's channel count, trimmed or padded with silence to join the
 * audio before them, split into planes and queued in a FIFO, from which encoder-sized frames are
 * cut. One counter follows the samples queued, another those cut into frames, and the gap between
 * them is what still waits in the FIFO. Opening comes first, since it creates the codec and FIFO;
 * finishing comes last, since it drains both.
 */
#include "platform/av/internal/AudioEncoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <vector>

namespace ravelmoss::av {

AudioEncoder::AudioEncoder(PacketSink& sink, const AudioSettings& settings) : Encoder(sink), settings_(settings) {}

AudioEncoder::~AudioEncoder() = default;

Result<Ok, AssetWriterError> AudioEncoder::open(AVFormatContext* file, FileType)
{
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!encoder)
        return fail(AssetWriterError::unsupportedSetting);
    codec_.reset(avcodec_alloc_context3(encoder));
    if (!codec_)
        return fail(AssetWriterError::writeFailed);
    AVCodecContext* c = codec_.get();
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = settings_.sampleRate;
    av_channel_layout_default(&c->ch_layout, settings_.channels);
    // Without a requested rate each channel gets 128 kbit/s, so stereo gets 256000.
    c->bit_rate = settings_.bitRate > 0 ? settings_.bitRate : 128000 * settings_.channels;
    // One tick is one sample, which lets sample counts serve directly as timestamps.
    c->time_base = AVRational{1, settings_.sampleRate};
    c->profile = FF_PROFILE_AAC_LOW;
    AVDictionary* options = nullptr;
    auto opened = openStream(file, &options);
    av_dict_free(&options);
    if (!opened)
        return opened;
    fifo_.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, settings_.channels, 4096));
    if (!fifo_)
        return fail(AssetWriterError::writeFailed);
    return Ok{};
}

// Cuts full frames and leaves the remainder queued until `final`. With 1024-sample frames and 2500
// queued, two frames go out and 452 samples wait; a final call sends those as one short frame.
bool AudioEncoder::encodeFrames(bool final)
{
    const int frameSize = codec_->frame_size > 0 ? codec_->frame_size : 1024;
    while (av_audio_fifo_size(fifo_.get()) >= frameSize || (final && av_audio_fifo_size(fifo_.get()) > 0)) {
        int n = std::min(frameSize, av_audio_fifo_size(fifo_.get()));
        ffmpeg::Frame frame(av_frame_alloc());
        if (!frame) {
            sink_.fail(AssetWriterError::writeFailed);
            return false;
        }
        frame->format = codec_->sample_fmt;
        frame->sample_rate = codec_->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &codec_->ch_layout);
        frame->nb_samples = n;
        if (av_frame_get_buffer(frame.get(), 0) < 0 ||
            av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame->data), n) != n) {
            sink_.fail(AssetWriterError::writeFailed);
            return false;
        }
        frame->pts = encodedSamples_;
        encodedSamples_ += n;
        if (!encode(frame.get()))
            return false;
    }
    return true;
}

// Takes at most two planes, each holding at least `frames` samples.
bool AudioEncoder::appendPlanar(const std::vector<std::vector<float>>& planes, int64_t frames)
{
    void* data[2] = {};
    for (size_t c = 0; c < planes.size(); ++c)
        data[c] = const_cast<float*>(planes[c].data());
    if (av_audio_fifo_write(fifo_.get(), data, int(frames)) != int(frames)) {
        sink_.fail(AssetWriterError::writeFailed);
        return false;
    }
    nextSample_ += frames;
    return encodeFrames(false);
}

bool AudioEncoder::append(std::span<const float> interleaved, int channels, int64_t start)
{
    const int trackChannels = settings_.channels;
    std::vector<float> converted;
    if (channels != trackChannels) {
        converted = convertChannels(interleaved, channels, trackChannels);
        // The span now points into `converted`, which is therefore declared outside this block.
        interleaved = converted;
    }
    const int64_t frames = int64_t(interleaved.size()) / trackChannels;
    // The first frame's time tells the muxer where the track starts: it
    // writes the time before as an empty edit.
    if (!appended_ && frames > 0) {
        // Both counters move together, so the first frame's timestamp is `start` and no leading
        // silence is queued.
        if (settings_.startsAtFirstSample && start > 0)
            nextSample_ = encodedSamples_ = start;
        appended_ = true;
    }
    // Samples already queued win over an overlap: with 1000 queued, a 480-frame block starting at
    // 900 loses its first 100. A block wholly covered, or empty, succeeds without writing.
    const int64_t skip = std::max<int64_t>(0, nextSample_ - start);
    if (skip >= frames)
        return true;
    if (start > nextSample_) {
        const int64_t gap = start - nextSample_;
        std::vector<std::vector<float>> silence(size_t(trackChannels), std::vector<float>(size_t(gap), 0.0f));
        // This advances `nextSample_` to `start`, so the block follows directly.
        if (!appendPlanar(silence, gap))
            return false;
    }
    std::vector<std::vector<float>> planes(size_t(trackChannels), std::vector<float>(size_t(frames - skip)));
    for (int64_t f = skip; f < frames; ++f)
        for (int c = 0; c < trackChannels; ++c)
            planes[size_t(c)][size_t(f - skip)] = interleaved[size_t(f * trackChannels + c)];
    return appendPlanar(planes, frames - skip);
}

bool AudioEncoder::finish(const std::optional<Time>&)
{
    if (!encodeFrames(true))
        return false;
    // A null frame makes the encoder give up the packets it holds back; it accepts no audio
    // afterwards, so the FIFO is emptied first.
    return encode(nullptr);
}

} // namespace ravelmoss::av

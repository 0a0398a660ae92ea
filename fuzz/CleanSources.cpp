/*
 * Makes the clean sound and film files that correspond to a fixed table of formats.
 * writeCleanSource opens a muxer and its encoders, writes the header, feeds in beeps and flat grey
 * pictures in time order, then drains the encoders and writes the trailer. One Output object owns
 * everything FFmpeg allocates along the way, so a return at any step releases it. Encoders have to
 * be open before their parameters are copied to the streams, and the streams must exist before the
 * header is written.
 */
#include "Formats.h"
#include "Onsets.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstdio>
#include <cstring>

namespace ravelmoss::mediafuzz {

// The table is built once and lives until the program ends, so the pointers formatNamed gives out
// stay valid.
const std::vector<Format>& allFormats()
{
    using C = Container;
    // name, extension, muxer, encoder, rate, container, video, piped, pages, seconds
    static const std::vector<Format> formats{
        {"wav", "wav", "wav", "pcm_s16le", 48000, C::riff},
        {"aiff", "aiff", "aiff", "pcm_s16be", 44100, C::riff},
        {"caf", "caf", "caf", "alac", 44100, C::riff},
        {"flac", "flac", "flac", "flac", 44100, C::flac},
        {"flac-piped", "flac", "flac", "flac", 48000, C::flac, false, true},
        {"mp3", "mp3", "mp3", "libmp3lame", 44100, C::mp3},
        {"adts", "aac", "adts", "aac", 48000, C::adts},
        {"m4a", "m4a", "ipod", "aac", 44100, C::isoMedia},
        {"vorbis", "ogg", "ogg", "libvorbis", 44100, C::ogg},
        {"vorbis-pages", "ogg", "ogg", "libvorbis", 48000, C::ogg, false, false, 0.25},
        {"opus", "opus", "opus", "libopus", 48000, C::ogg},
        {"mov", "mov", "mov", "aac", 48000, C::isoMedia, true, false, 0, 6},
        {"mp4", "mp4", "mp4", "aac", 44100, C::isoMedia, true, false, 0, 6},
    };
    return formats;
}

// Matches the name exactly, and returns null for one the table doesn't have.
const Format* formatNamed(const std::string& name)
{
    for (const Format& format : allFormats())
        if (format.name == name)
            return &format;
    return nullptr;
}

// The brightness of a picture tells its place in a cycle of 30: picture 0 has 32, picture 29 has
// 206, and picture 30 has 32 again. Steps of 6 keep neighbours apart.
int lumaOfFrame(int index)
{
    return 32 + (index % 30) * 6;
}

namespace {

// Both sides are even, as the half-size colour planes of YUV 4:2:0 need.
constexpr int kWidth = 64, kHeight = 36, kFrameRate = 30;

std::string failure(int status, const char* what)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    return std::string(what) + ": " + text;
}

// The write callback for piped output; opaque is the FILE. A short write becomes an I/O error,
// which the muxer then passes back as its status.
int writeToFile(void* opaque, std::uint8_t* data, int size)
{
    return std::fwrite(data, 1, std::size_t(size), static_cast<std::FILE*>(opaque)) == std::size_t(size)
               ? size
               : AVERROR(EIO);
}

// Owns the muxer, encoders, frame, packet and output file of one source. Pointers stay null until
// their step is reached, and the destructor copes with any of them unset.
struct Output {
    AVFormatContext* format = nullptr;
    AVCodecContext* audio = nullptr;
    AVCodecContext* video = nullptr;
    AVStream* audioStream = nullptr;
    AVStream* videoStream = nullptr;
    std::FILE* pipe = nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();

    ~Output()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&audio);
        avcodec_free_context(&video);
        if (format) {
            // Custom output has to be taken apart by hand: the buffer is freed through pb, which
            // may have replaced the one it was given, then the context, then the FILE that the
            // callback writes to.
            if (pipe) {
                if (format->pb)
                    av_freep(&format->pb->buffer);
                avio_context_free(&format->pb);
                std::fclose(pipe);
            } else if (format->pb) {
                avio_closep(&format->pb);
            }
            avformat_free_context(format);
        }
    }

    // Sends `input` (null: drains) and writes every packet that comes out.
    int encode(AVCodecContext* codec, AVStream* stream, AVFrame* input)
    {
        int status = avcodec_send_frame(codec, input);
        if (status < 0)
            return status;
        for (;;) {
            status = avcodec_receive_packet(codec, packet);
            // Neither is a failure: the encoder wants more input, or has been drained to its end.
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
                return 0;
            if (status < 0)
                return status;
            // The muxer may choose its own time base when the header is written, so the encoder's
            // times must be converted for each packet.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // This call takes over the packet's data and leaves the packet blank, so the next
            // round can use it again.
            status = av_interleaved_write_frame(format, packet);
            if (status < 0)
                return status;
        }
    }
};

// Writes one sample where the format keeps it. For stereo, sample 10 of channel 1 is item 10 of
// plane 1 if planar, and item 21 of plane 0 if interleaved. The integer formats need value within
// -1 to 1, or the scaled number doesn't fit.
void putSample(AVFrame* frame, AVSampleFormat format, int index, int channel, int channels, double value)
{
    const bool planar = av_sample_fmt_is_planar(format);
    const int plane = planar ? channel : 0;
    const int at = planar ? index : index * channels + channel;
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_S16:
        reinterpret_cast<std::int16_t*>(frame->data[plane])[at] = std::int16_t(std::lround(value * 32767));
        break;
    case AV_SAMPLE_FMT_S32:
        reinterpret_cast<std::int32_t*>(frame->data[plane])[at] = std::int32_t(std::llround(value * 2147483647.0));
        break;
    case AV_SAMPLE_FMT_FLT:
        reinterpret_cast<float*>(frame->data[plane])[at] = float(value);
        break;
    case AV_SAMPLE_FMT_DBL:
        reinterpret_cast<double*>(frame->data[plane])[at] = value;
        break;
    default:
        break;
    }
}

} // namespace

// Returns an empty string once the file is complete, or the step that failed and why. A failure
// midway can leave a partial file at path.
std::string writeCleanSource(const Format& source, const std::string& path)
{
    Output out;
    int status = avformat_alloc_output_context2(&out.format, nullptr, source.muxer.c_str(), path.c_str());
    if (status < 0)
        return failure(status, "muxer");

    const AVCodec* audioCodec = avcodec_find_encoder_by_name(source.audioEncoder.c_str());
    if (!audioCodec)
        return "no encoder " + source.audioEncoder;
    out.audio = avcodec_alloc_context3(audioCodec);
    out.audio->sample_rate = source.sampleRate;
    // Encoders accept different sample formats, so the first one this encoder lists is used and
    // putSample converts to it.
    out.audio->sample_fmt = audioCodec->sample_fmts ? audioCodec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&out.audio->ch_layout, source.channels);
    out.audio->bit_rate = 64000 * source.channels;
    out.audio->time_base = {1, source.sampleRate};
    out.audio->thread_count = 1;
    // Containers such as MP4 keep the codec's setup data in their header. The flag must be set
    // before the encoder is opened, so that the data is there when the parameters are copied to
    // the stream.
    if (out.format->oformat->flags & AVFMT_GLOBALHEADER)
        out.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((status = avcodec_open2(out.audio, audioCodec, nullptr)) < 0)
        return failure(status, "audio encoder");
    out.audioStream = avformat_new_stream(out.format, nullptr);
    out.audioStream->time_base = out.audio->time_base;
    avcodec_parameters_from_context(out.audioStream->codecpar, out.audio);

    if (source.video) {
        const AVCodec* videoCodec = avcodec_find_encoder_by_name("libx264");
        if (!videoCodec)
            return "no encoder libx264";
        out.video = avcodec_alloc_context3(videoCodec);
        out.video->width = kWidth;
        out.video->height = kHeight;
        out.video->pix_fmt = AV_PIX_FMT_YUV420P;
        out.video->time_base = {1, kFrameRate};
        out.video->framerate = {kFrameRate, 1};
        // A key picture comes at least every 15 pictures, half a second at 30 a second. With up to
        // two B-frames, packets leave the encoder later than their pictures went in, hence the
        // drain at the end.
        out.video->gop_size = 15;
        out.video->max_b_frames = 2;
        out.video->thread_count = 1;
        if (out.format->oformat->flags & AVFMT_GLOBALHEADER)
            out.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_opt_set(out.video->priv_data, "preset", "veryfast", 0);
        if ((status = avcodec_open2(out.video, videoCodec, nullptr)) < 0)
            return failure(status, "video encoder");
        out.videoStream = avformat_new_stream(out.format, nullptr);
        out.videoStream->time_base = out.video->time_base;
        avcodec_parameters_from_context(out.videoStream->codecpar, out.video);
    }

    if (source.piped) {
        out.pipe = std::fopen(path.c_str(), "wb");
        if (!out.pipe)
            return "can't write " + path;
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(65536));
        out.format->pb = avio_alloc_context(buffer, 65536, 1, out.pipe, nullptr, writeToFile, nullptr);
        // With no seek callback and this at 0, the muxer can't go back to fill in header fields
        // once the length is known, just as when writing to a pipe.
        out.format->pb->seekable = 0;
        out.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    } else if ((status = avio_open(&out.format->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0) {
        return failure(status, "open");
    }
    AVDictionary* options = nullptr;
    // The option is in microseconds, so 0.25 seconds becomes 250000.
    if (source.pageSeconds > 0)
        av_dict_set_int(&options, "page_duration", std::int64_t(source.pageSeconds * 1e6), 0);
    status = avformat_write_header(out.format, &options);
    av_dict_free(&options);
    if (status < 0)
        return failure(status, "header");

    // PCM encoders report a frame size of 0 and take any length; others need exactly their own.
    const int chunk = out.audio->frame_size > 0 ? out.audio->frame_size : 1024;
    // Rounds the length up to whole chunks, so no frame is short. Six seconds at 48000 Hz are
    // 288000 samples, which chunks of 1024 turn into 282 chunks or 288768 samples.
    const std::int64_t total = (std::int64_t(std::ceil(source.seconds * source.sampleRate)) + chunk - 1) / chunk * chunk;
    const int frames = int(std::lround(source.seconds * kFrameRate));
    std::int64_t audioAt = 0;
    // The extra pass at picture == frames adds no picture but writes the sound that is left.
    // Without video, the first pass writes all the sound and the later ones do nothing.
    for (int picture = 0; picture <= frames; ++picture) {
        // Sound up to the next picture's time, then the picture.
        const std::int64_t until =
            picture == frames || !source.video ? total : std::int64_t(picture + 1) * source.sampleRate / kFrameRate;
        // Whole chunks may run past the target: at 48000 Hz and 1024 samples, picture 0 asks for
        // 1600 and gets 2048, and the next pass goes on from there.
        while (audioAt < until && audioAt < total) {
            // Drops the last buffers and gets new ones, since the encoder may still hold a
            // reference to the old.
            av_frame_unref(out.frame);
            out.frame->format = out.audio->sample_fmt;
            out.frame->nb_samples = chunk;
            out.frame->sample_rate = source.sampleRate;
            av_channel_layout_copy(&out.frame->ch_layout, &out.audio->ch_layout);
            if ((status = av_frame_get_buffer(out.frame, 0)) < 0)
                return failure(status, "audio frame");
            for (int s = 0; s < chunk; ++s) {
                const double value = beepSample(double(audioAt + s) / source.sampleRate);
                for (int c = 0; c < source.channels; ++c)
                    putSample(out.frame, out.audio->sample_fmt, s, c, source.channels, value);
            }
            // Counted in samples, matching the encoder's time base of one over the sample rate;
            // pictures below count in frames.
            out.frame->pts = audioAt;
            if ((status = out.encode(out.audio, out.audioStream, out.frame)) < 0)
                return failure(status, "audio encoding");
            audioAt += chunk;
        }
        if (!source.video || picture == frames)
            continue;
        av_frame_unref(out.frame);
        out.frame->format = AV_PIX_FMT_YUV420P;
        out.frame->width = kWidth;
        out.frame->height = kHeight;
        if ((status = av_frame_get_buffer(out.frame, 0)) < 0)
            return failure(status, "video frame");
        // Goes row by row because linesize may be wider than the picture. The colour planes below
        // are half as wide and high, and 128 means no colour, so the picture is plain grey.
        for (int y = 0; y < kHeight; ++y)
            std::memset(out.frame->data[0] + y * out.frame->linesize[0], lumaOfFrame(picture), kWidth);
        for (int plane = 1; plane < 3; ++plane)
            for (int y = 0; y < kHeight / 2; ++y)
                std::memset(out.frame->data[plane] + y * out.frame->linesize[plane], 128, kWidth / 2);
        out.frame->pts = picture;
        if ((status = out.encode(out.video, out.videoStream, out.frame)) < 0)
            return failure(status, "video encoding");
    }
    // Both encoders must hand over their held-back packets before the trailer, which closes the
    // container.
    if ((status = out.encode(out.audio, out.audioStream, nullptr)) < 0)
        return failure(status, "audio drain");
    if (out.video && (status = out.encode(out.video, out.videoStream, nullptr)) < 0)
        return failure(status, "video drain");
    if ((status = av_write_trailer(out.format)) < 0)
        return failure(status, "trailer");
    // Passes what is left in the buffer to writeToFile while the FILE is still open; the
    // destructor closes it afterwards.
    if (out.pipe)
        avio_flush(out.format->pb);
    return {};
}

} // namespace ravelmoss::mediafuzz

/*
 * Carries a track's frames through its codec and hands the resulting packets to the sink shared by
 * the writer's encoders. A derived class sets up codec_, calls openStream() once, then encode()
 * for each frame and finally with null to drain the codec.
 */
#include "platform/av/internal/Encoder.h"

namespace ravelmoss::av {

Encoder::Encoder(PacketSink& sink) : sink_(sink), packet_(av_packet_alloc()) {}

Encoder::~Encoder() = default;

Result<Ok, AssetWriterError> Encoder::openStream(AVFormatContext* file, AVDictionary** options)
{
    // Set before the codec opens, since that is when it decides where its headers go.
    if (file->oformat->flags & AVFMT_GLOBALHEADER)
        codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(codec_.get(), codec_->codec, options) < 0)
        return fail(AssetWriterError::unsupportedSetting);
    stream_ = avformat_new_stream(file, nullptr);
    if (!stream_ || avcodec_parameters_from_context(stream_->codecpar, codec_.get()) < 0)
        return fail(AssetWriterError::writeFailed);
    stream_->time_base = codec_->time_base;
    return Ok{};
}

bool Encoder::encode(AVFrame* frame)
{
    if (!packet_) {
        sink_.fail(AssetWriterError::writeFailed);
        return false;
    }
    int rc = avcodec_send_frame(codec_.get(), frame);
    // End of file here means the codec was already flushed; what it still holds is drained below.
    if (rc < 0 && rc != AVERROR_EOF) {
        sink_.fail(AssetWriterError::writeFailed);
        return false;
    }
    for (;;) {
        rc = avcodec_receive_packet(codec_.get(), packet_.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0) {
            sink_.fail(AssetWriterError::writeFailed);
            return false;
        }
        stamp(packet_.get());
        packet_->stream_index = stream_->index;
        // The muxer may have replaced the stream's time base when writing the header, so times are
        // converted per packet: 1024 ticks of 1/48000 become 1920 of 1/90000.
        av_packet_rescale_ts(packet_.get(), codec_->time_base, stream_->time_base);
        bool written = sink_.write(packet_.get());
        av_packet_unref(packet_.get());
        if (!written)
            return false;
    }
}

} // namespace ravelmoss::av

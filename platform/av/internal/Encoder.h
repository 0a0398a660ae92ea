#pragma once

// The encoders of the asset writer: one per track, each between the track's
// input and the file's muxer (they hold FFmpeg types).

#include "base/Result.h"
#include "base/Time.h"
#include "platform/av/AssetWriter.h"
#include "platform/av/internal/FFmpegSupport.h"

#include <optional>

namespace ravelmoss::av {

// Where the encoders of one writer deliver: the muxer of the file.
class PacketSink {
public:
    // Writes one packet, its times in its stream's time base; false once the
    // writer has stopped.
    virtual bool write(AVPacket* packet) = 0;
    // Stops the writer with an error.
    virtual void fail(AssetWriterError error) = 0;

protected:
    ~PacketSink() = default;
};

// One track's codec, its stream in the file, and the loop that carries
// packets from one to the other. Used by one thread at a time: its input's.
class Encoder {
public:
    explicit Encoder(PacketSink& sink);
    virtual ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // Opens the codec and adds the track's stream to the file, before its
    // header is written.
    virtual Result<Ok, AssetWriterError> open(AVFormatContext* file, FileType type) = 0;

    // Encodes what is still held and flushes the codec: the track ends. `end`
    // is the session's end, from its start, when it was given.
    virtual bool finish(const std::optional<Time>& end) = 0;

    const AVCodecContext* codec() const { return codec_.get(); }

protected:
    // Opens `codec_` with `options` and adds its stream to `file`.
    Result<Ok, AssetWriterError> openStream(AVFormatContext* file, AVDictionary** options);
    // Sends a frame (null: the end) and writes out the packets that come.
    bool encode(AVFrame* frame);
    // Called on each packet before it is written, its times in the codec's
    // time base.
    virtual void stamp(AVPacket*) {}

    PacketSink& sink_;
    ffmpeg::CodecContext codec_;
    AVStream* stream_ = nullptr;

private:
    ffmpeg::Packet packet_;
};

} // namespace ravelmoss::av

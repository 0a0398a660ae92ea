#pragma once

#include "platform/av/internal/Encoder.h"

extern "C" {
#include <libavutil/audio_fifo.h>
}

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace ravelmoss::av {

// AAC-LC at 48 kHz. Samples gather until a whole AAC frame is there; the
// track stays continuous from the session start (or, when its settings say
// so, from its first sample), gaps filled with silence.
class AudioEncoder final : public Encoder {
public:
    AudioEncoder(PacketSink& sink, const AudioSettings& settings);
    ~AudioEncoder() override;

    Result<Ok, AssetWriterError> open(AVFormatContext* file, FileType type) override;

    // Interleaved samples of `channels` channels whose first frame is `start`
    // 48 kHz frames after the session start. Samples before what is written
    // already (or before the session) are dropped. False when the writer has
    // stopped.
    bool append(std::span<const float> interleaved, int channels, int64_t start);

    // Frames of the session taken so far, silence included.
    int64_t frames() const { return nextSample_; }

    bool finish(const std::optional<Time>& end) override;

private:
    struct FifoFree {
        void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
    };

    bool appendPlanar(const std::vector<std::vector<float>>& planes, int64_t frames);
    bool encodeFrames(bool final);

    AudioSettings settings_;
    std::unique_ptr<AVAudioFifo, FifoFree> fifo_;
    int64_t nextSample_ = 0; // session-relative frame of the next sample in
    int64_t encodedSamples_ = 0;
    bool appended_ = false;
};

} // namespace ravelmoss::av

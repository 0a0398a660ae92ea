#pragma once

#include "platform/av/AssetReader.h"

#include <cstdint>
#include <optional>

namespace ravelmoss {

// Hands out silent 16-bit stereo sound, `totalFrames` frames in all, in
// buffers of 0.1 s (4800 frames at 48 kHz) with a shorter last one,
// timestamped from 0 without gaps.
class SilenceGenerator {
public:
    static constexpr std::int64_t framesPerBuffer = 4800;

    SilenceGenerator(std::int64_t totalFrames, std::int32_t sampleRate)
        : totalFrames_(totalFrames), sampleRate_(sampleRate)
    {
    }

    // The next buffer, or none once every frame has been handed out.
    std::optional<av::AudioSampleBuffer> next();

    std::int64_t totalFrames() const { return totalFrames_; }
    std::int64_t position() const { return position_; }

private:
    std::int64_t totalFrames_;
    std::int32_t sampleRate_;
    std::int64_t position_ = 0;
};

} // namespace ravelmoss

#pragma once

#include "base/Result.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace ravelmoss::av {

enum class AudioEffectError {
    unavailable,  // the effect isn't present on this system
    renderFailed, // the effect refused a block
};

std::string_view describe(AudioEffectError error);

// An audio effect that runs offline, faster than real time, on mono 48 kHz
// float: every block of n frames in gives n frames out, the output delayed by
// latencyFrames(). To get the whole effect of an input, feed latencyFrames()
// of silence after it and drop the first latencyFrames() of output.
class OfflineAudioEffect {
public:
    virtual ~OfflineAudioEffect() = default;
    virtual int64_t latencyFrames() const = 0;
    // Appends exactly input.size() frames to output.
    virtual Result<Ok, AudioEffectError> process(std::span<const float> input, std::vector<float>& output) = 0;
};

// Voice isolation: spectral noise reduction that keeps speech and removes the
// steady noise around it (FFmpeg's afftdn, tracking the noise as it goes).
class VoiceIsolation final : public OfflineAudioEffect {
public:
    // True when this system's FFmpeg has the noise-reduction filter.
    static bool isAvailable();
    static Result<std::unique_ptr<VoiceIsolation>, AudioEffectError> make();
    ~VoiceIsolation() override;

    int64_t latencyFrames() const override;
    Result<Ok, AudioEffectError> process(std::span<const float> input, std::vector<float>& output) override;

private:
    struct State;
    explicit VoiceIsolation(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace ravelmoss::av

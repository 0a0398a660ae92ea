#pragma once

#include "base/Result.h"
#include "platform/av/AudioDecoder.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ravelmoss::speech {

// One audio stream of a local file read as 16 kHz mono floats, the rate every
// speech and sound analysis works at, a piece at a time so that a long file
// never sits in memory whole. Sample 0 is the stream's time 0. One reader
// belongs to one thread.
class SpeechAudio {
public:
    static constexpr int sampleRate = 16000;

    // streamIndex -1 takes the file's best audio stream.
    static Result<std::unique_ptr<SpeechAudio>, av::AudioDecodeError> open(const std::string& path, int streamIndex);
    ~SpeechAudio();
    SpeechAudio(const SpeechAudio&) = delete;
    SpeechAudio& operator=(const SpeechAudio&) = delete;

    // The next read starts at this 16 kHz sample (a sample before the
    // stream's first reads as silence).
    Result<Ok, av::AudioDecodeError> seek(std::int64_t sample);
    // Appends up to maxSamples samples; 0 at the end of the stream.
    Result<std::int64_t, av::AudioDecodeError> read(std::vector<float>& out, std::int64_t maxSamples);

private:
    struct State;
    explicit SpeechAudio(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace ravelmoss::speech

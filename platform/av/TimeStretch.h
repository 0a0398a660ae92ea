#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace ravelmoss::av {

// Plays sound faster or slower without changing its pitch: a scaled
// composition segment sounds at its own pitch whatever its speed. Streaming:
// input goes in with push, output comes out with pull, aligned so that output
// frame k is input time k ÷ ratio (the stretcher's start delay is removed).
class TimeStretch {
public:
    // The speeds a segment may play at; ratios outside are clamped.
    static constexpr double kMinimumSpeed = 0.1;
    static constexpr double kMaximumSpeed = 20.0;

    // ratio = output length ÷ input length (2 plays at half speed).
    TimeStretch(int channels, double ratio);
    ~TimeStretch();
    TimeStretch(const TimeStretch&) = delete;
    TimeStretch& operator=(const TimeStretch&) = delete;

    int channels() const;
    double ratio() const;

    // Interleaved input; `final` says no more input follows, after which all
    // the remaining output becomes available.
    void push(std::span<const float> input, bool final);
    // Appends up to maxFrames frames of output; returns how many.
    int64_t pull(std::vector<float>& out, int64_t maxFrames);
    // Input frames the stretcher wants before it can give more output.
    int64_t inputWanted() const;

    // A whole clip at once: exactly round(frames × ratio) frames out.
    static std::vector<float> stretch(std::span<const float> input, int channels, double ratio);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace ravelmoss::av

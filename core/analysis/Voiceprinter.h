#pragma once

// Level frames of sound: 20 a second, each 24 levels from 0 to 1 for bands
// spaced evenly on a logarithmic scale from 90 Hz to 7.2 kHz, lowest first.
// A voiceprinter is used by one thread at a time.

#include "base/Result.h"
#include "core/media/LoadedMedia.h"

#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ravelmoss {

class Voiceprinter {
public:
    static constexpr int sampleRate = 16000;
    static constexpr int windowLength = 1024;
    static constexpr int hop = 800;
    static constexpr int bands = 24;
    static constexpr float range = 50;        // decibels shown below the reference peak
    static constexpr float lowestPeak = 10;   // decibels
    static constexpr float peakFall = 0.15f;  // decibels per live frame

    using Frame = std::vector<float>;

    // None when the transform can't be made.
    static std::unique_ptr<Voiceprinter> make();
    ~Voiceprinter();
    Voiceprinter(const Voiceprinter&) = delete;
    Voiceprinter& operator=(const Voiceprinter&) = delete;

    // Band power in decibels of one window of exactly 1024 samples; silence
    // gives -100 in every band.
    std::array<float, bands> spectrum(std::span<const float> samples);

    // The first and one-past-last transform bin of band b.
    static int lowBin(int band);
    static int highBin(int band);

    // Level against a reference peak: 0 at 50 dB or more below it, 1 at or
    // above it; NaN gives 0.
    static float level(float decibels, float peak);
    // The running peak after one more live spectrum.
    static float nextPeak(float peak, const std::array<float, bands>& spectrum);

    // The sound of `media` from `from` to `to` seconds of its own time:
    // Int((to − from) × 20) frames scaled over the whole span. Read a piece at
    // a time: only the band values of each frame are kept, never the span's
    // samples. No asset or no sound gives no frames; a file that can't be read
    // gives its error in words.
    static Result<std::vector<Frame>, std::string> scan(const LoadedMedia& media, double from, double to);

private:
    struct State;
    explicit Voiceprinter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace ravelmoss

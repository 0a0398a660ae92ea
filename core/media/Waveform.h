#pragma once

#include "base/Result.h"

#include <atomic>
#include <string>
#include <vector>

namespace ravelmoss {

struct LoadedMedia;

// Peak and root-mean-square amplitudes of a media file's sound, one of each
// per hundredth of a second, mixed to one channel. Empty for a file whose
// sound could not be read.
struct Waveform {
    static constexpr int binsPerSecond = 100;
    static constexpr int analysisRate = 48000;

    std::vector<float> peaks;
    std::vector<float> rms;

    // A stretch of more than a second that couldn't be read and is heard as
    // silence, in seconds of the sound's time: what the user is told of.
    struct LostStretch {
        double start = 0;
        double duration = 0;
        bool operator==(const LostStretch&) const = default;
    };
    std::vector<LostStretch> lost = {};

    double duration() const { return double(peaks.size()) / binsPerSecond; }

    // The largest peak, or rms, over the bins of a stretch; 0 when it holds no
    // bin or a time is not finite.
    float peak(double from, double to) const;
    float level(double from, double to) const;
    // An amplitude's height 0…1 on a decibel scale reaching `floor` dB below
    // full scale.
    static double displayHeight(double amplitude, double floor);

    // Reads the whole sound track once, front to back, keeping only the bins.
    // No asset or no sound gives the empty waveform; a read that fails gives
    // its reason in words, a set `cancelled` gives "cancelled".
    static Result<Waveform, std::string> analyze(const LoadedMedia& media,
                                                 const std::atomic<bool>* cancelled = nullptr);

    bool operator==(const Waveform&) const = default;
};

} // namespace ravelmoss

#pragma once

#include <vector>

namespace ravelmoss {

// Peak and root-mean-square amplitudes of a media file's sound, one of each
// per hundredth of a second, mixed to one channel. Empty for a file whose
// sound could not be read.
struct Waveform {
    static constexpr int binsPerSecond = 100;

    std::vector<float> peaks;
    std::vector<float> rms;

    bool operator==(const Waveform&) const = default;
};

} // namespace ravelmoss

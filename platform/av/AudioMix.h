#pragma once

#include "base/Time.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ravelmoss::av {

// The volume of one composition audio track over time: single settings and
// linear ramps over time ranges. Before the first setting the volume is 1;
// after a ramp ends its end volume holds until the next setting.
class AudioMixInputParameters {
public:
    struct Setting {
        TimeRange timeRange; // a single setting has zero duration
        float startVolume = 1;
        float endVolume = 1;

        bool operator==(const Setting&) const = default;
    };

    AudioMixInputParameters() = default;
    explicit AudioMixInputParameters(int32_t trackID) : trackID_(trackID) {}

    int32_t trackID() const { return trackID_; }
    void setTrackID(int32_t trackID) { trackID_ = trackID; }

    // From `time` on, until the next setting.
    void setVolume(float volume, const Time& time);
    // From startVolume at the range's start to endVolume at its end, then held.
    void setVolumeRamp(float startVolume, float endVolume, const TimeRange& timeRange);

    // The settings in time order; a later setting at the same start replaces
    // an earlier one.
    const std::vector<Setting>& settings() const { return settings_; }

    // The volume at a composition time.
    float volumeAt(const Time& time) const;
    // The volumes of `count` consecutive 48 kHz frames from `firstFrame` on
    // (frame n is time n / 48000): the mix's per-sample gains.
    void volumes(int64_t firstFrame, int64_t count, float* out) const;

    bool operator==(const AudioMixInputParameters&) const = default;

private:
    void insert(Setting setting);

    int32_t trackID_ = 0;
    std::vector<Setting> settings_;
};

// The volumes of a composition's audio tracks: a track without parameters
// plays at volume 1.
struct AudioMix {
    std::vector<AudioMixInputParameters> inputParameters;

    const AudioMixInputParameters* parameters(int32_t trackID) const;

    bool operator==(const AudioMix&) const = default;
};

} // namespace ravelmoss::av

/*
 * Keeps a track's volume settings sorted by start time and evaluates them as a piecewise linear
 * gain. Both setters go through insert, which holds the order that volumeAt and volumes need in
 * order to stop scanning early. volumeAt answers for one exact time, volumes for a run of frames
 * in a single forward pass.
 */
#include "platform/av/AudioMix.h"

#include "platform/av/AudioFormat.h"

#include <algorithm>

namespace ravelmoss::av {

void AudioMixInputParameters::insert(Setting setting)
{
    if (!setting.timeRange.isValid() || !setting.timeRange.start.isNumeric())
        return;
    // Finds the first setting that starts at or after the new one, so the list stays sorted and no
    // two settings share a start.
    auto at = std::find_if(settings_.begin(), settings_.end(),
                           [&](const Setting& s) { return setting.timeRange.start <= s.timeRange.start; });
    if (at != settings_.end() && at->timeRange.start == setting.timeRange.start)
        *at = setting;
    else
        settings_.insert(at, setting);
}

void AudioMixInputParameters::setVolume(float volume, const Time& time)
{
    insert({TimeRange{time, Time::zero()}, volume, volume});
}

void AudioMixInputParameters::setVolumeRamp(float startVolume, float endVolume, const TimeRange& timeRange)
{
    insert({timeRange, startVolume, endVolume});
}

float AudioMixInputParameters::volumeAt(const Time& time) const
{
    const Setting* current = nullptr;
    for (const auto& s : settings_) {
        // A later setting takes over at its own start, even in the middle of an earlier ramp.
        if (time < s.timeRange.start)
            break;
        current = &s;
    }
    if (!current)
        return 1.0f;
    const Time end = current->timeRange.end();
    // Single settings and finished ramps hold their end volume. This also keeps a zero duration
    // out of the division below.
    if (!current->timeRange.duration.isNumeric() || current->timeRange.duration <= Time::zero() || time >= end)
        return current->endVolume;
    // For a ramp from 0 to 1 over 2 s, a time 0.5 s in gives 0.5 / 2 = 0.25.
    double fraction = (time - current->timeRange.start).seconds() / current->timeRange.duration.seconds();
    return float(double(current->startVolume) + (double(current->endVolume) - double(current->startVolume)) * fraction);
}

void AudioMixInputParameters::volumes(int64_t firstFrame, int64_t count, float* out) const
{
    if (settings_.empty()) {
        std::fill(out, out + count, 1.0f);
        return;
    }
    // The settings in 48 kHz frames, as doubles: exact enough for gains, and
    // cheap enough to run per sample.
    struct Span {
        double start, duration;
        float from, to;
    };
    std::vector<Span> spans;
    spans.reserve(settings_.size());
    for (const auto& s : settings_) {
        double d = s.timeRange.duration.isNumeric() ? s.timeRange.duration.seconds() * kAudioSampleRate : 0.0;
        spans.push_back({s.timeRange.start.seconds() * kAudioSampleRate, d, s.startVolume, s.endVolume});
    }
    size_t index = 0;
    const Span* current = nullptr;
    for (int64_t i = 0; i < count; ++i) {
        auto frame = double(firstFrame + i);
        // Several settings may start before firstFrame or between two frames, and the last of them
        // wins. The index moves only forward, so each setting is passed once per call.
        while (index < spans.size() && spans[index].start <= frame)
            current = &spans[index++];
        if (!current) {
            out[i] = 1.0f;
            continue;
        }
        double into = frame - current->start;
        if (current->duration <= 0 || into >= current->duration) {
            out[i] = current->to;
            continue;
        }
        out[i] = float(double(current->from) + (double(current->to) - double(current->from)) * into / current->duration);
    }
}

const AudioMixInputParameters* AudioMix::parameters(int32_t trackID) const
{
    for (const auto& p : inputParameters)
        if (p.trackID() == trackID)
            return &p;
    return nullptr;
}

} // namespace ravelmoss::av

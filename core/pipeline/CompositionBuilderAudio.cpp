/*
 * Lays one sound into the composition and writes its volume curve. A sound becomes one part, or
 * two when its isolated version is blended with the original, and each part asks the pool for a
 * track, is padded, inserted, stretched and given its envelope. The pool keeps four parallel
 * lists, one entry per track, so an index returned by it is valid in all of them.
 */
#include "core/pipeline/CompositionBuilder.h"

#include <cassert>
#include <stdexcept>

namespace ravelmoss {

// Reuses the first track that is free by the start frame and has an equal, known format. A sound
// without a format gets a new track, and no later sound can join it.
std::size_t CompositionBuilder::AudioTrackPool::track(std::int64_t start, std::int64_t end,
                                                      const std::optional<AudioFormat>& format)
{
    if (format) {
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            // A sound ending at frame 50 and one starting at 50 can share a track.
            if (busyUntil[i] <= start && formats[i] && *formats[i] == *format) {
                busyUntil[i] = end;
                return i;
            }
        }
    }
    const auto id = std::int32_t(firstSoundTrack + std::int32_t(tracks.size()));
    av::MutableCompositionTrack* added = composition->addMutableTrack(av::MediaType::audio, id);
    if (!added)
        throw std::logic_error("sound track identifier already taken");
    tracks.push_back(added);
    parameters.emplace_back(added->trackID());
    busyUntil.push_back(end);
    formats.push_back(format);
    return tracks.size() - 1;
}

Result<Ok, av::CompositionError> CompositionBuilder::insertSound(const Sound& sound, AudioTrackPool& pool)
{
    if (sound.envelope.isSilent())
        return Ok{};
    double iso = 0;
    if (sound.isolated && sound.isolated->audioTrack)
        iso = std::max(0.0, sound.isolation.value_or(0.0));
    std::vector<std::pair<const LoadedMedia*, double>> parts;
    // An isolation of 0.3 plays the original at 0.7 and the isolated media at 0.3; from 1 up, only
    // the isolated media plays.
    if (iso >= 1) {
        parts.push_back({sound.isolated.get(), 1.0});
    } else {
        parts.push_back({sound.media.get(), 1.0 - iso});
        if (iso > 0)
            parts.push_back({sound.isolated.get(), iso});
    }
    const auto [multiplier, divisor] = sound.scale;
    for (const auto& [media, partGain] : parts) {
        if (!media || !media->audioTrack || !media->asset)
            continue;
        const TimeRange r = sound.sourceRange.intersection(media->audioTimeRange);
        if (!r.isValid() || r.isEmpty())
            continue;
        const std::size_t index = pool.track(sound.envelope.start, sound.envelope.end, audioFormat(*media->audioTrack));
        av::MutableCompositionTrack& track = *pool.tracks[index];
        // Audio missing at the front delays the insert by the scaled amount: 10 source frames at a
        // scale of 2/1 become 20 on the timeline.
        const Time at = sound.at + (r.start - sound.sourceRange.start).multipliedByRatio(multiplier, divisor);
        padTrack(track, at);
        if (auto inserted = track.insertTimeRange(r, media->asset, media->audioTrack->trackID, at); !inserted)
            return inserted;
        // The insert runs at source length, so the stretch has to follow it.
        if (multiplier != divisor)
            (void)track.scaleTimeRange({at, r.duration}, r.duration.multipliedByRatio(multiplier, divisor));
        VolumeEnvelope written = sound.envelope;
        written.factors.push_back({{sound.envelope.start, partGain}});
        written.apply(pool.parameters[index], pool.fps);
    }
    return Ok{};
}

} // namespace ravelmoss

/*
 * Helpers that order frame ranges, bring track ends to a given time and read a usable sound
 * format.
 */
#include "core/pipeline/CompositionBuilder.h"

#include <algorithm>

namespace ravelmoss {

void CompositionBuilder::sortRanges(std::vector<FrameRange>& ranges)
{
    // Stable, so ranges with the same lower frame keep the order they came in.
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const FrameRange& a, const FrameRange& b) { return a.lower < b.lower; });
}

void CompositionBuilder::padTrack(av::MutableCompositionTrack& track, const Time& time)
{
    const Time end = track.segments().empty() ? Time::zero() : track.segments().back().target.end();
    // Padding only lengthens: a track ending at 3 s and padded to 5 s gains an empty 3 to 5 s.
    if (end < time)
        (void)track.insertEmptyTimeRange(TimeRange::fromStartEnd(end, time));
}

void CompositionBuilder::trimTracks(const Time& time, const std::vector<av::MutableCompositionTrack*>& tracks)
{
    for (auto* track : tracks) {
        const Time end = track->timeRange().end();
        if (end > time)
            (void)track->removeTimeRange(TimeRange::fromStartEnd(time, end));
    }
}

std::optional<CompositionBuilder::AudioFormat> CompositionBuilder::audioFormat(const av::AssetTrack& track)
{
    // The negated comparison also turns away a NaN sample rate, which a plain "<= 0" would let
    // through.
    if (track.mediaType != av::MediaType::audio || !(track.audioFormat.sampleRate > 0) ||
        track.audioFormat.channels == 0)
        return std::nullopt;
    return AudioFormat{track.audioFormat.sampleRate, track.audioFormat.channels};
}

} // namespace ravelmoss

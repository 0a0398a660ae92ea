#pragma once

// A composition: tracks of segments, each mapping a span of a source track
// (stretched or squeezed for speed) or nothing (a gap) onto the composition's
// own timeline. Edits split segments at exact rational times, so a cut
// inside a segment already scaled for speed maps the same source times as
// before it.

#include "base/Result.h"
#include "base/Time.h"
#include "platform/av/Asset.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace ravelmoss::av {

struct CompositionTrackSegment {
    // Null for an empty segment (a gap).
    std::shared_ptr<const Asset> asset;
    std::int32_t sourceTrackID = 0;
    // The source span (invalid for a gap) and where it lies in the composition.
    TimeRange source = TimeRange::invalid();
    TimeRange target = TimeRange::zero();

    bool isEmpty() const { return !asset; }
    bool operator==(const CompositionTrackSegment&) const = default;
};

enum class CompositionError {
    invalidTimeRange,   // an invalid, non-numeric or negative range or time
    noSuchSourceTrack,  // the asset has no track of that identifier
    mediaTypeMismatch,  // a sound track into a video track or the reverse
    outsideSourceTrack, // the source range reaches outside the source track
};

// Where a composition time of a track comes from.
struct SourceSample {
    std::shared_ptr<const Asset> asset;
    std::int32_t trackID = 0;
    Time time;
    std::size_t segment = 0;
};

class MutableCompositionTrack {
public:
    MutableCompositionTrack(std::int32_t trackID, MediaType mediaType) : trackID_(trackID), mediaType_(mediaType) {}

    std::int32_t trackID() const { return trackID_; }
    MediaType mediaType() const { return mediaType_; }
    const std::vector<CompositionTrackSegment>& segments() const { return segments_; }
    // From zero to the end of the last segment; the zero range when empty.
    TimeRange timeRange() const;

    // Inserts a source span at `at`, moving what lies at or after `at` later
    // by its duration; a time past the end leaves a gap before it.
    Result<Ok, CompositionError> insertTimeRange(const TimeRange& source, const std::shared_ptr<const Asset>& asset,
                                                 std::int32_t sourceTrackID, const Time& at);
    // A gap over `range`, moving what lies at or after its start later.
    Result<Ok, CompositionError> insertEmptyTimeRange(const TimeRange& range);
    // Stretches or squeezes what lies in `range` to last `duration`; what
    // follows moves accordingly.
    Result<Ok, CompositionError> scaleTimeRange(const TimeRange& range, const Time& duration);
    // Removes what lies in `range`; what follows moves earlier.
    Result<Ok, CompositionError> removeTimeRange(const TimeRange& range);
    // Steps through `count` frames of `frame` each from `start`, `step`
    // frames at a time: each step shows its first frame for the whole step
    // (the last step may be shorter; a last step of one frame is left). The
    // same segments as removing all but the first frame of each step and
    // stretching that frame over the step, one step after another, but in
    // one pass: the cost follows the segments, not the steps times the
    // segments.
    Result<Ok, CompositionError> holdInSteps(const Time& start, const Time& frame, std::int64_t count,
                                             std::int64_t step);

    // The source track and time shown at a composition time; none in a gap
    // or outside the track. The source time is exact where the segment's
    // scale allows, else the source tick at or before it.
    std::optional<SourceSample> sourceAt(const Time& compositionTime) const;

private:
    // Splits the segment that strictly contains `time` in two.
    void splitAt(const Time& time);
    // Lays the segments end to end from zero again.
    void restack();

    std::int32_t trackID_;
    MediaType mediaType_;
    std::vector<CompositionTrackSegment> segments_;
};

class MutableComposition {
public:
    MutableComposition() = default;
    MutableComposition(const MutableComposition& other);
    MutableComposition& operator=(const MutableComposition& other);

    // A new empty track; `preferredTrackID` 0 takes the next free identifier.
    // Null when the preferred identifier is taken.
    MutableCompositionTrack* addMutableTrack(MediaType mediaType, std::int32_t preferredTrackID = 0);
    void removeTrack(std::int32_t trackID);

    MutableCompositionTrack* track(std::int32_t trackID);
    const MutableCompositionTrack* track(std::int32_t trackID) const;
    std::vector<const MutableCompositionTrack*> tracks() const;
    std::vector<const MutableCompositionTrack*> tracks(MediaType mediaType) const;

    // The end of the longest track.
    Time duration() const;

private:
    std::vector<std::unique_ptr<MutableCompositionTrack>> tracks_;
};

// offset × numerator ÷ denominator as an exact time when its reduced
// timescale fits 32 bits, else floored to the finest of the three timescales.
Time scaledTime(const Time& offset, const Time& numerator, const Time& denominator);

} // namespace ravelmoss::av

/*
 * Edits tracks as gapless lists of segments from time zero, each playing a source range over a
 * target range, and finds the source sample for a composition time. The edits share a pattern:
 * check the arguments, cut at the edges so that whole segments can be handled, change the list,
 * then restack to derive the starts again. scaledTime does the proportional arithmetic for cuts,
 * scaling and lookups alike. MutableComposition owns its tracks and copies them deeply.
 */
#include "platform/av/Composition.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss::av {
namespace {

using Int128 = __int128;

Int128 absolute(Int128 value)
{
    return value < 0 ? -value : value;
}

// Euclid's algorithm on absolute values. It returns 0 only when both arguments are 0.
Int128 greatestCommonDivisor(Int128 a, Int128 b)
{
    a = absolute(a);
    b = absolute(b);
    while (b != 0) {
        Int128 rest = a % b;
        a = b;
        b = rest;
    }
    return a;
}

// C++ division truncates towards zero, so a negative inexact quotient is lowered by one: -7 / 2
// gives -3 and becomes -4, while 7 / 2 stays 3.
Int128 floorDivide(Int128 numerator, Int128 denominator)
{
    Int128 quotient = numerator / denominator;
    if ((numerator % denominator != 0) && ((numerator < 0) != (denominator < 0)))
        --quotient;
    return quotient;
}

// A zero duration passes; callers that need a positive one check for it themselves.
bool isNumericRange(const TimeRange& range)
{
    return range.isValid() && range.start.isNumeric() && range.duration.isNumeric() && range.duration >= Time::zero();
}

} // namespace

// Computes offset · numerator / denominator as a reduced fraction, exact whenever that fits a
// Time. For 5/30 s · 1 s / 2 s, top is 5 and bottom is 60, which reduces to 1/12 s.
Time scaledTime(const Time& offset, const Time& numerator, const Time& denominator)
{
    if (!offset.isNumeric() || !numerator.isNumeric() || !denominator.isNumeric() || denominator.value() == 0)
        return Time::invalid();
    // v1/s1 · (v2/s2) / (v3/s3) = v1·v2·s3 / (s1·s2·v3)
    Int128 top = 0, bottom = 0;
    // The chain stops at the first overflow and may leave bottom at 0, so top and bottom may be
    // used only when overflow is false.
    const bool overflow = __builtin_mul_overflow(Int128(offset.value()), Int128(numerator.value()), &top)
        || __builtin_mul_overflow(top, Int128(denominator.timescale()), &top)
        || __builtin_mul_overflow(Int128(offset.timescale()) * numerator.timescale(), Int128(denominator.value()), &bottom);
    // The finest timescale of the inputs serves when the exact fraction can't be kept; the result
    // is then rounded down to it.
    const std::int32_t finest = std::max({offset.timescale(), numerator.timescale(), denominator.timescale()});
    if (overflow) {
        const long double exact = (long double)offset.value() / offset.timescale() * numerator.value()
            / numerator.timescale() * denominator.timescale() / denominator.value();
        return Time(std::int64_t(std::floor(exact * finest)), finest);
    }
    // Moves the sign into top, because bottom becomes the timescale of the result.
    if (bottom < 0) {
        top = -top;
        bottom = -bottom;
    }
    const Int128 divisor = greatestCommonDivisor(top, bottom);
    if (divisor > 1) {
        top /= divisor;
        bottom /= divisor;
    }
    // Reducing first lets more results through here unrounded: bottom must fit the 32-bit
    // timescale and top the 64-bit value.
    if (bottom <= INT32_MAX && top <= INT64_MAX && top >= INT64_MIN)
        return Time(std::int64_t(top), std::int32_t(bottom));
    Int128 scaled = 0;
    if (__builtin_mul_overflow(top, Int128(finest), &scaled)) {
        const long double exact = (long double)top / (long double)bottom;
        return Time(std::int64_t(std::floor(exact * finest)), finest);
    }
    return Time(std::int64_t(floorDivide(scaled, bottom)), finest);
}

TimeRange MutableCompositionTrack::timeRange() const
{
    if (segments_.empty())
        return TimeRange::zero();
    // Segments leave no gaps and start at zero, so the end of the last one is the length of the
    // track.
    return TimeRange::fromStartEnd(Time::zero(), segments_.back().target.end());
}

// Durations are what the edits decide; starts only follow from them. Durations of 2 s and 3 s give
// starts of 0 s and 2 s, whatever the starts were before.
void MutableCompositionTrack::restack()
{
    Time start = Time::zero();
    for (CompositionTrackSegment& segment : segments_) {
        segment.target.start = start;
        start = start + segment.target.duration;
    }
}

namespace {

// Cuts the segment that time falls strictly inside in two, the source range
// divided in the same proportion as the target range.
void splitSegmentsAt(std::vector<CompositionTrackSegment>& segments, const Time& time)
{
    for (std::size_t i = 0; i < segments.size(); ++i) {
        CompositionTrackSegment& segment = segments[i];
        // A time on a boundary cuts nothing, so no piece of zero length arises.
        if (!(segment.target.start < time && time < segment.target.end()))
            continue;
        const Time offset = time - segment.target.start;
        // Copied while the segment is still whole, since its ends are needed for the second piece.
        CompositionTrackSegment second = segment;
        second.target = TimeRange::fromStartEnd(time, segment.target.end());
        if (!segment.isEmpty()) {
            // If 2 s of source play over 4 s, a cut 1 s in gives a source offset of 1 · 2 / 4 =
            // 0.5 s: the first piece keeps 0.5 s of source and the second the other 1.5 s.
            const Time sourceOffset = scaledTime(offset, segment.source.duration, segment.target.duration);
            second.source = TimeRange::fromStartEnd(segment.source.start + sourceOffset, segment.source.end());
            segment.source.duration = sourceOffset;
        }
        segment.target.duration = offset;
        // The insertion can move the vector's storage and leave the segment reference dangling, so
        // it comes last and the function returns.
        segments.insert(segments.begin() + std::ptrdiff_t(i) + 1, second);
        return;
    }
}

} // namespace

void MutableCompositionTrack::splitAt(const Time& time)
{
    splitSegmentsAt(segments_, time);
}

Result<Ok, CompositionError> MutableCompositionTrack::insertTimeRange(const TimeRange& source,
                                                                     const std::shared_ptr<const Asset>& asset,
                                                                     std::int32_t sourceTrackID, const Time& at)
{
    // Every check comes before the first change, so a refused insertion leaves the track as it
    // was.
    if (!isNumericRange(source) || source.duration <= Time::zero() || !at.isNumeric() || at < Time::zero())
        return fail(CompositionError::invalidTimeRange);
    const AssetTrack* track = asset ? asset->track(sourceTrackID) : nullptr;
    if (!track)
        return fail(CompositionError::noSuchSourceTrack);
    if (track->mediaType != mediaType_)
        return fail(CompositionError::mediaTypeMismatch);
    if (source.start < Time::zero() || source.end() > track->timeRange.end())
        return fail(CompositionError::outsideSourceTrack);

    const Time end = timeRange().end();
    // Fills the way from the track's end to the insertion point with an empty segment; otherwise
    // restack would pull the new segment back to the end.
    if (at > end)
        segments_.push_back({nullptr, 0, TimeRange::invalid(), TimeRange::fromStartEnd(end, at)});
    splitAt(at);
    // After the cut a boundary lies at the insertion time, so the new segment goes between whole
    // ones and restack moves the later ones back by its duration.
    auto position = std::find_if(segments_.begin(), segments_.end(),
                                 [&](const CompositionTrackSegment& s) { return s.target.start >= at; });
    segments_.insert(position, {asset, sourceTrackID, source, {at, source.duration}});
    restack();
    return Ok{};
}

Result<Ok, CompositionError> MutableCompositionTrack::insertEmptyTimeRange(const TimeRange& range)
{
    if (!isNumericRange(range) || range.start < Time::zero())
        return fail(CompositionError::invalidTimeRange);
    if (range.duration == Time::zero())
        return Ok{};
    const Time end = timeRange().end();
    // From the end on, one empty segment covers both the gap and the range: on a 5 s track, 7 s to
    // 9 s becomes an empty segment from 5 s to 9 s.
    if (range.start >= end) {
        segments_.push_back({nullptr, 0, TimeRange::invalid(), TimeRange::fromStartEnd(end, range.end())});
        restack();
        return Ok{};
    }
    splitAt(range.start);
    auto position = std::find_if(segments_.begin(), segments_.end(),
                                 [&](const CompositionTrackSegment& s) { return s.target.start >= range.start; });
    segments_.insert(position, {nullptr, 0, TimeRange::invalid(), range});
    restack();
    return Ok{};
}

Result<Ok, CompositionError> MutableCompositionTrack::scaleTimeRange(const TimeRange& range, const Time& duration)
{
    if (!isNumericRange(range) || range.start < Time::zero() || !duration.isNumeric() || duration <= Time::zero())
        return fail(CompositionError::invalidTimeRange);
    // Only the part of the range that the track covers can be scaled; a range wholly outside
    // succeeds without a change.
    const TimeRange covered = range.intersection(timeRange());
    if (!covered.isValid() || covered.duration == Time::zero())
        return Ok{};
    splitAt(covered.start);
    splitAt(covered.end());
    for (CompositionTrackSegment& segment : segments_) {
        // The factor uses the full range, not the covered part: scaling 4 s to 8 s turns 2 s of
        // covered track into 4 s. Source ranges stay as they are, so the speed changes and not the
        // content.
        if (segment.target.start >= covered.start && segment.target.end() <= covered.end())
            segment.target.duration = scaledTime(segment.target.duration, duration, range.duration);
    }
    restack();
    return Ok{};
}

Result<Ok, CompositionError> MutableCompositionTrack::removeTimeRange(const TimeRange& range)
{
    if (!isNumericRange(range))
        return fail(CompositionError::invalidTimeRange);
    const TimeRange covered = range.intersection(timeRange());
    if (!covered.isValid() || covered.duration == Time::zero())
        return Ok{};
    splitAt(covered.start);
    splitAt(covered.end());
    // Both edges are cut, so each segment lies wholly inside or outside the range. Restacking then
    // closes the hole.
    std::erase_if(segments_, [&](const CompositionTrackSegment& s) {
        return s.target.start >= covered.start && s.target.end() <= covered.end();
    });
    restack();
    return Ok{};
}

// In each group of step frames the first frame is stretched over the whole group and the others
// are dropped. With 5 frames and a step of 2, frames 0 and 2 are held for two frames each, and
// frame 4 stays as it is.
Result<Ok, CompositionError> MutableCompositionTrack::holdInSteps(const Time& start, const Time& frame,
                                                                  std::int64_t count, std::int64_t step)
{
    if (!start.isNumeric() || start < Time::zero() || !frame.isNumeric() || frame <= Time::zero() || count < 0
        || step < 1)
        return fail(CompositionError::invalidTimeRange);
    if (step == 1 || count < 2)
        return Ok{};
    // Segments are cut where splitAt cuts them, in the same order, so the
    // source times come out exactly as step-by-step edits make them; but
    // only the few segments around the step at hand are looked at.
    const auto frames = [&](std::int64_t n) { return Time(frame.value() * n, frame.timescale()); };
    std::vector<CompositionTrackSegment> done, work;
    done.reserve(segments_.size());
    std::size_t next = 0;
    // Segments wholly before the first step stay as they are.
    while (next < segments_.size() && segments_[next].target.end() <= start)
        done.push_back(segments_[next++]);
    // A last group of a single frame has nothing to drop, so the loop ends before it. A shorter
    // last group is held for its own length: 6 frames in steps of 4 give groups of 4 and 2.
    for (std::int64_t pos = 0; pos + 1 < count; pos += step) {
        const std::int64_t len = std::min(count - pos, step);
        const Time s = start + frames(pos);
        const Time held = s + frame, end = s + frames(len);
        // Takes in segments until the window reaches the end of the step or the track runs out.
        while (next < segments_.size() && (work.empty() || work.back().target.end() < end))
            work.push_back(segments_[next++]);
        splitSegmentsAt(work, held);
        splitSegmentsAt(work, end);
        splitSegmentsAt(work, s);
        std::vector<CompositionTrackSegment> rest;
        for (CompositionTrackSegment& segment : work) {
            if (segment.target.end() <= s) {
                done.push_back(std::move(segment));
            } else if (segment.target.start >= s && segment.target.end() <= held) {
                // When a cut falls inside the held frame, each piece grows by the same factor, so
                // together they fill the step.
                segment.target.duration = scaledTime(segment.target.duration, frames(len), frame);
                done.push_back(std::move(segment));
            } else if (segment.target.start >= held && segment.target.end() <= end) {
                continue; // all but the step's first frame goes
            } else {
                rest.push_back(std::move(segment));
            }
        }
        // What lies past this step opens the window of the next one.
        work = std::move(rest);
    }
    // Finished pieces, the remaining window and the segments not yet reached are already in time
    // order, so joining them needs no sort.
    done.insert(done.end(), std::make_move_iterator(work.begin()), std::make_move_iterator(work.end()));
    done.insert(done.end(), std::make_move_iterator(segments_.begin() + std::ptrdiff_t(next)),
                std::make_move_iterator(segments_.end()));
    segments_ = std::move(done);
    restack();
    return Ok{};
}

std::optional<SourceSample> MutableCompositionTrack::sourceAt(const Time& compositionTime) const
{
    if (!compositionTime.isNumeric())
        return std::nullopt;
    // Finds the first segment that starts after the time, so only the one before it can contain
    // the time. The binary search relies on the ascending starts that restack keeps.
    auto after = std::upper_bound(segments_.begin(), segments_.end(), compositionTime,
                                  [](const Time& time, const CompositionTrackSegment& s) { return time < s.target.start; });
    if (after == segments_.begin())
        return std::nullopt;
    const CompositionTrackSegment& segment = *(after - 1);
    // The time may lie past the end of the track, or in an empty segment that has no source to
    // show.
    if (!segment.target.contains(compositionTime) || segment.isEmpty())
        return std::nullopt;
    const Time offset = compositionTime - segment.target.start;
    SourceSample sample;
    sample.asset = segment.asset;
    sample.trackID = segment.sourceTrackID;
    // The same proportion as in a cut: 3 s into a segment that plays 2 s of source over 4 s lies
    // 1.5 s into the source.
    sample.time = segment.source.start + scaledTime(offset, segment.source.duration, segment.target.duration);
    sample.segment = std::size_t(after - 1 - segments_.begin());
    return sample;
}

MutableComposition::MutableComposition(const MutableComposition& other)
{
    *this = other;
}

// Each track is cloned, so edits to one composition don't show in the other. Track pointers taken
// from this composition before the assignment become invalid.
MutableComposition& MutableComposition::operator=(const MutableComposition& other)
{
    if (this == &other)
        return *this;
    tracks_.clear();
    for (const auto& track : other.tracks_)
        tracks_.push_back(std::make_unique<MutableCompositionTrack>(*track));
    return *this;
}

// An ID of zero or less asks for a new one, one above the highest in use: after 1 and 4 comes 5. A
// positive ID that is taken gives null. The pointer stays valid while other tracks are added,
// because each track has its own allocation.
MutableCompositionTrack* MutableComposition::addMutableTrack(MediaType mediaType, std::int32_t preferredTrackID)
{
    std::int32_t trackID = preferredTrackID;
    if (trackID <= 0) {
        trackID = 1;
        for (const auto& track : tracks_)
            trackID = std::max(trackID, track->trackID() + 1);
    } else if (track(trackID)) {
        return nullptr;
    }
    tracks_.push_back(std::make_unique<MutableCompositionTrack>(trackID, mediaType));
    return tracks_.back().get();
}

void MutableComposition::removeTrack(std::int32_t trackID)
{
    // An unknown ID removes nothing; pointers to a removed track dangle.
    std::erase_if(tracks_, [&](const auto& track) { return track->trackID() == trackID; });
}

MutableCompositionTrack* MutableComposition::track(std::int32_t trackID)
{
    for (const auto& track : tracks_)
        if (track->trackID() == trackID)
            return track.get();
    return nullptr;
}

const MutableCompositionTrack* MutableComposition::track(std::int32_t trackID) const
{
    // The cast only lets both overloads share one search, which modifies nothing.
    return const_cast<MutableComposition*>(this)->track(trackID);
}

std::vector<const MutableCompositionTrack*> MutableComposition::tracks() const
{
    // The pointers are borrowed from the composition and follow the order in which the tracks were
    // added.
    std::vector<const MutableCompositionTrack*> all;
    for (const auto& track : tracks_)
        all.push_back(track.get());
    return all;
}

std::vector<const MutableCompositionTrack*> MutableComposition::tracks(MediaType mediaType) const
{
    std::vector<const MutableCompositionTrack*> found;
    for (const auto& track : tracks_)
        if (track->mediaType() == mediaType)
            found.push_back(track.get());
    return found;
}

Time MutableComposition::duration() const
{
    // A composition without tracks, or with only empty ones, lasts zero.
    Time longest = Time::zero();
    for (const auto& track : tracks_)
        longest = Time::max(longest, track->timeRange().end());
    return longest;
}

} // namespace ravelmoss::av

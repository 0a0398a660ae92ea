/*
 * Lays a project's clips, mattes, clones, audio clips and overlays as tracks of one composition,
 * and returns it with render instructions and an audio mix, all timed in frames at the project's
 * rate. The entry point checks the frame rate and size, drops derived files that are gone from a
 * copy of the sources, and runs a Build over the result. The laying steps share the composition,
 * the sound pool and tables of what was laid where, and the render instructions are made from
 * those tables at the end. So their order matters: tracks are trimmed after the last overlay and
 * sound, and the filler comes after that. Media that isn't loaded is passed over, while an
 * insertion that fails ends the build with an error.
 */
#include "core/pipeline/CompositionBuilder.h"

#include "core/media/MediaSources.h"
#include "core/pipeline/VideoCompositor.h"
#include "core/pipeline/FillerVideo.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

namespace ravelmoss {

std::string CompositionBuildError::message() const
{
    std::string text;
    switch (kind) {
    case Kind::frameRateOutOfRange:
        text = "The project's frame rate must be between 1 and 1000 frames per second.";
        break;
    case Kind::sizeOutOfRange:
        text = "The project's frame size must be between 1 and 8192 pixels on each side.";
        break;
    case Kind::insertionFailed:
        text = "A piece of media could not be placed in the movie.";
        break;
    case Kind::fillerFailed:
        text = "The blank filler movie could not be made.";
        break;
    }
    // The detail follows after one space; with an empty detail the sentence stands alone, without
    // a trailing space.
    return detail.empty() ? text : text + " " + detail;
}

namespace {

using Error = CompositionBuildError;
using Track = av::MutableCompositionTrack;

// The bracketed phrase becomes the error's detail. A value outside the enumeration gives an empty
// string, which message() leaves out.
std::string describe(av::CompositionError error)
{
    switch (error) {
    case av::CompositionError::invalidTimeRange: return "(invalid time range)";
    case av::CompositionError::noSuchSourceTrack: return "(no such source track)";
    case av::CompositionError::mediaTypeMismatch: return "(media type mismatch)";
    case av::CompositionError::outsideSourceTrack: return "(outside the source track)";
    }
    return {};
}

// One build's working state: the composition under construction, its sound
// pool and what the render instructions need to know of the laid tracks.
class Build {
public:
    // The project and sources are kept by reference, so both must outlive the Build. The pool gets
    // a plain pointer to the composition, which composition_ keeps alive.
    Build(const Project& project, const MediaSources& sources)
        : project_(project), sources_(sources), fps_(std::int32_t(project.frameRate)),
          composition_(std::make_shared<av::MutableComposition>())
    {
        pool_.composition = composition_.get();
        pool_.fps = fps_;
    }

    Result<BuiltComposition, Error> run();

private:
    Time T(std::int64_t frames) const { return Time(frames, fps_); }
    // Identifiers are fixed by the caller, so a null track is taken to mean that the number was
    // used twice. That is a programming error, hence an exception and not a Result.
    Track& addTrack(std::int32_t id)
    {
        Track* track = composition_->addMutableTrack(av::MediaType::video, id);
        if (!track)
            throw std::logic_error("video track identifier already taken");
        return *track;
    }
    Result<Ok, Error> insert(Track& track, const TimeRange& range, const LoadedMedia& media, std::int32_t trackID,
                             const Time& at)
    {
        // The track is padded up to `at` before the insertion, so callers can place media at a
        // frame without looking at where the track ends.
        CompositionBuilder::padTrack(track, at);
        if (auto inserted = track.insertTimeRange(range, media.asset, trackID, at); !inserted)
            return fail(Error{Error::Kind::insertionFailed, describe(inserted.error())});
        return Ok{};
    }
    // One frame at `at` stretched to `frames`.
    Result<Ok, Error> hold(Track& track, const Time& source, const LoadedMedia& media, std::int32_t trackID,
                           const Time& at, std::int64_t frames)
    {
        // A still is made from a single source frame: it goes in at its own length of T(1), and
        // that one frame is then scaled to the length wanted. A hold of 30 frames inserts one and
        // stretches it thirtyfold; a hold of 1 needs no scaling.
        if (auto inserted = insert(track, {source, T(1)}, media, trackID, at); !inserted)
            return inserted;
        if (frames != 1)
            (void)track.scaleTimeRange({at, T(1)}, T(frames));
        return Ok{};
    }
    Result<Ok, Error> sound(const CompositionBuilder::Sound& sound)
    {
        if (auto inserted = CompositionBuilder::insertSound(sound, pool_); !inserted)
            return fail(Error{Error::Kind::insertionFailed, describe(inserted.error())});
        return Ok{};
    }
    // Null means that no isolated copy is at hand; the sound is still handed on, with the original
    // media beside it.
    LoadedMediaRef isolatedOf(const UUID& id) const
    {
        const LoadedMediaRef* found = sources_.isolated.find(id);
        return found ? *found : nullptr;
    }

    Result<Ok, Error> layClip(const ClipPlacement& p);
    Result<Ok, Error> layMattes();
    Result<Ok, Error> layClones();
    void stepTransitions();
    Result<Ok, Error> layAudioClips();
    Result<Ok, Error> layOverlays();
    Result<Ok, Error> layFiller();

    const Project& project_;
    const MediaSources& sources_;
    std::int32_t fps_;
    std::shared_ptr<av::MutableComposition> composition_;
    CompositionBuilder::AudioTrackPool pool_;
    std::vector<ClipPlacement> placements_;
    // The movie's length in frames, at least 1 even for an empty project.
    std::int64_t end_ = 1;

    // One overlay track with its companion, which carries the same picture one frame later.
    // `busyUntil` is the first frame at which another overlay may start. The pointers are borrowed
    // from the composition.
    struct OverlayLane {
        Track* track;
        Track* previous;
        std::int64_t busyUntil;
    };
    std::vector<OverlayLane> overlayLanes_;
    // For each clone lane, the frame at which its last moment ends and the next may begin.
    std::vector<std::int64_t> cloneLanes_;
    // From an overlay's id to its main track. An overlay that was passed over has no entry.
    std::unordered_map<UUID, std::int32_t> overlayTracks_;
    // Keyed by the clip's index in the project: the timeline frames for which a matte was really
    // laid.
    std::unordered_map<std::size_t, std::vector<FrameRange>> matteFramesByClip_;
    std::vector<CompositionBuilder::CloneEntry> cloneEntries_;
};

// Null covers three cases alike: no entry, an empty entry, and media without a video track. The
// pointer is borrowed from the table, which must stay unchanged while it is in use.
const LoadedMedia* videoOf(const MediaTable& table, const UUID& id)
{
    const LoadedMediaRef* found = table.find(id);
    return found && *found && (*found)->videoTrack ? found->get() : nullptr;
}

// Lays one clip's picture twice and its sound once. The picture is made of up to three parts in a
// row: the first frame held, the moving part, and the last frame held. Clips that aren't video, or
// whose media isn't loaded, leave their place empty and count as success.
Result<Ok, Error> Build::layClip(const ClipPlacement& p)
{
    const std::size_t i = p.index;
    const Clip& clip = project_.clips[i];
    const auto item = project_.mediaItem(clip.mediaID);
    const LoadedMedia* loaded = videoOf(sources_.media, clip.mediaID);
    if (!item || item->kind != MediaKind::video || !loaded)
        return Ok{};
    // Clips alternate between two tracks by the parity of their index, so that neighbours
    // overlapping in a transition don't share one. The second pair runs one frame late, so that at
    // frame f it shows what the main track showed at f - 1. Clip 3 starting at 100 goes on
    // mainTracks[1] at 100 and previousTracks[1] at 101.
    const std::pair<Track*, std::int64_t> pairs[2] = {
        {composition_->track(CompositionBuilder::mainTracks[i % 2]), 0},
        {composition_->track(CompositionBuilder::previousTracks[i % 2]), 1}};

    if (clip.isFreezeFrame()) {
        const TimeRange vr = loaded->videoTimeRange;
        // The start of the file's last whole frame. The max keeps it inside the file when the
        // video is shorter than one project frame.
        const Time last = Time::max(vr.start, vr.end() - T(1));
        // Clamped, since the project may name a frame beyond what the file holds. A freeze frame
        // returns after this without laying sound.
        const Time frozen = Time::min(vr.start + T(project_.sourceFrame(clip, 0)), last);
        for (auto [track, offset] : pairs)
            if (auto held = hold(*track, frozen, *loaded, loaded->videoTrack->trackID, T(p.start + offset), clip.duration);
                !held)
                return held;
        return Ok{};
    }

    ClipSegments s = project_.segments(clip);
    bool hasSound = !clip.isAudioDetached();
    const LoadedMedia* used = loaded;
    if (clip.isReversed()) {
        if (const LoadedMedia* copy = videoOf(sources_.reversed, clip.mediaID)) {
            // The copy's picture is laid without sound, and the time range and track below are the
            // copy's, not the original's.
            used = copy;
            hasSound = false;
        } else {
            // Forward, with its sound, until the reversed copy is made.
            Clip forward = clip;
            forward.reversed.reset();
            s = project_.segments(forward);
        }
    }
    const TimeRange vr = used->videoTimeRange;
    const std::int32_t trackID = used->videoTrack->trackID;
    // The wanted source range is cut to what the file holds, and may come out empty; then the
    // whole normal part is held as a still.
    const TimeRange src = TimeRange{vr.start + T(s.normalSourceStart), T(s.normalSourceDuration)}.intersection(vr);
    const bool plays = s.normal > 0 && src.isValid() && !src.isEmpty();
    // The cut range at the clip's speed. If 60 frames are to show 120 source frames and the file
    // holds 90 of them, this is 90 × 60 / 120 = 45 frames. The max avoids a zero divisor.
    const Time played = plays ? src.duration.multipliedByRatio(s.normal, std::max<std::int64_t>(s.normalSourceDuration, 1))
                              : Time::zero();
    // The frames of the normal part that the file holds. Where the media's
    // record promises more than its file has (the file was replaced by a
    // shorter one, and the record is yet to follow it), the rest holds the
    // file's last frame as a freeze tail does: never a frame without a
    // picture.
    const std::int64_t playedFrames =
        plays ? std::min(s.normal, played.convertScale(fps_, TimeRounding::towardPositiveInfinity).value()) : 0;
    // Frames the file can't fill join the freeze tail, so the parts still add up to the clip's
    // planned length. With 45 of 60 frames played, the tail grows by 15.
    const std::int64_t tail = s.freezeTail + (s.normal - playedFrames);
    for (auto [track, offset] : pairs) {
        std::int64_t pos = p.start + offset;
        if (s.freezeHead > 0) {
            if (auto held = hold(*track, vr.start, *used, trackID, T(pos), s.freezeHead); !held)
                return held;
            pos += s.freezeHead;
        }
        if (plays) {
            if (auto inserted = insert(*track, src, *used, trackID, T(pos)); !inserted)
                return inserted;
            // The range goes in at the file's own pace and is then scaled to `played`, not to
            // s.normal: a file that ends early keeps the clip's speed instead of being slowed to
            // fill the gap.
            if (s.normal != s.normalSourceDuration)
                (void)track->scaleTimeRange({T(pos), src.duration}, played);
        }
        // `pos` moves by whole frames, rounded up, so the tail starts on a frame boundary even
        // where the scaled part ends within a frame.
        pos += playedFrames;
        if (tail > 0) {
            const Time last = Time::max(vr.start, vr.end() - T(1));
            if (auto held = hold(*track, last, *used, trackID, T(pos), tail); !held)
                return held;
        }
    }

    const std::int64_t tOut = p.transitionOut;
    // The clip stands still during its outgoing transition. With end 200 and 20 transition frames,
    // h is 180: frames 181 to 199 are removed, then frame 180 is stretched over 180 to 199. The
    // removal must come first, and the track keeps its length. A transition of one frame is a
    // still already.
    if (tOut > 0 && clip.transitionOut && clip.transitionOut->kind.holdsOutgoingPicture() && tOut != 1) {
        const std::int64_t h = p.end - tOut;
        for (auto [track, offset] : pairs) {
            (void)track->removeTimeRange({T(h + offset) + T(1), T(tOut - 1)});
            (void)track->scaleTimeRange({T(h + offset), T(1)}, T(tOut));
        }
    }

    // Sound belongs to the moving part alone; held frames at the head and tail are silent.
    if (s.normal >= 1 && hasSound && used->audioTrack) {
        CompositionBuilder::Sound sound;
        sound.media = sources_.media.at(clip.mediaID); // a clip played from its reversed copy has no sound
        sound.isolated = isolatedOf(item->id);
        sound.isolation = clip.isolation;
        sound.sourceRange = src;
        sound.at = T(p.start + s.freezeHead);
        // The same ratio as the picture's, taken from the planned lengths and not the cut ones, so
        // sound and picture keep one speed when the file is short.
        sound.scale = {std::int32_t(s.normal), std::int32_t(s.normalSourceDuration > 1 ? s.normalSourceDuration : 1)};
        sound.envelope = VolumeEnvelope(p.start, p.end, clip.muted ? 0 : clip.volume);
        // The transition fades run from the clip's outer ends, while the clip's own fades below
        // are measured from the ends of the moving part, where its sound starts and stops.
        sound.envelope.fadeIn(p.start, p.transitionIn);
        sound.envelope.fadeOut(p.end, p.transitionOut);
        sound.envelope.fadeIn(p.start + s.freezeHead, clip.audioFadeIn.value_or(0));
        sound.envelope.fadeOut(p.start + s.freezeHead + s.normal, clip.audioFadeOut.value_or(0));
        if (auto inserted = this->sound(sound); !inserted)
            return inserted;
    }
    return Ok{};
}

// Lays the person mattes beside the clips they belong to, on two tracks alternating by clip index
// as the main tracks do. A span that the matte doesn't wholly cover is skipped, and no entry is
// recorded for it.
Result<Ok, Error> Build::layMattes()
{
    bool added = false;
    for (const auto& span : CompositionBuilder::matteSpans(project_, sources_.media)) {
        const PersonMatte* matte = sources_.mattes.find(span.mediaID);
        if (!matte || !matte->sourceRange.contains(span.source) || !matte->media || !matte->media->videoTrack)
            continue;
        // The matte tracks are made when the first usable matte turns up, so a movie without
        // mattes carries none, and addTrack isn't asked for the same identifier twice.
        if (!added) {
            addTrack(CompositionBuilder::matteTracks[0]);
            addTrack(CompositionBuilder::matteTracks[1]);
            added = true;
        }
        Track& track = *composition_->track(CompositionBuilder::matteTracks[span.index % 2]);
        // The start of the matte file stands for sourceRange.start in the original. If the matte
        // covers the source from 2 s on and the span begins at 5 s, reading starts 3 s into the
        // matte.
        const Time at = matte->media->videoTimeRange.start + span.source.start - matte->sourceRange.start;
        if (auto inserted = insert(track, {at, span.source.duration}, *matte->media, matte->media->videoTrack->trackID,
                                   T(span.timeline.lower));
            !inserted)
            return inserted;
        // The matte has to follow the clip's speed: a span of 120 source frames shown over 60
        // timeline frames is squeezed to 60.
        if (span.source.duration != T(span.timeline.count()))
            (void)track.scaleTimeRange({T(span.timeline.lower), span.source.duration}, T(span.timeline.count()));
        matteFramesByClip_[span.index].push_back(span.timeline);
    }
    return Ok{};
}

// Each clone is one source frame held for the whole moment, with the matching matte frame held on
// a paired track. Moments that overlap in time go to different lanes, the first free one being
// taken.
Result<Ok, Error> Build::layClones()
{
    for (const auto& m : CompositionBuilder::cloneMoments(project_, sources_)) {
        // An end is exclusive, so a lane busy until frame 40 can take a moment that starts at 40.
        auto lane = std::find_if(cloneLanes_.begin(), cloneLanes_.end(), [&](std::int64_t busy) { return busy <= m.frames.lower; });
        if (lane == cloneLanes_.end()) {
            // With all lanes taken, the moment is left out and the build goes on.
            if (std::int32_t(cloneLanes_.size()) >= CompositionBuilder::maximumLanes)
                continue;
            cloneLanes_.push_back(0);
            addTrack(CompositionBuilder::cloneTrackBase + std::int32_t(cloneLanes_.size() - 1));
            addTrack(CompositionBuilder::cloneMatteTrackBase + std::int32_t(cloneLanes_.size() - 1));
            // The push_back may have moved the vector's storage, so the iterator is taken anew.
            lane = cloneLanes_.end() - 1;
        }
        const auto index = std::int32_t(lane - cloneLanes_.begin());
        Track* copyTrack = composition_->track(CompositionBuilder::cloneTrackBase + index);
        Track* matteTrack = composition_->track(CompositionBuilder::cloneMatteTrackBase + index);
        const LoadedMedia* loaded = videoOf(sources_.media, m.mediaID);
        const PersonMatte* matte = sources_.mattes.find(m.mediaID);
        if (!copyTrack || !matteTrack || !loaded || !matte || !matte->media || !matte->media->videoTrack)
            continue;
        if (auto held = hold(*copyTrack, m.source, *loaded, loaded->videoTrack->trackID, T(m.frames.lower), m.frames.count());
            !held)
            return held;
        // The same mapping as for the clip mattes, so that the matte frame matches the very
        // picture frame being held.
        const Time matteTime = matte->media->videoTimeRange.start + m.source - matte->sourceRange.start;
        if (auto held = hold(*matteTrack, matteTime, *matte->media, matte->media->videoTrack->trackID, T(m.frames.lower),
                             m.frames.count());
            !held)
            return held;
        *lane = m.frames.upper;
        // Recorded after both holds have succeeded, so the render instructions don't name a clone
        // whose picture or matte is missing.
        cloneEntries_.push_back({m.frames, m.effect,
                                 RenderClone{copyTrack->trackID(), matteTrack->trackID(),
                                             {m.frames.lower, m.frames.upper}, m.fade}});
    }
    return Ok{};
}

// Makes both pictures of a stepped transition move in jumps of n frames. It edits what is already
// on the tracks, including the following clip's, so all clips must have been laid before.
void Build::stepTransitions()
{
    for (const ClipPlacement& p : placements_) {
        const Clip& clip = project_.clips[p.index];
        const std::int64_t tOut = p.transitionOut;
        const std::int64_t n = clip.transitionOut ? clip.transitionOut->kind.silentFilmStep(fps_) : 1;
        if (tOut <= 0 || n <= 1)
            continue;
        // The transition covers the end of this clip and the beginning of the next, so both are
        // stepped over the same frames, p.end - tOut up to p.end.
        for (std::size_t i : {p.index, p.index + 1}) {
            if (i >= project_.clips.size())
                continue;
            const auto item = project_.mediaItem(project_.clips[i].mediaID);
            if (!item || item->kind != MediaKind::video || !videoOf(sources_.media, item->id))
                continue;
            // The late copies are stepped one frame later as well, which keeps them exactly one
            // frame behind the main tracks.
            for (std::int64_t offset : {0, 1}) {
                Track* track = composition_->track(offset == 0 ? CompositionBuilder::mainTracks[i % 2]
                                                               : CompositionBuilder::previousTracks[i % 2]);
                // In one pass: step by step, each step's edits would cost
                // the whole track, and a transition may be hours long.
                (void)track->holdInSteps(T(p.end - tOut + offset), T(1), tOut, n);
            }
        }
    }
}

// Lays the free-standing audio clips, ducked around the spans where the project's own sound is
// found. A clip whose media isn't loaded or has no audio track is skipped.
Result<Ok, Error> Build::layAudioClips()
{
    const auto spans = CompositionBuilder::soundSpans(sources_.waveforms, project_);
    // A quarter of a second ahead of such a span and half a second after it, counted in frames.
    const std::int64_t before = project_.frames(0.25), after = project_.frames(0.5);
    for (const AudioClip& a : project_.audioClips) {
        const LoadedMediaRef* found = sources_.media.find(a.mediaID);
        if (!found || !*found || !(*found)->audioTrack)
            continue;
        const LoadedMedia& m = **found;
        const std::int64_t sd = a.sourceDuration();
        CompositionBuilder::Sound sound;
        sound.media = *found;
        sound.isolated = isolatedOf(a.mediaID);
        sound.isolation = a.isolation;
        sound.sourceRange =
            TimeRange{m.audioTimeRange.start + T(a.sourceStart), T(sd)}.intersection(m.audioTimeRange);
        sound.at = T(a.start);
        // Timeline frames over source frames, from the planned lengths, so a range cut short by
        // the file keeps its speed. The divisor is at least 1.
        sound.scale = {std::int32_t(a.duration), std::int32_t(sd > 1 ? sd : 1)};
        sound.envelope = VolumeEnvelope(a.start, a.start + a.duration, a.muted ? 0 : a.volume);
        sound.envelope.fadeIn(a.start, a.fadeIn);
        sound.envelope.fadeOut(a.start + a.duration, a.fadeOut);
        sound.envelope.duck(spans, before, after, a.duckLevel());
        if (auto inserted = this->sound(sound); !inserted)
            return inserted;
    }
    return Ok{};
}

// Lays each overlay in the first lane free at its start, opening a new lane when none is. Overlays
// play at their own speed: `duration` serves as both source and timeline length, so no scaling
// follows.
Result<Ok, Error> Build::layOverlays()
{
    for (const OverlayClip& o : project_.overlays) {
        const auto item = project_.mediaItem(o.mediaID);
        const LoadedMedia* loaded = videoOf(sources_.media, o.mediaID);
        if (!item || item->kind != MediaKind::video || !loaded)
            continue;
        const TimeRange vr = loaded->videoTimeRange;
        const TimeRange src = TimeRange{vr.start + T(o.sourceStart), T(o.duration)}.intersection(vr);
        if (!src.isValid() || src.isEmpty())
            continue;
        auto lane = std::find_if(overlayLanes_.begin(), overlayLanes_.end(),
                                 [&](const OverlayLane& l) { return l.busyUntil <= o.start; });
        if (lane == overlayLanes_.end()) {
            // Beyond the last lane an overlay is dropped, together with its sound.
            if (std::int32_t(overlayLanes_.size()) >= CompositionBuilder::maximumLanes)
                continue;
            const auto index = std::int32_t(overlayLanes_.size());
            Track& track = addTrack(CompositionBuilder::overlayTrackBase + index);
            Track& previous = addTrack(CompositionBuilder::overlayPreviousTrackBase + index);
            overlayLanes_.push_back({&track, &previous, 0});
            lane = overlayLanes_.end() - 1;
        }
        // The extra frame is for the late copy. An overlay from 10 lasting 20 frames fills 10 to
        // 29, its copy 11 to 30, so the lane is free again at 31.
        lane->busyUntil = o.start + o.duration + 1;
        for (auto [track, offset] : {std::pair{lane->track, 0}, std::pair{lane->previous, 1}})
            if (auto inserted = insert(*track, src, *loaded, loaded->videoTrack->trackID, T(o.start + offset)); !inserted)
                return inserted;
        overlayTracks_[o.id] = lane->track->trackID();
        if (loaded->audioTrack) {
            CompositionBuilder::Sound sound;
            sound.media = sources_.media.at(o.mediaID);
            sound.isolated = isolatedOf(o.mediaID);
            sound.isolation = o.isolation;
            sound.sourceRange = src;
            sound.at = T(o.start);
            sound.envelope = VolumeEnvelope(o.start, o.start + o.duration, o.muted ? 0 : o.volume);
            sound.envelope.fadeIn(o.start, o.fadeIn);
            sound.envelope.fadeOut(o.start + o.duration, o.fadeOut);
            if (auto inserted = this->sound(sound); !inserted)
                return inserted;
        }
    }
    return Ok{};
}

// Lays one blank frame stretched from the start to the movie's end, so that frames with no clip
// are covered by a track too.
Result<Ok, Error> Build::layFiller()
{
    Track& track = addTrack(CompositionBuilder::fillerTrack);
    auto filler = FillerVideo::track();
    if (!filler)
        return fail(Error{Error::Kind::fillerFailed, filler.error().message()});
    const av::AssetTrack* source = filler->asset->track(filler->trackID);
    // Below 3 frames a second one frame outlasts the filler's ten.
    const TimeRange first = TimeRange{Time::zero(), T(1)}.intersection(source->timeRange);
    CompositionBuilder::padTrack(track, Time::zero());
    if (auto inserted = track.insertTimeRange(first, filler->asset, filler->trackID, Time::zero()); !inserted)
        return fail(Error{Error::Kind::fillerFailed, describe(inserted.error())});
    // Compared with the cut duration and not T(1), because the filler may have been too short to
    // give a full frame.
    if (first.duration != T(end_))
        (void)track.scaleTimeRange({Time::zero(), first.duration}, T(end_));
    return Ok{};
}

Result<BuiltComposition, Error> Build::run()
{
    // These exist even in a project without clips: layClip looks them up by identifier and uses
    // the result without a null check.
    for (std::int32_t id : {CompositionBuilder::mainTracks[0], CompositionBuilder::mainTracks[1],
                            CompositionBuilder::previousTracks[0], CompositionBuilder::previousTracks[1]})
        addTrack(id);
    placements_ = project_.clipPlacements();
    end_ = std::max<std::int64_t>(project_.totalFrames(), 1);

    for (const ClipPlacement& p : placements_)
        if (auto laid = layClip(p); !laid)
            return fail(laid.error());
    if (auto laid = layMattes(); !laid)
        return fail(laid.error());
    if (auto laid = layClones(); !laid)
        return fail(laid.error());
    stepTransitions();
    if (auto laid = layAudioClips(); !laid)
        return fail(laid.error());
    if (auto laid = layOverlays(); !laid)
        return fail(laid.error());

    // The late copies run one frame beyond their originals, so one that reaches the last frame
    // overshoots the movie. They are gathered here, overlay lanes included, to be cut at end_.
    std::vector<Track*> previous{composition_->track(CompositionBuilder::previousTracks[0]),
                                 composition_->track(CompositionBuilder::previousTracks[1])};
    for (const OverlayLane& lane : overlayLanes_)
        previous.push_back(lane.previous);
    CompositionBuilder::trimTracks(T(end_), previous);
    CompositionBuilder::trimTracks(T(end_), pool_.tracks);
    if (auto laid = layFiller(); !laid)
        return fail(laid.error());

    auto heard = CompositionBuilder::heardByEffect(CompositionBuilder::heardRequests(project_, sources_.media), sources_);
    auto hands = CompositionBuilder::handPaths(project_, sources_.media, sources_.hands);
    // One immutable scene is shared by the render instructions instead of being copied into them.
    auto scene = std::make_shared<const RenderScene>(project_.frameRate, Size{double(project_.width), double(project_.height)},
                                                     project_.backgroundColor, project_.layerStack(), std::move(heard),
                                                     std::move(hands));

    auto video = std::make_shared<av::MutableVideoComposition>();
    VideoCompositor::useCompositor(*video, project_.isHDR() ? VideoCompositor::Mode::hdr : VideoCompositor::Mode::sdr);
    video->renderWidth = int(project_.width);
    video->renderHeight = int(project_.height);
    video->frameDuration = T(1);
    const auto scripts = CompositionBuilder::scriptsByClip(CompositionBuilder::scriptRequests(project_, sources_.media), sources_);
    // Made after the laying, since the instructions refer to tracks by the identifiers and frame
    // ranges it recorded. Mattes, clones and overlays that were skipped are absent from these
    // tables.
    auto instructions = CompositionBuilder::instructions(project_, placements_, sources_.media, end_, scene, overlayTracks_,
                                                         matteFramesByClip_, cloneEntries_, scripts);
    video->instructions.assign(instructions.begin(), instructions.end());

    BuiltComposition built;
    built.audioMix.inputParameters = pool_.parameters;
    for (Track* track : pool_.tracks)
        built.audioTracks.push_back(track->trackID());
    built.composition = composition_;
    built.videoComposition = video;
    built.duration = T(end_);
    return built;
}

// A derived file that is gone (a cache cleaner removed it while the project
// was open) would draw black or play nothing where it is laid: the sources
// lose it, so that the build lays what it lays before such a file is made.
// Returns the files lost. One look per file and build: a file that is there
// but damaged is found by the reader that opens it.
std::vector<std::string> dropMissingDerivedFiles(MediaSources& sources)
{
    std::vector<std::string> missing;
    const auto gone = [&](const LoadedMediaRef& media) {
        if (!media || !media->asset)
            return false;
        // The overload with an error code doesn't throw, so a look that fails won't end the build.
        std::error_code status;
        if (std::filesystem::exists(media->asset->path(), status))
            return false;
        missing.push_back(media->asset->path());
        return true;
    };
    const auto dropFrom = [&](auto& table, auto fileOf) {
        // The ids are collected first and erased afterwards, because erasing inside the loop would
        // invalidate its iterator.
        std::vector<UUID> lost;
        for (const auto& [id, value] : table)
            if (gone(fileOf(value)))
                lost.push_back(id);
        for (const UUID& id : lost)
            table.erase(id);
    };
    const auto itself = [](const LoadedMediaRef& media) { return media; };
    dropFrom(sources.reversed, itself);
    dropFrom(sources.isolated, itself);
    // The whole matte entry goes, not just its media, so the matte and clone steps find nothing
    // for that id.
    dropFrom(sources.mattes, [](const PersonMatte& matte) { return matte.media; });
    return missing;
}

} // namespace

Result<BuiltComposition, CompositionBuildError> CompositionBuilder::build(const Project& project,
                                                                          const MediaSources& sources)
{
    // Checked before a Build is made, whose constructor narrows the rate to 32 bits and uses it as
    // the time scale of everything laid.
    if (project.frameRate < 1 || project.frameRate > maximumFrameRate)
        return fail(Error{Error::Kind::frameRateOutOfRange, {}});
    if (project.width < 1 || project.height < 1 || project.width > maximumSide || project.height > maximumSide)
        return fail(Error{Error::Kind::sizeOutOfRange, {}});
    // A copy, since entries are erased from it and the caller's sources are const. It has to live
    // until run() returns, because the Build refers to it.
    MediaSources present = sources;
    std::vector<std::string> missing = dropMissingDerivedFiles(present);
    auto built = Build(project, present).run();
    if (built)
        built->missingDerivedFiles = std::move(missing);
    return built;
}

// A build from the originals and reversed copies alone. The other tables stay empty, so isolated
// voices, mattes and clones are passed over.
Result<BuiltComposition, CompositionBuildError> CompositionBuilder::buildWithMedia(const Project& project,
                                                                                   const MediaTable& media,
                                                                                   const MediaTable& reversed)
{
    MediaSources sources;
    sources.media = media;
    sources.reversed = reversed;
    return build(project, sources);
}

} // namespace ravelmoss

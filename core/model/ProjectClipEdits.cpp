// The edits of the main row of clips.

#include "core/model/FrameMath.h"
#include "core/model/Project.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

namespace {

std::optional<std::size_t> clipAt(const CowList<Clip>& clips, std::int64_t index)
{
    if (index < 0 || static_cast<std::uint64_t>(index) >= clips.size())
        return std::nullopt;
    return static_cast<std::size_t>(index);
}

// Source aspect of a clip's media and frame aspect of the project, as the
// crop at a cutting point is computed with them.
std::pair<double, double> cropAspects(const Project& project, const MediaItem& media)
{
    const double sourceAspect = media.pixelHeight < 1 ? 16.0 / 9.0
                                                      : static_cast<double>(media.pixelWidth)
            / static_cast<double>(media.pixelHeight);
    const double frameAspect
        = static_cast<double>(project.width) / static_cast<double>(std::max<std::int64_t>(project.height, 1));
    return {sourceAspect, frameAspect};
}

// Once `frames` have been put in after the first `offset` frames of the clip
// `clipID`, what lay over the clip from there on goes `frames` later with the
// rest of it. Such items are connected to the clip's first part, by an offset
// past its end, and items follow their clip's start, which for the first
// part stays: left to that they would stay put, off the moment they lay over.
void carryPastCut(Project& project, const UUID& clipID, std::int64_t offset, std::int64_t frames)
{
    const auto pastCut = [&](const std::optional<ClipConnection>& connection) {
        return connection && connection->clipID == clipID && connection->offset >= offset;
    };
    bool soundMoved = false;
    for (std::size_t i = 0; i < project.audioClips.size(); ++i) {
        if (!pastCut(project.audioClips[i].connection))
            continue;
        AudioClip& sound = project.audioClips.editAt(i);
        sound.start = addFrames(sound.start, frames);
        soundMoved = true;
    }
    bool overlayMoved = false;
    for (std::size_t i = 0; i < project.overlays.size(); ++i) {
        if (!pastCut(project.overlays[i].connection))
            continue;
        OverlayClip& overlay = project.overlays.editAt(i);
        overlay.start = addFrames(overlay.start, frames);
        overlayMoved = true;
    }
    if (soundMoved)
        project.resolveAudioOverlaps();
    if (overlayMoved)
        project.resolveLayerOverlaps();
    if (soundMoved || overlayMoved) {
        project.reconnectItems();
        project.compactAudioRows();
    }
}

} // namespace

Clip Project::insertClip(const MediaItem& media, std::int64_t index, std::optional<std::int64_t> length)
{
    const std::int64_t frames = media.kind == MediaKind::video ? media.frameCount(frameRate)
                                                               : length.value_or(multiplyFrames(3, frameRate));
    Clip clip(UUID::random(), media.id, 0, std::max<std::int64_t>(frames, 1));
    clip.fit = FitMode::fill;
    const std::int64_t at = std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(clips.size()));
    clips.insert(static_cast<std::size_t>(at), clip);
    return clip;
}

void Project::moveClip(std::int64_t from, std::int64_t to)
{
    const auto source = clipAt(clips, from);
    if (!source)
        return;
    const UUID lastBefore = clips.back().id;
    std::vector<Clip>& list = clips.edit();
    Clip clip = std::move(list[*source]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(*source));
    const std::int64_t target = from < to ? to - 1 : to;
    const std::int64_t at = std::clamp<std::int64_t>(target, 0, static_cast<std::int64_t>(list.size()));
    list.insert(list.begin() + at, std::move(clip));
    // A transition on the last clip leads nowhere. Removing a clip clears it
    // on the clip that becomes last, and a move must do the same, or the
    // stale transition would come back into force at the next insertion.
    if (list.back().id != lastBefore)
        list.back().transitionOut.reset();
}

void Project::trimClipStart(std::int64_t index, std::int64_t delta)
{
    const auto i = clipAt(clips, index);
    if (!i)
        return;
    Clip& clip = clips.editAt(*i);
    const std::int64_t d = std::min(subtractFrames(clip.duration, 1), delta);
    clip.sourceStart = addFrames(clip.sourceStart, clip.sourceStartShift(d));
    clip.duration = subtractFrames(clip.duration, d);
}

void Project::trimClipEnd(std::int64_t index, std::int64_t delta)
{
    const auto i = clipAt(clips, index);
    if (!i)
        return;
    setClipDuration(index, std::max<std::int64_t>(addFrames(clips[*i].duration, delta), 1));
}

void Project::setClipDuration(std::int64_t index, std::int64_t duration)
{
    const auto i = clipAt(clips, index);
    if (!i)
        return;
    Clip& clip = clips.editAt(*i);
    const std::int64_t sourceEnd = clip.sourceEnd();
    clip.duration = duration;
    if (clip.isReversed())
        clip.sourceStart = subtractFrames(sourceEnd, clip.sourceDuration());
}

bool Project::splitClip(std::int64_t frame)
{
    // A cut inside a transition leaves a piece shorter than the transition,
    // which the placement then shortens to that piece: every later clip,
    // and all that follows them, would start later. A cut on either edge of
    // the overlap keeps every frame where it was.
    if (cutsTransition(frame))
        return false;
    const auto placements = clipPlacements();
    auto found = std::find_if(placements.rbegin(), placements.rend(),
                              [&](const ClipPlacement& p) { return p.start < frame && frame < p.end; });
    if (found == placements.rend())
        return false;
    const std::int64_t offset = subtractFrames(frame, found->start);
    const std::size_t i = found->index;
    const Clip clip = clips[i];

    Clip first = clip;
    first.duration = offset;
    first.transitionOut.reset();
    if (clip.isReversed())
        first.sourceStart = subtractFrames(clip.sourceEnd(), first.sourceDuration());

    Clip second = clip;
    second.id = UUID::random();
    second.sourceStart = addFrames(clip.sourceStart, first.sourceStartShift(offset));
    second.duration = subtractFrames(clip.duration, offset);
    if (clip.cropMove) {
        if (const auto media = mediaItem(clip.mediaID)) {
            const auto [sourceAspect, frameAspect] = cropAspects(*this, *media);
            second.crop = clip.cropAt(offset, sourceAspect, frameAspect);
            CropMove& move = *second.cropMove;
            const std::int64_t start = subtractFrames(move.start, offset);
            if (start < 0) {
                move.duration = std::max<std::int64_t>(addFrames(move.duration, start), 0);
                move.start = 0;
            } else {
                move.start = start;
            }
        }
    }

    std::vector<Clip>& list = clips.edit();
    list[i] = std::move(first);
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(second));
    return true;
}

void Project::removeClip(const UUID& id)
{
    const auto i = clipIndex(id);
    if (!i)
        return;
    const bool wasLast = *i + 1 == clips.size();
    clips.remove(*i);
    if (wasLast && !clips.isEmpty() && clips.back().transitionOut)
        clips.editAt(clips.size() - 1).transitionOut.reset();
}

void Project::setTransition(std::optional<Transition> transition, std::int64_t index)
{
    const auto i = clipAt(clips, index);
    if (!i)
        return;
    clips.editAt(*i).transitionOut = std::move(transition);
}

void Project::moveJunction(std::int64_t index, TransitionEdge edge, std::int64_t wanted)
{
    if (index < 0 || static_cast<std::uint64_t>(index) + 1 >= clips.size())
        return;
    const auto i = static_cast<std::size_t>(index);
    if (!clips[i].transitionOut)
        return;
    const auto placements = clipPlacements();
    const std::int64_t now = placements[i].transitionOut;
    std::int64_t length;
    if (edge == TransitionEdge::end) {
        const std::int64_t limit = subtractFrames(clips[i + 1].duration, placements[i + 1].transitionOut);
        length = std::max<std::int64_t>(std::min(limit, wanted), 1);
        setClipDuration(index, addFrames(clips[i].duration, length - now));
    } else {
        const std::int64_t limit = subtractFrames(clips[i].duration, placements[i].transitionIn);
        length = std::max<std::int64_t>(std::min(limit, wanted), 1);
        const std::int64_t delta = length - now;
        Clip& next = clips.editAt(i + 1);
        next.sourceStart = subtractFrames(next.sourceStart, next.sourceStartShift(delta));
        next.duration = addFrames(next.duration, delta);
    }
    clips.editAt(i).transitionOut->duration = length;
}

void Project::setSpeed(std::int64_t index, double speed)
{
    const auto i = clipAt(clips, index);
    if (!i || clips[*i].isFreezeFrame())
        return;
    Clip& clip = clips.editAt(*i);
    const std::int64_t sourceDuration = clip.sourceDuration();
    const std::int64_t sourceEnd = clip.sourceEnd();
    if (std::abs(speed - 1) < 1e-9)
        clip.speed.reset();
    else
        clip.speed = speed;
    clip.duration = std::max<std::int64_t>(roundedFrames(static_cast<double>(sourceDuration) / clip.playbackSpeed()), 1);
    if (clip.isReversed())
        clip.sourceStart = subtractFrames(sourceEnd, clip.sourceDuration());
}

void Project::setReversed(std::int64_t index, bool reversed)
{
    const auto i = clipAt(clips, index);
    if (!i || clips[*i].isFreezeFrame())
        return;
    Clip& clip = clips.editAt(*i);
    if (reversed)
        clip.reversed = true;
    else
        clip.reversed.reset();
}

std::optional<UUID> Project::addFreezeFrame(std::int64_t frame, std::int64_t length)
{
    // Where a transition shows, the picture blends two clips: neither one's
    // frame is the one seen, and a held clip put there would take the
    // transition from the clip it was going into, changing its length and
    // moving what follows by other than the held frames.
    if (transitionIndexAtFrame(frame))
        return std::nullopt;
    const auto placements = clipPlacements();
    auto found = std::find_if(placements.rbegin(), placements.rend(),
                              [&](const ClipPlacement& p) { return p.start <= frame && frame < p.end; });
    if (found == placements.rend())
        return std::nullopt;
    const Clip& clip = clips[found->index];
    const std::optional<MediaItem> media = mediaItem(clip.mediaID);
    if (!media || media->kind != MediaKind::video)
        return std::nullopt;
    const std::int64_t offset = subtractFrames(frame, found->start);
    const auto [sourceAspect, frameAspect] = cropAspects(*this, *media);

    Clip held(UUID::random(), clip.mediaID, sourceFrame(clip, offset), std::max<std::int64_t>(length, 1));
    held.muted = true;
    held.fit = clip.fit;
    held.crop = clip.cropAt(offset, sourceAspect, frameAspect);
    held.freezeFrame = true;

    const std::size_t index = found->index;
    if (offset >= 1) {
        const UUID cutID = clip.id;
        splitClip(frame);
        clips.insert(index + 1, held);
        carryPastCut(*this, cutID, offset, held.duration);
    } else {
        clips.insert(index, held);
    }
    return held.id;
}

std::pair<std::int64_t, std::int64_t> Project::freezeFrameCounts(std::int64_t index) const
{
    const auto i = clipAt(clips, index);
    if (!i || clips[*i].isFreezeFrame())
        return {0, 0};
    const ClipSegments s = segments(clips[*i]);
    if (s.normal < 1)
        return {0, 0};
    return {s.freezeHead, s.freezeTail};
}

void Project::trimFreezeFrames(std::int64_t index)
{
    const auto [head, tail] = freezeFrameCounts(index);
    trimClipStart(index, head);
    trimClipEnd(index, -tail);
}

} // namespace ravelmoss

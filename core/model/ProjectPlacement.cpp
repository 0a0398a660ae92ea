// Where the clips of the main row lie, and the queries built on it.

#include "core/model/FrameMath.h"
#include "core/model/Project.h"

#include <algorithm>

namespace ravelmoss {

// Lays the clips end to end, pulling each one back by the transition before it. Clips of 100 and
// 80 frames with a transition of 20 lie at 0–100 and 80–160.
std::vector<ClipPlacement> Project::clipPlacements() const
{
    std::vector<ClipPlacement> placements;
    placements.reserve(clips.size());
    std::int64_t cursor = 0;
    std::int64_t incoming = 0;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const Clip& clip = clips[i];
        std::int64_t out = 0;
        // A transition longer than its clips allow is shortened here; the
        // earlier transition may use the whole of the next clip.
        if (i + 1 < clips.size() && clip.transitionOut) {
            // Frames already used by the incoming transition are not available to the outgoing
            // one. A clip of 30 frames with 20 incoming leaves 10, even if its own transition asks
            // for 25.
            const std::int64_t room = std::min(subtractFrames(clip.duration, incoming), clip.transitionOut->duration);
            out = std::max<std::int64_t>(0, std::min(clips[i + 1].duration, room));
        }
        placements.push_back({i, clip.id, cursor, addFrames(cursor, clip.duration), incoming, out});
        cursor = addFrames(cursor, subtractFrames(clip.duration, out));
        incoming = out;
    }
    return placements;
}

// The last clip also ends last, because a transition is never longer than the clip that follows
// it.
std::int64_t Project::clipsEnd() const
{
    const auto placements = clipPlacements();
    return placements.empty() ? 0 : placements.back().end;
}

ClipSegments Project::segments(const Clip& clip) const
{
    const std::optional<MediaItem> item = mediaItem(clip.mediaID);
    if (!item || item->kind != MediaKind::video)
        return {0, clip.duration, 0, 0, clip.duration};
    const std::int64_t n = item->frameCount(frameRate);
    return clip.isReversed() ? clip.reversedView(n).segments(n) : clip.segments(n);
}

// A reversed clip is worked out on its reversed view and the result mirrored back: with 100 source
// frames, view frame 0 is source frame 99. Freeze frames skip the mirroring, and media that is
// missing or not video yields 0.
std::int64_t Project::sourceFrame(const Clip& clip, std::int64_t offset) const
{
    const std::optional<MediaItem> item = mediaItem(clip.mediaID);
    if (!item || item->kind != MediaKind::video)
        return 0;
    const std::int64_t n = item->frameCount(frameRate);
    if (!clip.isReversed() || clip.isFreezeFrame())
        return std::clamp<std::int64_t>(clip.sourceFrame(offset), 0, n - 1);
    const std::int64_t f = std::clamp<std::int64_t>(clip.reversedView(n).sourceFrame(offset), 0, n - 1);
    return (n - 1) - f;
}

std::optional<std::size_t> Project::clipIndexAtFrame(std::int64_t frame) const
{
    const auto placements = clipPlacements();
    // Two clips cover a frame inside a transition; searching from the back picks the later one.
    // With clips at 0–100 and 80–160, frame 85 gives index 1.
    for (auto p = placements.rbegin(); p != placements.rend(); ++p)
        if (p->start <= frame && frame < p->end)
            return p->index;
    return std::nullopt;
}

// A transition belongs to its earlier clip and fills that clip's last frames: an end of 100 and a
// length of 20 cover frames 80 to 99.
std::optional<std::size_t> Project::transitionIndexAtFrame(std::int64_t frame) const
{
    for (const ClipPlacement& p : clipPlacements())
        if (p.transitionOut > 0 && subtractFrames(p.end, p.transitionOut) <= frame && frame < p.end)
            return p.index;
    return std::nullopt;
}

bool Project::cutsTransition(std::int64_t frame) const
{
    // The first frame of a transition is excluded here, unlike in transitionIndexAtFrame, since a
    // cut there falls on its edge. For a transition over 80–100, only 81 to 99 count.
    for (const ClipPlacement& p : clipPlacements())
        if (p.transitionOut > 0 && subtractFrames(p.end, p.transitionOut) < frame && frame < p.end)
            return true;
    return false;
}

std::size_t Project::insertionIndex(std::int64_t frame) const
{
    for (const ClipPlacement& p : clipPlacements()) {
        // Summed in 128 bits: two frame numbers may not fit 64.
        const __int128 middle = (static_cast<__int128>(p.start) + p.end) / 2;
        // A frame exactly on a clip's middle goes after that clip: for a clip at 0–100, frame 49
        // gives its own index and frame 50 moves on to the next.
        if (middle > frame)
            return p.index;
    }
    return clips.size();
}

std::optional<std::size_t> Project::nearestJunction(std::int64_t frame, std::int64_t tolerance) const
{
    const auto placements = clipPlacements();
    if (placements.size() < 2)
        return std::nullopt;
    std::optional<std::size_t> best;
    std::int64_t bestDistance = 0;
    for (std::size_t i = 0; i + 1 < placements.size(); ++i) {
        // A junction lies in the middle of its transition, so an end of 100 with 20 frames of
        // transition puts it at 90. At equal distances the earlier junction is kept.
        const std::int64_t junction = subtractFrames(placements[i].end, placements[i].transitionOut / 2);
        const std::int64_t difference = subtractFrames(junction, frame);
        // std::abs has no representable result for the lowest 64-bit integer, so a difference at
        // the lower limit counts as maxFrame.
        const std::int64_t distance = difference == minFrame ? maxFrame : std::abs(difference);
        if (distance > tolerance)
            continue;
        if (!best || distance < bestDistance) {
            best = placements[i].index;
            bestDistance = distance;
        }
    }
    return best;
}

// Gives the length after clipPlacements has shortened it, which can be less than the one stored in
// the clip.
std::int64_t Project::transitionLength(std::int64_t index) const
{
    if (index < 0 || static_cast<std::uint64_t>(index) >= clips.size())
        return 0;
    return clipPlacements()[static_cast<std::size_t>(index)].transitionOut;
}

std::int64_t Project::maxTransitionLength(std::int64_t index) const
{
    if (index < 0 || static_cast<std::uint64_t>(index) + 1 >= clips.size())
        return 0;
    const auto placements = clipPlacements();
    const auto i = static_cast<std::size_t>(index);
    // Each clip gives up the frames its other transition uses. A clip of 50 with 20 incoming,
    // followed by one of 40 with 15 outgoing, allows min(25, 30) = 25.
    return std::max<std::int64_t>(0, std::min(subtractFrames(clips[i + 1].duration, placements[i + 1].transitionOut),
                                              subtractFrames(clips[i].duration, placements[i].transitionIn)));
}

} // namespace ravelmoss

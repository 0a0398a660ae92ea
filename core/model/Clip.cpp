/*
 * Maps a main-track clip's timeline frames to source frames, splits the clip against its media's
 * length, finds its crop at a given frame, and converts it to and from JSON. The frame arithmetic
 * goes through playbackSpeed(), and freeze frames are answered before any scaling. Lengths are
 * rounded, while the position of a shown frame is floored.
 */
#include "core/model/Clip.h"

#include "core/model/FrameMath.h"
#include "core/model/JSON.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

double Clip::playbackSpeed() const
{
    const double s = speed.value_or(1.0);
    if (std::isnan(s))
        return 1.0;
    // A NaN would slip past this test and through std::min, hence the check above.
    if (s < minimumSpeed)
        return minimumSpeed;
    return std::min(s, maximumSpeed);
}

std::int64_t Clip::sourceDuration() const
{
    if (isFreezeFrame())
        return duration;
    return roundedFrames(playbackSpeed() * static_cast<double>(duration));
}

std::int64_t Clip::sourceEnd() const
{
    return addFrames(sourceStart, sourceDuration());
}

// Rounds where sourceFrame() floors: at speed 0.7, four timeline frames advance 2.8 source frames,
// which gives 3 here but an offset of 2 there.
std::int64_t Clip::sourceFrames(std::int64_t n) const
{
    if (isFreezeFrame())
        return 0;
    return roundedFrames(playbackSpeed() * static_cast<double>(n));
}

std::int64_t Clip::sourceFrame(std::int64_t offset) const
{
    if (isFreezeFrame())
        return sourceStart;
    // The addend makes a product just below a whole number count as it
    // (0.29 × 100 is 28.999999999999996).
    return addFrames(sourceStart, flooredFrames(playbackSpeed() * static_cast<double>(offset) + 1e-9));
}

// For a reversed clip, a shorter duration already pulls sourceEnd() back, so sourceStart has to
// stay.
std::int64_t Clip::sourceStartShift(std::int64_t n) const
{
    if (isReversed() || isFreezeFrame())
        return 0;
    return roundedFrames(playbackSpeed() * static_cast<double>(n));
}

// Mirrors the source range: frames 20 to 50 of a 100-frame media become 50 to 80 in the reversed
// copy. The flag is cleared because the copy already runs backwards; leaving it set would make
// sourceStartShift() return 0 for the view.
Clip Clip::reversedView(std::int64_t mediaFrames) const
{
    Clip view = *this;
    view.sourceStart = subtractFrames(mediaFrames, sourceEnd());
    view.reversed.reset();
    return view;
}

// With sourceStart -10, speed 2, duration 30 and 40 media frames, the clip holds 5 frames, plays
// 20 and holds 5 more; the played part takes 40 source frames from frame 0.
ClipSegments Clip::segments(std::int64_t mediaFrames) const
{
    if (isFreezeFrame())
        return {0, 0, duration, 0, 0};
    // At least 0.1, so the divisions below cannot be by zero.
    const double s = playbackSpeed();
    const double start = static_cast<double>(sourceStart);
    const std::int64_t head = ceiledFrames(-start / s - 1e-9);
    const std::int64_t freezeHead = std::min(std::max<std::int64_t>(head, 0), duration);
    // The −1e-9 makes a quotient just above a whole number count as it
    // (21 / 0.7 is 30.000000000000004).
    const std::int64_t e = ceiledFrames((static_cast<double>(mediaFrames) - start) / s - 1e-9);
    // Not below freezeHead, so a clip starting beyond its media gets no normal frames rather than
    // a negative count.
    const std::int64_t firstBeyond = std::min(std::max(e, freezeHead), duration);
    ClipSegments result;
    result.freezeHead = freezeHead;
    result.normal = firstBeyond - freezeHead;
    result.freezeTail = duration - firstBeyond;
    const std::int64_t f = sourceFrame(freezeHead);
    // Limited to the last media frame, or 0 for empty media.
    result.normalSourceStart = std::min(std::max<std::int64_t>(subtractFrames(mediaFrames, 1), 0), std::max<std::int64_t>(f, 0));
    if (result.normal >= 1) {
        // Measured from the clip's start, like f, so both ends are scaled from the same origin.
        const std::int64_t reached = std::min(addFrames(sourceStart, roundedFrames(s * static_cast<double>(firstBeyond))),
                                              mediaFrames);
        // At speed 0.1 a single frame rounds to 0 source frames; the minimum of 1 keeps the played
        // part from being empty.
        result.normalSourceDuration = std::max<std::int64_t>(1, subtractFrames(reached, std::max<std::int64_t>(f, 0)));
    }
    return result;
}

// Without a move the stored crop is returned, possibly absent; with one there is always a
// rectangle, since the filling one stands in for a missing start.
std::optional<CropRect> Clip::cropAt(std::int64_t offset, double sourceAspect, double frameAspect) const
{
    if (!cropMove)
        return crop;
    const CropRect from = crop ? *crop : CropRect::filling(sourceAspect, frameAspect);
    return from.interpolated(cropMove->end, cropMove->progress(offset));
}

void toJSON(JSONObjectWriter& out, const Clip& clip)
{
    out.write("id", clip.id);
    out.write("mediaID", clip.mediaID);
    out.write("sourceStart", clip.sourceStart);
    out.write("duration", clip.duration);
    out.write("volume", clip.volume);
    out.write("muted", clip.muted);
    out.write("fit", clip.fit);
    out.write("crop", clip.crop);
    out.write("transitionOut", clip.transitionOut);
    out.write("speed", clip.speed);
    out.write("reversed", clip.reversed);
    out.write("freezeFrame", clip.freezeFrame);
    out.write("cropMove", clip.cropMove);
    out.write("audioFadeIn", clip.audioFadeIn);
    out.write("audioFadeOut", clip.audioFadeOut);
    out.write("audioDetached", clip.audioDetached);
    out.write("isolation", clip.isolation);
}

void fromJSON(const JSONObjectReader& in, Clip& clip)
{
    in.read("id", clip.id);
    in.read("mediaID", clip.mediaID);
    in.read("sourceStart", clip.sourceStart);
    in.read("duration", clip.duration);
    in.read("volume", clip.volume);
    in.read("muted", clip.muted);
    in.read("fit", clip.fit);
    in.read("crop", clip.crop);
    in.read("transitionOut", clip.transitionOut);
    in.read("speed", clip.speed);
    in.read("reversed", clip.reversed);
    in.read("freezeFrame", clip.freezeFrame);
    in.read("cropMove", clip.cropMove);
    in.read("audioFadeIn", clip.audioFadeIn);
    in.read("audioFadeOut", clip.audioFadeOut);
    in.read("audioDetached", clip.audioDetached);
    in.read("isolation", clip.isolation);
}

} // namespace ravelmoss

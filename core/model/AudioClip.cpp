/*
 * Works out how long an audio clip is, how much of its source it uses and how far it is lowered,
 * and converts it to and from JSON. Stored speed and duck may hold odd values; the getters turn
 * them into usable numbers on each call and leave the fields alone. Source lengths build on
 * playbackSpeed(), which borrows its limits from Clip so that sound and picture share one speed
 * range.
 */
#include "core/model/AudioClip.h"

#include "core/model/Clip.h"
#include "core/model/FrameMath.h"
#include "core/model/JSON.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

std::string_view displayName(AudioRole role)
{
    return role == AudioRole::voice ? "Voice" : "Music";
}

std::int64_t AudioClip::end() const
{
    return addFrames(start, duration);
}

double AudioClip::playbackSpeed() const
{
    const double s = speed.value_or(1.0);
    // Needed before the clamp: comparisons with NaN are false, so std::max and std::min would pass
    // it on.
    if (std::isnan(s))
        return 1.0;
    return std::min(std::max(s, Clip::minimumSpeed), Clip::maximumSpeed);
}

std::int64_t AudioClip::sourceDuration() const
{
    return roundedFrames(playbackSpeed() * static_cast<double>(duration));
}

std::int64_t AudioClip::sourceEnd() const
{
    return addFrames(sourceStart, sourceDuration());
}

double AudioClip::duckLevel() const
{
    // A voice returns before its stored duck is looked at.
    if (role == AudioRole::voice)
        return 1.0;
    double d = duck.value_or(defaultDuck);
    if (std::isnan(d) || d < 0)
        d = 0;
    return d < 1 ? d : 1.0;
}

// Writes the raw speed and duck, not the clamped results; the keys must match those in fromJSON().
void toJSON(JSONObjectWriter& out, const AudioClip& clip)
{
    out.write("id", clip.id);
    out.write("mediaID", clip.mediaID);
    out.write("sourceStart", clip.sourceStart);
    out.write("duration", clip.duration);
    out.write("start", clip.start);
    out.write("row", clip.row);
    out.write("volume", clip.volume);
    out.write("muted", clip.muted);
    out.write("fadeIn", clip.fadeIn);
    out.write("fadeOut", clip.fadeOut);
    out.write("role", clip.role);
    out.write("speed", clip.speed);
    out.write("connection", clip.connection);
    out.write("duck", clip.duck);
    out.write("isolation", clip.isolation);
}

void fromJSON(const JSONObjectReader& in, AudioClip& clip)
{
    in.read("id", clip.id);
    in.read("mediaID", clip.mediaID);
    in.read("sourceStart", clip.sourceStart);
    in.read("duration", clip.duration);
    in.read("start", clip.start);
    in.read("row", clip.row);
    in.read("volume", clip.volume);
    in.read("muted", clip.muted);
    in.read("fadeIn", clip.fadeIn);
    in.read("fadeOut", clip.fadeOut);
    in.read("role", clip.role);
    in.read("speed", clip.speed);
    in.read("connection", clip.connection);
    in.read("duck", clip.duck);
    in.read("isolation", clip.isolation);
}

} // namespace ravelmoss

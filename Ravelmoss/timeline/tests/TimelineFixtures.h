/*
 * Builds the model objects the timeline tests start from, with ids that follow from small numbers
 * so that tests can name an item without keeping it. The item builders return plain values that
 * belong to no project; twoClipProject puts some of them together into the project that many tests
 * extend. Lengths are seconds for media and frames for all that lies on the timeline.
 */
#pragma once

// Small projects built by hand for the timeline's tests.

#include "core/model/Project.h"

#include <cstdint>
#include <string>

namespace ravelmoss::testing {

// The number sits in the last two bytes, so ids differ for 0…65535 and repeat beyond that: 1051
// gives bytes 4 and 27. The two fixed bytes mark a version 4 UUID of the standard variant.
inline UUID idOf(int n)
{
    std::array<std::uint8_t, 16> bytes{};
    bytes[15] = std::uint8_t(n);
    bytes[14] = std::uint8_t(n >> 8);
    bytes[6] = 0x40;
    bytes[8] = 0x80;
    return UUID(bytes);
}

inline MediaItem videoItem(int n, double seconds, std::string name = "clip.mov")
{
    MediaItem item;
    item.id = idOf(n);
    item.kind = MediaKind::video;
    item.displayName = std::move(name);
    // Built from displayName because name has already been moved from.
    item.path = "/nonexistent/" + item.displayName;
    item.pixelWidth = 1920;
    item.pixelHeight = 1080;
    item.duration = seconds;
    item.hasAudio = true;
    return item;
}

inline MediaItem audioItem(int n, double seconds, std::string name = "song.m4a")
{
    // Duration and hasAudio carry over from the video item; only kind and picture size change.
    MediaItem item = videoItem(n, seconds, std::move(name));
    item.kind = MediaKind::audio;
    item.pixelWidth = 0;
    item.pixelHeight = 0;
    return item;
}

// Takes no start: a clip's place follows from the order of clips and the overlap of their
// transitions.
inline Clip clipOf(int n, const MediaItem& media, std::int64_t duration)
{
    return Clip(idOf(n), media.id, 0, duration);
}

inline TextEffect effectOf(int n, std::int64_t start, std::int64_t duration, TextEffectKind kind = TextEffectKind::pop)
{
    TextEffect effect;
    effect.id = idOf(n);
    effect.kind = kind;
    effect.start = start;
    effect.duration = duration;
    return effect;
}

inline EffectLayer effectLayerOf(int n, std::int64_t start, std::int64_t duration, std::int64_t row,
                                 EffectKind kind = EffectKind::blur)
{
    EffectLayer layer;
    layer.id = idOf(n);
    layer.start = start;
    layer.duration = duration;
    layer.row = row;
    // The effect inside the layer gets its own id, 1000 above the layer's, so keep layer numbers
    // clear of that range.
    layer.effect.id = idOf(n + 1000);
    layer.effect.kind = kind;
    return layer;
}

inline AudioClip audioClipOf(int n, const MediaItem& media, std::int64_t start, std::int64_t duration,
                             std::int64_t row)
{
    // Mind the order: the constructor takes duration before start, this helper start before
    // duration.
    return AudioClip(idOf(n), media.id, 0, duration, start, row, AudioRole::music);
}

inline OverlayClip overlayOf(int n, const MediaItem& media, std::int64_t start, std::int64_t duration,
                             std::int64_t row)
{
    OverlayClip overlay;
    overlay.id = idOf(n);
    overlay.mediaID = media.id;
    overlay.start = start;
    overlay.duration = duration;
    overlay.row = row;
    return overlay;
}

// Two clips at 30 fps, 60 and 90 frames, joined by a 10-frame dissolve:
// A lies at 0…60, B at 50…140.
inline Project twoClipProject()
{
    Project project(1920, 1080, 30);
    MediaItem a = videoItem(1, 10, "Beach.mov");
    MediaItem b = videoItem(2, 10, "Harbour.mov");
    project.media.append(a);
    project.media.append(b);
    Clip first = clipOf(11, a, 60);
    Transition dissolve;
    dissolve.duration = 10;
    // The first clip carries the dissolve. It pulls B back to 60 − 10 = 50, and the junction lies
    // in the middle of the overlap, at 55.
    first.transitionOut = dissolve;
    project.clips.append(first);
    project.clips.append(clipOf(12, b, 90));
    return project;
}

} // namespace ravelmoss::testing

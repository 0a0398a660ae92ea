/*
 * Builds media items, the loaded media that match them, and clips and effect layers, all in
 * memory. The item's id ties them together: loadedVideo copies it and clipOf refers to it, so both
 * must be given the same item.
 */
#pragma once

// Projects and loaded media the pipeline tests share.

#include "core/media/LoadedMedia.h"
#include "core/media/MediaSources.h"
#include "core/model/Project.h"

#include <memory>

namespace ravelmoss::pipelinetest {

inline MediaItem videoItem(double seconds, bool hasAudio = false)
{
    MediaItem item;
    item.id = UUID::random();
    item.kind = MediaKind::video;
    item.displayName = "clip.mov";
    item.path = "/nowhere/clip.mov";
    item.pixelWidth = 64;
    item.pixelHeight = 36;
    item.duration = seconds;
    item.hasAudio = hasAudio;
    return item;
}

// A loaded video without a file behind it: enough for the functions that
// only read tracks and time ranges.
inline LoadedMediaRef loadedVideo(const MediaItem& item, std::int32_t fps, bool audio = false)
{
    // The audio argument alone decides whether there is an audio track; item.hasAudio is not read,
    // so a test that needs the two to agree sets both.
    auto media = std::make_shared<LoadedMedia>();
    media->id = item.id;
    media->url = item.path;
    media->kind = item.kind;
    // Track ranges are counted in whole frames at fps, while the media's duration stays the item's
    // own seconds.
    const auto frames = item.frameCount(fps);
    if (item.kind == MediaKind::video) {
        av::AssetTrack track;
        track.trackID = 1;
        track.timeRange = {Time::zero(), Time(frames, fps)};
        track.naturalSize = {double(item.pixelWidth), double(item.pixelHeight)};
        track.nominalFrameRate = fps;
        media->videoTrack = track;
        media->videoTimeRange = track.timeRange;
    }
    if (audio) {
        av::AssetTrack track;
        // Differs from the video track's 1, so the two can be told apart by id.
        track.trackID = 2;
        track.mediaType = av::MediaType::audio;
        track.timeRange = {Time::zero(), Time(frames, fps)};
        track.audioFormat = {"aac", 48000, 2};
        media->audioTrack = track;
        media->audioTimeRange = track.timeRange;
    }
    media->displaySize = {double(item.pixelWidth), double(item.pixelHeight)};
    media->duration = item.duration;
    return media;
}

// Each call draws a new clip id, so one item can be laid several times as distinct clips.
inline Clip clipOf(const MediaItem& item, std::int64_t sourceStart, std::int64_t duration)
{
    return Clip(UUID::random(), item.id, sourceStart, duration);
}

inline EffectLayer layer(EffectKind kind, std::int64_t start, std::int64_t duration)
{
    return EffectLayer::make(UUID::random(), start, duration, Effect::make(UUID::random(), kind));
}

} // namespace ravelmoss::pipelinetest

// The derived media a project asks for: which clips, media, overlays and
// layers need a reversed copy, a waveform, an isolated voice, a matte, a
// script, heard sound or a hand scan.

#include "Ravelmoss/editor/MediaJobs.h"
#include "Ravelmoss/editor/tests/EditorFixtures.h"
#include "core/model/Project.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

namespace ravelmoss {
namespace mediaJobsTests {
namespace {

using testing::mediaItem;

// A video as the catalog holds it once loaded: a picture track of the item's
// length, and a sound track when it has sound. No file behind it.
LoadedMediaRef loadedVideo(const MediaItem& item)
{
    auto media = std::make_shared<LoadedMedia>();
    media->id = item.id;
    media->kind = item.kind;
    const TimeRange whole{Time::zero(), Time(std::llround(item.duration * 30), 30)};
    av::AssetTrack picture;
    picture.timeRange = whole;
    media->videoTrack = picture;
    media->videoTimeRange = whole;
    if (item.hasAudio) {
        av::AssetTrack sound;
        sound.mediaType = av::MediaType::audio;
        sound.timeRange = whole;
        media->audioTrack = sound;
        media->audioTimeRange = whole;
    }
    return media;
}

Clip clipOf(const MediaItem& item, std::int64_t sourceStart, std::int64_t duration)
{
    return Clip(UUID::random(), item.id, sourceStart, duration);
}

EffectLayer layer(EffectKind kind, std::int64_t start, std::int64_t duration)
{
    return EffectLayer::make(UUID::random(), start, duration, Effect::make(UUID::random(), kind));
}

template <typename Map>
std::set<UUID> keysOf(const Map& map)
{
    std::set<UUID> keys;
    for (const auto& [key, value] : map)
        keys.insert(key);
    return keys;
}

TEST(MediaJobs, eachKindOfDerivedMediaIsAskedForByWhatNeedsIt)
{
    Project project{64, 36, 30};
    const MediaItem talk = mediaItem(MediaKind::video, 20, true, "talk.mov");
    const MediaItem silent = mediaItem(MediaKind::video, 20, false, "silent.mov");
    const MediaItem music = mediaItem(MediaKind::audio, 8, true, "music.m4a");
    const MediaItem still = mediaItem(MediaKind::image, 0, false, "still.png");
    for (const MediaItem& item : {talk, silent, music, still})
        project.media.append(item);
    CowMap<UUID, LoadedMediaRef> loaded;
    loaded.set(talk.id, loadedVideo(talk));
    loaded.set(silent.id, loadedVideo(silent));

    // 0 ..< 60 played backwards; 60 ..< 120 backwards but frozen; 120 ..< 180
    // isolated with its sound detached; 180 ..< 240 isolated, going out
    // through a scripted transition into the last clip.
    Clip backwards = clipOf(talk, 0, 60);
    backwards.reversed = true;
    Clip frozen = clipOf(talk, 60, 60);
    frozen.reversed = true;
    frozen.freezeFrame = true;
    Clip detached = clipOf(silent, 0, 60);
    detached.isolation = 0.5;
    detached.audioDetached = true;
    Clip isolated = clipOf(talk, 120, 60);
    isolated.isolation = 0.5;
    isolated.transitionOut = Transition{TransitionKind::computerTerminal, 10, std::nullopt, std::nullopt};
    for (const Clip& clip : {backwards, frozen, detached, isolated, clipOf(silent, 100, 60)})
        project.clips.append(clip);
    AudioClip song(UUID::random(), music.id, 0, 120, 0, 0, AudioRole::music);
    song.isolation = 0.3;
    project.audioClips.append(song);
    OverlayClip inset(UUID::random(), silent.id, 0, 30, 10, 0, OverlayFrame::full());
    inset.isolation = 1;
    project.overlays.append(inset);
    project.effects.append(layer(EffectKind::thermal, 185, 20));     // needs the person cut out
    project.effects.append(layer(EffectKind::voiceprint, 100, 30));  // listens
    project.effects.append(layer(EffectKind::spellSparks, 10, 30));  // follows hands

    const MediaJobs jobs = MediaJobs::of(project, loaded, "fr_FR");
    EXPECT_EQ(jobs.reversed, std::vector<UUID>{talk.id}) << "a frozen clip needs no reversed copy";
    EXPECT_EQ(jobs.waveforms, (std::vector<UUID>{talk.id, music.id})) << "the media with sound, in order";
    EXPECT_EQ(jobs.isolated, (std::vector<UUID>{talk.id, music.id, silent.id}))
        << "the clip whose sound was detached asks through its audio clip only";
    EXPECT_EQ(keysOf(jobs.mattes), std::set<UUID>{talk.id});
    ASSERT_EQ(jobs.scripts.size(), 1u);
    EXPECT_EQ(jobs.scripts[0].kind, TransitionKind::computerTerminal);
    EXPECT_EQ(jobs.scripts[0].from.mediaID, talk.id);
    EXPECT_EQ(jobs.scripts[0].to.mediaID, silent.id);
    ASSERT_EQ(jobs.heard.size(), 1u);
    EXPECT_DOUBLE_EQ(jobs.heard[0].seconds, 1.0);
    EXPECT_EQ(jobs.locale, "fr_FR");
    EXPECT_EQ(keysOf(jobs.handScans), std::set<UUID>{talk.id});

    // Nothing derived is needed by a project of plain clips without sound.
    Project plain{64, 36, 30};
    plain.media.append(silent);
    plain.clips.append(clipOf(silent, 0, 60));
    const MediaJobs none = MediaJobs::of(plain, loaded, "en_US");
    EXPECT_TRUE(none.reversed.empty() && none.waveforms.empty() && none.isolated.empty() && none.mattes.empty() &&
                none.scripts.empty() && none.heard.empty() && none.handScans.empty());
}

} // namespace
} // namespace mediaJobsTests
} // namespace ravelmoss

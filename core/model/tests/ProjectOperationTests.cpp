#include "core/model/Project.h"

#include "LayerFixtures.h"

#include <gtest/gtest.h>

namespace ravelmoss {
namespace projectOperationTests {
namespace {

using namespace fixtures;

TEST(ProjectOperations, MovieLength)
{
    EXPECT_EQ(withLayers({}).totalFrames(), 0);
    EXPECT_EQ(withLayers({{T, 1, 10, 50, 0}, {E, 2, 100, 20, 1}, {O, 3, 0, 30, 0}}).totalFrames(), 120);

    Project project = withLayers({});
    Clip first(id(10), id(1), 0, 100);
    first.transitionOut = Transition{TransitionKind::crossDissolve, 30, {}, {}};
    project.clips = {first, Clip(id(11), id(1), 0, 50)};
    EXPECT_EQ(project.totalFrames(), 120);
    project.audioClips = {AudioClip(id(20), id(1), 0, 90, 110, 0, AudioRole::music)};
    EXPECT_EQ(project.totalFrames(), 200);
    addLayer(project, {T, 1, 150, 100, 0});
    EXPECT_EQ(project.totalFrames(), 250);
}

TEST(ProjectOperations, RemovingAMediaItemRemovesEveryUse)
{
    Project project = withLayers({{T, 40, 0, 10, 0}});
    project.media = {video(1), video(2)};
    Clip first(id(10), id(2), 0, 100);
    Clip second(id(11), id(1), 0, 100);
    second.transitionOut = Transition{TransitionKind::crossDissolve, 10, {}, {}};
    project.clips = {first, second, Clip(id(12), id(2), 0, 100)};
    project.audioClips = {AudioClip(id(20), id(2), 0, 50, 0, 0, AudioRole::music),
                          AudioClip(id(21), id(1), 0, 50, 0, 1, AudioRole::voice)};
    project.overlays = {OverlayClip(id(30), id(2), 0, 50, 0, 1, OverlayFrame::full()),
                        OverlayClip(id(31), id(1), 0, 50, 0, 2, OverlayFrame::full())};

    const Project before = project;
    project.removeMediaItems(id(9));
    EXPECT_EQ(project, before);

    project.removeMediaItems(id(2));
    ASSERT_EQ(project.clips.size(), 1u);
    EXPECT_EQ(project.clips[0].id, id(11));
    EXPECT_FALSE(project.clips[0].transitionOut) << "the clip that became last";
    ASSERT_EQ(project.audioClips.size(), 1u);
    EXPECT_EQ(project.audioClips[0].row, 0);
    ASSERT_EQ(project.overlays.size(), 1u);
    EXPECT_EQ(project.overlays[0].id, id(31));
    EXPECT_EQ(project.overlays[0].row, 1);
    ASSERT_EQ(project.media.size(), 1u);
    EXPECT_EQ(project.media[0].id, id(1));
}

TEST(ProjectOperations, TitleOperationsByIdentifier)
{
    Project project = withLayers({{T, 1, 100, 60, 1}, {E, 2, 0, 500, 0}});
    const Project before = project;
    project.moveTitle(id(2), 10); // an effect layer's id names no title
    project.trimTitleStart(id(3), 10);
    project.trimTitleEnd(id(3), 10);
    project.removeTitle(id(2));
    EXPECT_EQ(project, before);

    project.moveTitle(id(1), 40);
    EXPECT_EQ(project.texts[0].start, 40);
    EXPECT_EQ(project.texts[0].row, 1);
    project.trimTitleStart(id(1), 60);
    project.trimTitleEnd(id(1), 70);
    EXPECT_EQ(project.texts[0].start, 60);
    EXPECT_EQ(project.texts[0].duration, 10);
    project.removeTitle(id(1));
    EXPECT_TRUE(project.texts.isEmpty());
}

// Every stored frame count of a project, at 30 fps.
Project richProject()
{
    Project project = withLayers({});
    Clip clip(id(10), id(1), 7, 31);
    clip.cropMove = CropMove{{}, 3, 11, Easing::linear};
    clip.transitionOut = Transition{TransitionKind::crossDissolve, 5, {}, {}};
    clip.audioFadeIn = 2;
    clip.audioFadeOut = 4;
    Clip fast(id(11), id(1), 9, 13);
    fast.speed = 2;
    project.clips = {clip, fast};

    AudioClip audio(id(20), id(1), 5, 21, 17, 0, AudioRole::music);
    audio.fadeIn = 3;
    audio.fadeOut = 6;
    audio.connection = ClipConnection{id(10), 17};
    project.audioClips = {audio};

    OverlayClip overlay(id(30), id(1), 4, 33, 12, 1, OverlayFrame::full());
    overlay.fadeIn = 5;
    overlay.fadeOut = 7;
    overlay.move = OverlayMove{{}, 2, 9, Easing::linear};
    overlay.connection = ClipConnection{id(10), 12};
    project.overlays = {overlay};

    TextOverlay title = TextOverlay::make(id(40), 14, 40, "Hi");
    title.fadeIn = 3;
    title.fadeOut = 5;
    title.wordTimes = std::vector<std::int64_t>{0, 7, 19};
    TextEffect effect = TextEffect::make(id(41), TextEffectKind::pop, 6, 12, 4);
    effect.words = std::vector<std::int64_t>{1};
    title.effects = std::vector<TextEffect>{effect};
    project.texts = {title};

    EffectLayer layer = EffectLayer::make(id(50), 8, 22, Effect{});
    layer.fadeIn = 1;
    layer.fadeOut = 2;
    layer.row = 2;
    project.effects = {layer};
    return project;
}

TEST(ProjectOperations, DoublingTheRateDoublesEveryFrameCount)
{
    const Project before = richProject();
    Project project = before;
    project.changeFrameRate(60);
    EXPECT_EQ(project.frameRate, 60);
    EXPECT_EQ(project.media, before.media);

    const Clip& clip = project.clips[0];
    EXPECT_EQ(clip.sourceStart, 14);
    EXPECT_EQ(clip.duration, 62);
    EXPECT_EQ(clip.cropMove->start, 6);
    EXPECT_EQ(clip.cropMove->duration, 22);
    EXPECT_EQ(clip.transitionOut->duration, 10);
    EXPECT_EQ(clip.audioFadeIn, 4);
    EXPECT_EQ(clip.audioFadeOut, 8);
    EXPECT_EQ(project.clips[1].duration, 26);
    EXPECT_EQ(project.clips[1].speed, 2);

    const AudioClip& audio = project.audioClips[0];
    EXPECT_EQ((std::vector<std::int64_t>{audio.start, audio.sourceStart, audio.duration, audio.fadeIn, audio.fadeOut,
                                         audio.connection->offset, audio.row}),
              (std::vector<std::int64_t>{34, 10, 42, 6, 12, 34, 0}));

    const OverlayClip& overlay = project.overlays[0];
    EXPECT_EQ((std::vector<std::int64_t>{overlay.start, overlay.sourceStart, overlay.duration, overlay.fadeIn,
                                         overlay.fadeOut, overlay.move->start, overlay.move->duration,
                                         overlay.connection->offset, overlay.row}),
              (std::vector<std::int64_t>{24, 8, 66, 10, 14, 4, 18, 24, 1}));

    const TextOverlay& title = project.texts[0];
    EXPECT_EQ((std::vector<std::int64_t>{title.start, title.duration, title.fadeIn, title.fadeOut}),
              (std::vector<std::int64_t>{28, 80, 6, 10}));
    EXPECT_EQ(title.wordTimes, (std::vector<std::int64_t>{0, 14, 38}));
    const TextEffect& effect = (*title.effects)[0];
    EXPECT_EQ((std::vector<std::int64_t>{effect.start, effect.duration, effect.entrance}),
              (std::vector<std::int64_t>{12, 24, 8}));
    EXPECT_EQ(effect.words, before.texts[0].effects->at(0).words);
    EXPECT_EQ(effect.parameters, before.texts[0].effects->at(0).parameters);

    const EffectLayer& layer = project.effects[0];
    EXPECT_EQ((std::vector<std::int64_t>{layer.start, layer.duration, layer.fadeIn, layer.fadeOut, layer.row}),
              (std::vector<std::int64_t>{16, 44, 2, 4, 2}));
}

TEST(ProjectOperations, FrameRateRounding)
{
    Project project = withLayers({});
    Clip plain(id(10), id(1), 3, 3);
    plain.transitionOut = Transition{TransitionKind::crossDissolve, 1, {}, {}};
    plain.audioFadeIn = 1;
    plain.audioFadeOut = 0;
    Clip fast = plain;
    fast.id = id(11);
    fast.speed = 2;
    project.clips = {plain, fast};

    Project unchanged = project;
    unchanged.changeFrameRate(30);
    unchanged.changeFrameRate(0);
    unchanged.changeFrameRate(-25);
    EXPECT_EQ(unchanged, project);

    project.changeFrameRate(25);
    EXPECT_EQ(project.clips[0].sourceStart, 3) << "2.5 rounds up";
    EXPECT_EQ(project.clips[0].duration, 2) << "R(6) − R(3)";
    EXPECT_EQ(project.clips[1].duration, 3) << "R(3) at speed 2";
    EXPECT_EQ(project.clips[0].transitionOut->duration, 1);
    EXPECT_EQ(project.clips[0].audioFadeIn, 1);
    EXPECT_EQ(project.clips[0].audioFadeOut, 0);
}

// Counts whose exact rescaled value is k + 0.5 must round away from zero.
// A factor new / old taken first is inexact and tips some of them back:
// 29 / 50 × 25 is just under 14.5.
TEST(ProjectOperations, FrameRateHalvesRoundAwayFromZero)
{
    struct Case {
        std::int64_t from, to, frames, expected;
    };
    const Case cases[] = {
        {50, 29, 25, 15},    // 725 / 50 = 14.5
        {10, 23, 25, 58},    // 575 / 10 = 57.5
        {12, 29, 102, 247},  // 2958 / 12 = 246.5
        {12, 119, 102, 1012}, // 12138 / 12 = 1011.5
        {30, 25, 3, 3},      // 75 / 30 = 2.5
        {24, 60, 1, 3},      // 60 / 24 = 2.5
        {50, 29, -25, -15},  // −14.5, as a damaged file may hold
        // 23 × (10¹⁶ + 5) / 10 = 2.3 × 10¹⁶ + 11.5, past what a double holds exactly.
        {10, 23, 10'000'000'000'000'005, 23'000'000'000'000'012},
    };
    for (const Case& c : cases) {
        Project project = withLayers({});
        project.frameRate = c.from;
        Clip clip(id(10), id(1), 0, 60);
        clip.cropMove = CropMove{{}, c.frames, 10, Easing::linear};
        project.clips = {clip};
        project.changeFrameRate(c.to);
        EXPECT_EQ(project.clips[0].cropMove->start, c.expected) << c.from << " → " << c.to << " fps, " << c.frames;
    }
}

TEST(ProjectOperations, TouchingLayersStillTouchAtAnyRate)
{
    for (std::int64_t rate : {1, 7, 24, 25, 29, 50, 60, 119, 240}) {
        Project project = withLayers({{T, 1, 37, 53, 0}, {T, 2, 90, 41, 0}, {E, 3, 13, 77, 1}, {E, 4, 90, 1, 1}});
        project.changeFrameRate(rate);
        EXPECT_EQ(project.texts[0].end(), project.texts[1].start) << rate;
        EXPECT_EQ(project.effects[0].end(), project.effects[1].start) << rate;
        // Whatever shrank to a single frame collides with nothing on its row.
        for (const LayerItem& item : project.layerItems())
            EXPECT_TRUE(project.isRowFree(item.row, item.start, item.end, item.id)) << rate;
    }
}

// Two clips that touch on one row before the change must not overlap after
// it. The length taken from the source ends rounds differently from the
// start, so the earlier clip can reach into the next.
TEST(ProjectOperations, AudioClipsNeverOverlapAfterARateChange)
{
    struct Case {
        const char* name;
        std::int64_t rate;
        std::optional<double> speed;
        std::int64_t firstStart, firstDuration;
        // Afterwards: the first clip's length and the rows of both.
        std::int64_t length, firstRow, secondRow;
    };
    const Case cases[] = {
        {"a frame of rounding is trimmed off", 25, std::nullopt, 3, 3, 2, 0, 0},
        {"also at another speed", 25, 2.0, 3, 3, 2, 0, 0},
        {"no rounding overlap: unchanged", 60, std::nullopt, 3, 3, 6, 0, 0},
        {"both collapse onto one frame: a row each", 1, std::nullopt, 0, 1, 1, 1, 0},
    };
    for (const Case& c : cases) {
        Project project = withLayers({});
        AudioClip first(id(20), id(1), 0, c.firstDuration, c.firstStart, 0, AudioRole::music);
        first.speed = c.speed;
        first.fadeOut = c.firstDuration;
        AudioClip second(id(21), id(1), 0, 30, c.firstStart + c.firstDuration, 0, AudioRole::music);
        project.audioClips = {first, second};
        project.changeFrameRate(c.rate);
        const AudioClip& a = project.audioClips[0];
        const AudioClip& b = project.audioClips[1];
        EXPECT_EQ(a.duration, c.length) << c.name;
        EXPECT_EQ(a.row, c.firstRow) << c.name;
        EXPECT_EQ(b.row, c.secondRow) << c.name;
        EXPECT_LE(a.fadeIn + a.fadeOut, a.duration) << c.name;
        EXPECT_TRUE(a.row != b.row || a.end() <= b.start) << c.name;
    }

    // Many touching clips over many rates.
    for (std::int64_t rate = 1; rate <= 120; ++rate) {
        Project project = withLayers({});
        std::vector<AudioClip> clips;
        std::int64_t ends[2] = {0, 5};
        for (int n = 0; n < 12; ++n) {
            const std::int64_t length = 1 + (n * 7) % 11;
            AudioClip clip(id(100 + n), id(1), n * 3, length, ends[n % 2], n % 2, AudioRole::music);
            if (n % 3 == 0)
                clip.speed = 1.5;
            clips.push_back(clip);
            ends[n % 2] += length;
        }
        project.audioClips = clips;
        project.changeFrameRate(rate);
        for (const AudioClip& clip : project.audioClips)
            ASSERT_TRUE(project.isAudioRowFree(clip.row, clip.start, clip.end(), clip.id)) << "rate " << rate;
        std::set<std::int64_t> rows;
        for (const AudioClip& clip : project.audioClips)
            rows.insert(clip.row);
        EXPECT_EQ(*rows.rbegin(), static_cast<std::int64_t>(rows.size()) - 1) << "rate " << rate;
    }
}

} // namespace
} // namespace projectOperationTests
} // namespace ravelmoss

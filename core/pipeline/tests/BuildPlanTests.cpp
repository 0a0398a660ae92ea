// What the build works out from a project before it touches any track:
// matte spans, clone moments, ducking spans and analysis requests.

#include "core/pipeline/CompositionBuilder.h"
#include "core/pipeline/tests/PipelineTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

namespace ravelmoss {
namespace buildPlanTests {
namespace {

using namespace pipelinetest;

// Runs `work` on a thread of its own; should it take longer than `limit`,
// the test program ends there, naming the case, instead of hanging.
template <typename Work>
auto finishedWithin(std::chrono::seconds limit, const char* what, Work work)
{
    auto done = std::async(std::launch::async, std::move(work));
    if (done.wait_for(limit) == std::future_status::timeout) {
        std::fprintf(stderr, "%s: not done after %lld s\n", what, static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::abort();
    }
    return done.get();
}

struct OneVideo {
    Project project{64, 36, 30};
    MediaItem item = videoItem(20.0, true);
    MediaTable media;
    OneVideo(std::int32_t fps = 30)
    {
        project.frameRate = fps;
        project.media.append(item);
        media.set(item.id, loadedVideo(item, fps, true));
    }
    void add(Clip clip) { project.clips.append(std::move(clip)); }
};

TEST(CompositionBuilderRanges, SortIsStableByLowerBound)
{
    std::vector<FrameRange> r{{30, 40}, {10, 20}, {10, 15}};
    CompositionBuilder::sortRanges(r);
    EXPECT_EQ(r, (std::vector<FrameRange>{{10, 20}, {10, 15}, {30, 40}}));
    std::vector<FrameRange> none;
    CompositionBuilder::sortRanges(none);
    EXPECT_TRUE(none.empty());
}

TEST(CompositionBuilderRanges, PadExtendsAndTrimCutsOnlyLongerTracks)
{
    av::MutableComposition composition;
    auto* empty = composition.addMutableTrack(av::MediaType::video, 1);
    CompositionBuilder::padTrack(*empty, Time(2, 1));
    EXPECT_EQ(empty->timeRange().end(), Time(2, 1));
    auto* three = composition.addMutableTrack(av::MediaType::video, 2);
    ASSERT_TRUE(three->insertEmptyTimeRange({Time::zero(), Time(3, 1)}));
    CompositionBuilder::padTrack(*three, Time(2, 1));
    EXPECT_EQ(three->timeRange().end(), Time(3, 1));

    auto* five = composition.addMutableTrack(av::MediaType::video, 3);
    ASSERT_TRUE(five->insertEmptyTimeRange({Time::zero(), Time(5, 1)}));
    auto* one = composition.addMutableTrack(av::MediaType::video, 4);
    ASSERT_TRUE(one->insertEmptyTimeRange({Time::zero(), Time(1, 1)}));
    CompositionBuilder::trimTracks(Time(2, 1), {five, one});
    EXPECT_EQ(five->timeRange().end(), Time(2, 1));
    EXPECT_EQ(one->timeRange().end(), Time(1, 1));

    av::AssetTrack video;
    EXPECT_FALSE(CompositionBuilder::audioFormat(video));
}

TEST(CompositionBuilderMattes, SpansFollowLayersClipsAndSpeed)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::int64_t, std::int64_t>> layers; // start, duration
        std::optional<double> speed;
        std::vector<FrameRange> timeline;
        std::vector<TimeRange> source;
    };
    const Case cases[] = {
        {"touching layers join", {{10, 10}, {20, 10}}, {}, {{10, 30}}, {{Time(10, 30), Time(20, 30)}}},
        {"a gap keeps them apart", {{10, 10}, {21, 9}}, {}, {{10, 20}, {21, 30}},
         {{Time(10, 30), Time(10, 30)}, {Time(21, 30), Time(9, 30)}}},
        {"speed 2 reads twice the source", {{10, 10}}, 2.0, {{10, 20}}, {{Time(20, 30), Time(20, 30)}}},
    };
    for (const Case& c : cases) {
        OneVideo v;
        Clip clip = clipOf(v.item, 0, 100);
        clip.speed = c.speed;
        v.add(clip);
        for (auto [start, duration] : c.layers)
            v.project.effects.append(layer(EffectKind::spotlight, start, duration));
        const auto spans = CompositionBuilder::matteSpans(v.project, v.media);
        ASSERT_EQ(spans.size(), c.timeline.size()) << c.name;
        for (std::size_t i = 0; i < spans.size(); ++i) {
            EXPECT_EQ(spans[i].timeline, c.timeline[i]) << c.name;
            EXPECT_EQ(spans[i].source.start, c.source[i].start) << c.name;
            EXPECT_EQ(spans[i].source.duration, c.source[i].duration) << c.name;
        }
    }
}

TEST(CompositionBuilderMattes, RearProjectionReversedFrozenAndUnloaded)
{
    OneVideo v;
    Clip first = clipOf(v.item, 0, 60);
    first.transitionOut = Transition{TransitionKind::rearProjection, 12, {}, {}};
    v.add(first);
    v.add(clipOf(v.item, 0, 60));
    auto spans = CompositionBuilder::matteSpans(v.project, v.media);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].timeline, (FrameRange{48, 60}));

    // As the last clip the transition has no length, so no span.
    OneVideo last;
    Clip only = clipOf(last.item, 0, 60);
    only.transitionOut = Transition{TransitionKind::rearProjection, 12, {}, {}};
    last.add(only);
    EXPECT_TRUE(CompositionBuilder::matteSpans(last.project, last.media).empty());

    for (int variant = 0; variant < 3; ++variant) {
        OneVideo w;
        Clip clip = clipOf(w.item, 0, 60);
        if (variant == 0)
            clip.reversed = true;
        if (variant == 1)
            clip.freezeFrame = true;
        w.add(clip);
        w.project.effects.append(layer(EffectKind::snowfall, 0, 60));
        if (variant == 2)
            w.media = {};
        EXPECT_TRUE(CompositionBuilder::matteSpans(w.project, w.media).empty()) << variant;
    }

    // Two spans of one item at 2…3 s and 10…11 s ask for 2…11 s.
    OneVideo two;
    two.add(clipOf(two.item, 60, 30));
    two.add(clipOf(two.item, 300, 30));
    two.project.effects.append(layer(EffectKind::thermal, 0, 60));
    const auto ranges = CompositionBuilder::matteRanges(two.project, two.media);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges.at(two.item.id), TimeRange::fromStartEnd(Time(2, 1), Time(11, 1)));
}

TEST(CompositionBuilderClones, CopiesEveryIntervalUntilTheFadeBeforeTheEnd)
{
    OneVideo v;
    v.add(clipOf(v.item, 0, 300));
    EffectLayer clones = layer(EffectKind::clones, 0, 300);
    clones.effect.parameters["interval"] = 1.5;
    clones.effect.parameters["count"] = 3;
    v.project.effects.append(clones);
    MediaSources sources;
    sources.media = v.media;
    EXPECT_TRUE(CompositionBuilder::cloneMoments(v.project, sources).empty()); // no matte yet
    sources.mattes.set(v.item.id, PersonMatte{v.media.at(v.item.id), {Time::zero(), Time(10, 1)}});
    const auto moments = CompositionBuilder::cloneMoments(v.project, sources);
    const std::vector<FrameRange> expected{{45, 180}, {90, 225}, {135, 270}, {180, 300}, {225, 300}};
    ASSERT_EQ(moments.size(), expected.size());
    for (std::size_t i = 0; i < moments.size(); ++i) {
        EXPECT_EQ(moments[i].frames, expected[i]);
        EXPECT_EQ(moments[i].fade, 30);
        EXPECT_EQ(moments[i].source, Time(expected[i].lower, 30));
        EXPECT_EQ(moments[i].effect, clones.id);
    }
    // A matte covering only the first 4 s leaves out the copies after it.
    sources.mattes.set(v.item.id, PersonMatte{v.media.at(v.item.id), {Time::zero(), Time(4, 1)}});
    EXPECT_EQ(CompositionBuilder::cloneMoments(v.project, sources).size(), 2u);

    struct Interval { std::int32_t fps; double seconds; std::int64_t frames, fade; };
    for (Interval c : {Interval{30, 1.5, 45, 30}, Interval{30, 0.1, 3, 3}, Interval{4, 0.1, 1, 1}}) {
        OneVideo w(c.fps);
        w.add(clipOf(w.item, 0, 120));
        EffectLayer l = layer(EffectKind::clones, 0, 120);
        l.effect.parameters["interval"] = c.seconds;
        l.effect.parameters["count"] = 1;
        w.project.effects.append(l);
        MediaSources s;
        s.media = w.media;
        s.mattes.set(w.item.id, PersonMatte{w.media.at(w.item.id), {Time::zero(), Time(20, 1)}});
        const auto m = CompositionBuilder::cloneMoments(w.project, s);
        ASSERT_FALSE(m.empty()) << c.fps << " " << c.seconds;
        EXPECT_EQ(m[0].frames.lower, c.frames);
        EXPECT_EQ(m[0].fade, c.fade);
    }
}

TEST(CompositionBuilderSoundSpans, AudibleRunsWidenAndMerge)
{
    // A voice clip over frames 0 ..< 300 at 30 fps; its waveform is loud
    // except where a silence of `quiet` frames starting at frame 100 lies.
    struct Case { std::int64_t quiet; std::vector<FrameRange> expected; };
    const Case cases[] = {
        {21, {{0, 303}}},
        {22, {{0, 103}, {119, 303}}},
    };
    for (const Case& c : cases) {
        Project project(64, 36, 30);
        MediaItem voice = videoItem(20);
        voice.kind = MediaKind::audio;
        project.media.append(voice);
        project.audioClips.append(AudioClip(UUID::random(), voice.id, 0, 300, 0, 0, AudioRole::voice));
        Waveform waveform;
        waveform.rms.assign(2000, 0.5f);
        waveform.peaks.assign(2000, 0.5f);
        // Frame f reads samples floor(f × 10/3) up to ceil((f + 1) × 10/3):
        // silence over exactly the windows of frames 100 ..< 100 + quiet
        // leaves a loud sample in the windows of the frames either side.
        const auto first = std::size_t(100 * 100 / 30);
        const auto last = std::size_t(((100 + c.quiet) * 100 + 29) / 30);
        for (std::size_t i = first; i < last; ++i)
            waveform.rms[i] = 0.01f;
        CowMap<UUID, Waveform> waveforms;
        waveforms.set(voice.id, waveform);
        EXPECT_EQ(CompositionBuilder::soundSpans(waveforms, project), c.expected) << c.quiet;
    }

    // Music, muted voices and detached clip sound never duck.
    Project project(64, 36, 30);
    MediaItem item = videoItem(20, true);
    project.media.append(item);
    AudioClip music(UUID::random(), item.id, 0, 100, 0, 0, AudioRole::music);
    AudioClip muted(UUID::random(), item.id, 0, 100, 0, 1, AudioRole::voice);
    muted.muted = true;
    project.audioClips.append(music);
    project.audioClips.append(muted);
    Clip detached = clipOf(item, 0, 100);
    detached.audioDetached = true;
    project.clips.append(detached);
    EXPECT_TRUE(CompositionBuilder::duckingSounds(project).empty());
    Clip fast = clipOf(item, 0, 50);
    fast.speed = 2;
    project.clips.append(fast);
    const auto sounds = CompositionBuilder::duckingSounds(project);
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].frames, (FrameRange{100, 150}));
    EXPECT_DOUBLE_EQ(sounds[0].rate, 2.0);
}

// A span far longer than its sound (a clip's length is whatever the project
// file says) ducks where the sound is, and costs no more than the sound.
TEST(CompositionBuilderSoundSpans, ASpanFarLongerThanItsSoundEndsWithTheSound)
{
    // Two seconds of loud waveform; at 30 fps a frame reads 10/3 samples.
    struct Case {
        const char* what;
        std::int64_t sourceStart, start;
        FrameRange expected; // audible frames, widened by 0.1 s either side
    };
    const Case cases[] = {
        {"from the sound's start", 0, 30, {27, 93}},
        {"from a second before it", -30, 30, {57, 123}},
        {"from its last second", 30, 0, {0, 33}},
    };
    for (const Case& c : cases) {
        Project project(64, 36, 30);
        MediaItem voice = videoItem(2);
        voice.kind = MediaKind::audio;
        project.media.append(voice);
        project.audioClips.append(
            AudioClip(UUID::random(), voice.id, c.sourceStart, std::int64_t(1) << 40, c.start, 0, AudioRole::voice));
        Waveform waveform;
        waveform.rms.assign(200, 0.5f);
        waveform.peaks.assign(200, 0.5f);
        CowMap<UUID, Waveform> waveforms;
        waveforms.set(voice.id, waveform);
        const auto spans = finishedWithin(std::chrono::seconds(20), c.what,
                                          [&] { return CompositionBuilder::soundSpans(waveforms, project); });
        EXPECT_EQ(spans, std::vector<FrameRange>{c.expected}) << c.what;
    }
}

// The hand path under a long effect layer holds the samples of the clips
// under it, not one per 1/30 s of the layer: the same hands at the same
// moments as under a layer just as long as the clips.
TEST(CompositionBuilderAnalysis, HandPathsFollowTheClipsNotTheLayersLength)
{
    OneVideo v;
    v.add(Clip(UUID::random(), UUID::random(), 0, 60)); // media not loaded: no hands
    v.add(clipOf(v.item, 0, 60));                       // frames 60 ..< 120
    HandScan scan;
    scan.source = {0, 2};
    for (int k = 0; k < 60; ++k) {
        HandScan::Hand hand;
        hand.tip = {0.2 + 0.01 * k, 0.5};
        hand.knuckle = {0.2 + 0.01 * k, 0.4};
        hand.thumb = hand.knuckle;
        hand.palm = {0.2 + 0.01 * k, 0.3};
        hand.reach = 0.2;
        hand.pointing = true;
        scan.frames.push_back({hand});
    }
    CowMap<UUID, HandScan> hands;
    hands.set(v.item.id, scan);

    const auto pathOver = [&](std::int64_t duration) {
        Project project = v.project;
        EffectLayer sparks = layer(EffectKind::spellSparks, 0, duration);
        project.effects.append(sparks);
        const auto paths = finishedWithin(std::chrono::seconds(20), "hand paths",
                                          [&] { return CompositionBuilder::handPaths(project, v.media, hands); });
        EXPECT_EQ(paths.size(), 1u);
        return paths.empty() ? HandPath{} : paths.begin()->second;
    };
    const HandPath exact = pathOver(120);
    const HandPath longer = pathOver(30 * 3600 * 10);
    ASSERT_EQ(longer.tracks.size(), 2u);
    ASSERT_EQ(exact.tracks.size(), 2u);
    EXPECT_LE(longer.tracks[0].size(), 64u) << "about one sample per 1/30 s of the clip";
    const auto sampleAt = [](const HandPath& path, std::size_t track, std::int64_t n) -> std::optional<HandPath::Point> {
        const std::int64_t k = n - path.first;
        if (k < 0 || k >= std::int64_t(path.tracks[track].size()))
            return std::nullopt;
        return path.tracks[track][std::size_t(k)];
    };
    int seen = 0;
    for (std::int64_t n = 0; n < 200; ++n)
        for (std::size_t track = 0; track < 2; ++track) {
            EXPECT_EQ(sampleAt(longer, track, n), sampleAt(exact, track, n)) << "sample " << n;
            seen += sampleAt(exact, track, n).has_value();
        }
    EXPECT_GE(seen, 55) << "the clip's hands are there";
}

TEST(CompositionBuilderAnalysis, HeardRequestsAndScriptShots)
{
    OneVideo v;
    Clip fast = clipOf(v.item, 0, 60);
    fast.speed = 2;
    v.add(fast);
    Clip muted = clipOf(v.item, 0, 60);
    muted.muted = true;
    v.add(muted);
    EffectLayer print = layer(EffectKind::voiceprint, 15, 60);
    v.project.effects.append(print);
    auto requests = CompositionBuilder::heardRequests(v.project, v.media);
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests.at(print.id);
    ASSERT_EQ(request.parts.size(), 1u); // the muted clip adds nothing
    EXPECT_DOUBLE_EQ(request.parts[0].at, 0.0);
    EXPECT_DOUBLE_EQ(request.parts[0].rate, 2.0);
    EXPECT_DOUBLE_EQ(request.parts[0].source.lower, 1.0);  // frame 15 at speed 2 is source 30
    EXPECT_DOUBLE_EQ(request.parts[0].source.upper, 4.0);  // 45 frames at speed 2
    EXPECT_DOUBLE_EQ(request.seconds, 2.0);
    EXPECT_TRUE(request.wantsWords);

    // A beat effect hears an audio clip from its source start.
    OneVideo a;
    AudioClip song(UUID::random(), a.item.id, 60, 90, 30, 0, AudioRole::music);
    a.project.audioClips.append(song);
    TextOverlay title = TextOverlay::make(UUID::random(), 30, 90, "Beat");
    TextEffect beat;
    beat.id = UUID::random();
    beat.kind = TextEffectKind::beatBounce;
    beat.start = 0;
    beat.duration = 30;
    title.effects = std::vector<TextEffect>{beat};
    a.project.texts.append(title);
    auto beats = CompositionBuilder::heardRequests(a.project, a.media);
    ASSERT_EQ(beats.at(beat.id).parts.size(), 1u);
    EXPECT_DOUBLE_EQ(beats.at(beat.id).parts[0].source.lower, 2.0);
    EXPECT_FALSE(beats.at(beat.id).wantsWords);

    // Shot times round to half seconds: source frame 98 at 30 fps is 3.266 s → 3.5.
    OneVideo s;
    Clip out = clipOf(s.item, 38, 70); // the overlap's first frame (offset 60) shows frame 98
    out.transitionOut = Transition{TransitionKind::trailerCard, 10, {}, {}};
    s.add(out);
    s.add(clipOf(s.item, 88, 60)); // its offset 9 shows frame 97: 3.233 s → 3.0
    auto scripts = CompositionBuilder::scriptRequests(s.project, s.media);
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_DOUBLE_EQ(scripts.at(0).from.seconds, 3.5);
    EXPECT_DOUBLE_EQ(scripts.at(0).to.seconds, 3.0);
    EXPECT_EQ(scripts.at(0).kind, TransitionKind::trailerCard);
}

} // namespace
} // namespace buildPlanTests
} // namespace ravelmoss

#include "core/pipeline/CompositionBuilder.h"
#include "core/pipeline/RenderInstruction.h"
#include "core/pipeline/tests/PipelineTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace ravelmoss {
namespace renderInstructionTests {
namespace {

std::shared_ptr<const RenderScene> scene(double w = 64, double h = 36)
{
    return std::make_shared<RenderScene>(30, Size{w, h}, RGBAColor::black(), LayerStack());
}

TimeRange span(std::int64_t start, std::int64_t end) { return TimeRange::fromStartEnd(Time(start, 30), Time(end, 30)); }

RenderLayer trackLayer(std::int32_t track, std::optional<std::int32_t> previous = std::nullopt,
                       std::optional<std::int32_t> matte = std::nullopt)
{
    RenderLayer layer;
    layer.source = RenderLayer::TrackSource{track};
    layer.previousTrack = previous;
    layer.matteTrack = matte;
    return layer;
}

TEST(RenderInstruction, anInstructionThatNeedsNoTrackReportsNone)
{
    RenderInstruction empty(span(0, 10), {}, std::nullopt, scene());
    EXPECT_FALSE(empty.requiredSourceTrackIDs().has_value());

    RenderLayer still;
    still.source = RenderLayer::ImageSource{image::Image::constant({1, 0, 0, 1})};
    still.matteTrack = 5;
    still.previousTrack = 7;
    RenderLayer missing;
    missing.matteTrack = 4;
    RenderInstruction stills(span(0, 10), {still, missing}, std::nullopt, scene());
    EXPECT_FALSE(stills.requiredSourceTrackIDs().has_value()) << "a still's matte and previous tracks are not listed";

    EXPECT_FALSE(empty.enablePostProcessing());
    EXPECT_TRUE(empty.containsTweening());
    EXPECT_EQ(empty.passthroughTrackID(), 0);
    EXPECT_EQ(empty.timeRange(), span(0, 10));
}

TEST(RenderInstruction, requiredTracksFollowLayersThenOverlaysThenClones)
{
    EXPECT_EQ(trackLayer(2, 7, 5).trackIDs(), (std::vector<std::int32_t>{2, 7, 5}));
    EXPECT_EQ(trackLayer(1, std::nullopt, 4).trackIDs(), (std::vector<std::int32_t>{1, 4}));

    const UUID overlay = UUID::random(), clones = UUID::random();
    RenderInstruction::Overlays overlays{{overlay, trackLayer(1000, std::nullopt, 2000)}};
    RenderClone a{4000, 5000, {10, 40}, 9};
    RenderClone b{4000, 5000, {40, 70}, 0};
    RenderInstruction::Clones lanes{{clones, {a, b}}};
    RenderInstruction instruction(span(0, 10), {trackLayer(1), trackLayer(2)}, RenderTransition{}, scene(), overlays,
                                  std::nullopt, lanes);
    // The clone pairs repeat: nothing is removed or sorted.
    EXPECT_EQ(instruction.requiredSourceTrackIDs(),
              (std::vector<std::int32_t>{1, 2, 1000, 2000, 4000, 5000, 4000, 5000}));
}

TEST(RenderInstruction, trackScheme)
{
    EXPECT_EQ(RenderTrack::clip(0), 1);
    EXPECT_EQ(RenderTrack::clip(3), 2);
    EXPECT_EQ(RenderTrack::matte(4), 4);
    EXPECT_EQ(RenderTrack::matte(1), 5);
    EXPECT_EQ(RenderTrack::previous(2), 6);
    EXPECT_EQ(RenderTrack::previous(5), 7);
}

// A failed comparison shows both ends, not the object's bytes.
void printDupe(const std::optional<RenderDupe>& dupe, std::ostream& out)
{
    if (dupe)
        out << "dupe " << dupe->startFrame << " ..< " << dupe->endFrame;
    else
        out << "no dupe";
}

TEST(CompositionBuilderInstructions, dupeStretchesPreviousFrameLayersAndMatteEdgesCutTheMovie)
{
    // At 25 fps a dupe stretch is 38 frames long (1.5 × 25, rounded), and
    // never reaches into a transition of the clip whose picture it shows.
    using namespace pipelinetest;
    struct Span {
        std::int64_t a, b;
        std::vector<std::int32_t> tracks;
        std::optional<RenderDupe> dupe;
        bool transition = false;
    };
    struct Joined {
        std::int64_t frames;
        std::optional<TransitionKind> out = std::nullopt; // into the next clip
        std::int64_t outFrames = 0;
    };
    struct Case {
        const char* name;
        std::vector<Joined> clips;
        bool layersAndMatte; // the motion blur, sepia and matte below
        std::vector<Span> want;
    };
    constexpr auto optical = TransitionKind::opticalDissolve, cross = TransitionKind::crossDissolve;
    const Case cases[] = {
        // Two 10 s clips joined by a 25-frame dissolve: clip 0 covers
        // 0 ..< 250, clip 1 225 ..< 475. Only an optical dissolve prints each
        // clip's own picture beside it: 187 ..< 225 and 250 ..< 288; a cross
        // dissolve makes no such stretch and no cut of its own there. A
        // motion blur layer over 60 ..< 100 asks for clip 0's previous frame
        // (track 6); clip 1's person matte (track 5) covers 300 ..< 320.
        {"optical dissolve",
         {{250, optical, 25}, {250}},
         true,
         {
             {0, 60, {1}, {}},
             {60, 100, {1, 6}, {}},
             {100, 187, {1}, {}},
             {187, 225, {1}, RenderDupe{187, 225}},
             {225, 250, {1, 2}, {}, true}, // the dissolve itself has no dupe look
             {250, 288, {2}, RenderDupe{250, 288}},
             {288, 300, {2}, {}},
             {300, 320, {2, 5}, {}},
             {320, 475, {2}, {}},
         }},
        {"cross dissolve",
         {{250, cross, 25}, {250}},
         true,
         {
             {0, 60, {1}, {}},
             {60, 100, {1, 6}, {}},
             {100, 225, {1}, {}},
             {225, 250, {1, 2}, {}, true},
             {250, 300, {2}, {}},
             {300, 320, {2, 5}, {}},
             {320, 475, {2}, {}},
         }},
        // Clip 0 covers 0 ..< 100 and goes out through 20 frames of cross
        // dissolve; clip 1 (50 frames) covers 80 ..< 130, shows its own
        // picture over 100 ..< 110 and goes out through 20 frames of optical
        // dissolve into clip 2, 110 ..< 210. The outgoing stretch would begin
        // at 110 − 38 = 72 but stops where the cross dissolve ends, at 100;
        // the incoming one runs from 130 to 130 + 38 = 168.
        {"a few frames left after the incoming transition",
         {{100, cross, 20}, {50, optical, 20}, {100}},
         false,
         {
             {0, 80, {1}, {}},
             {80, 100, {1, 2}, {}, true},
             {100, 110, {2}, RenderDupe{100, 110}},
             {110, 130, {2, 1}, {}, true},
             {130, 168, {1}, RenderDupe{130, 168}},
             {168, 210, {1}, {}},
         }},
        // As above with a 40-frame clip 1, 80 ..< 120: its cross dissolve ends
        // at 100 where its optical dissolve begins, so no frame of its own is
        // left and there is no outgoing stretch (not 100 − 38 = 62 ..< 100).
        // Clip 2 covers 100 ..< 200; its stretch runs 120 ..< 158.
        {"no frame left after the incoming transition",
         {{100, cross, 20}, {40, optical, 20}, {100}},
         false,
         {
             {0, 80, {1}, {}},
             {80, 100, {1, 2}, {}, true},
             {100, 120, {2, 1}, {}, true},
             {120, 158, {1}, RenderDupe{120, 158}},
             {158, 200, {1}, {}},
         }},
        // The mirror image: clip 1 (50 frames, 80 ..< 130) comes in through an
        // optical dissolve and goes out through a cross dissolve at 110, so
        // its incoming stretch stops at 110, not at 100 + 38 = 138. Clip 0's
        // outgoing stretch runs 80 − 38 = 42 ..< 80; clip 2 covers 110 ..< 210.
        {"a few frames left before the outgoing transition",
         {{100, optical, 20}, {50, cross, 20}, {100}},
         false,
         {
             {0, 42, {1}, {}},
             {42, 80, {1}, RenderDupe{42, 80}},
             {80, 100, {1, 2}, {}, true},
             {100, 110, {2}, RenderDupe{100, 110}},
             {110, 130, {2, 1}, {}, true},
             {130, 210, {1}, {}},
         }},
        // Clip 1 (80 frames, 80 ..< 160) comes in and goes out through 20-frame
        // optical dissolves and shows 40 frames of its own, 100 ..< 140, fewer
        // than 2 × 38. The first dissolve's incoming stretch, 100 ..< 138, and
        // the second's outgoing one, 140 − 38 = 102 ..< 140, overlap over
        // 102 ..< 138, where the earlier one wins. Clip 0's stretch runs
        // 42 ..< 80, clip 2 (140 ..< 240) has 160 ..< 198.
        {"two optical dissolves around a short clip",
         {{100, optical, 20}, {80, optical, 20}, {100}},
         false,
         {
             {0, 42, {1}, {}},
             {42, 80, {1}, RenderDupe{42, 80}},
             {80, 100, {1, 2}, {}, true},
             {100, 102, {2}, RenderDupe{100, 138}},
             {102, 138, {2}, RenderDupe{100, 138}},
             {138, 140, {2}, RenderDupe{102, 140}},
             {140, 160, {2, 1}, {}, true},
             {160, 198, {1}, RenderDupe{160, 198}},
             {198, 240, {1}, {}},
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Project project{64, 36, 25};
        const MediaItem item = videoItem(30.0);
        project.media.append(item);
        MediaTable media;
        media.set(item.id, loadedVideo(item, 25));
        for (const Joined& j : c.clips) {
            Clip clip = clipOf(item, 0, j.frames);
            if (j.out)
                clip.transitionOut = Transition{*j.out, j.outFrames, std::nullopt, std::nullopt};
            project.clips.append(clip);
        }
        std::unordered_map<std::size_t, std::vector<FrameRange>> mattes;
        if (c.layersAndMatte) {
            project.effects.append(layer(EffectKind::motionBlur, 60, 40));
            project.effects.append(layer(EffectKind::sepia, 120, 10)); // an ordinary layer makes no cut
            mattes[1] = {{300, 320}};
        }

        const auto placements = project.clipPlacements();
        ASSERT_EQ(placements.size(), c.clips.size());
        const std::int64_t end = c.want.back().b;
        ASSERT_EQ(placements.back().end, end);
        const auto made = CompositionBuilder::instructions(project, placements, media, end, scene(), {}, mattes, {}, {});

        std::ostringstream gotSpans, wantSpans;
        for (const auto& got : made)
            gotSpans << std::llround(got->timeRange().start.seconds() * 25) << " ";
        for (const Span& w : c.want)
            wantSpans << w.a << " ";
        EXPECT_EQ(made.size(), c.want.size()) << "spans start at " << gotSpans.str() << "instead of " << wantSpans.str();
        for (std::size_t k = 0; k < std::min(made.size(), c.want.size()); ++k) {
            const RenderInstruction& got = *made[k];
            const Span& w = c.want[k];
            const TimeRange wantRange = TimeRange::fromStartEnd(Time(w.a, 25), Time(w.b, 25));
            EXPECT_EQ(got.timeRange(), wantRange) << "span " << k;
            if (got.timeRange() != wantRange)
                break; // the spans after a misplaced cut no longer pair up
            EXPECT_EQ(got.requiredSourceTrackIDs().value_or(std::vector<std::int32_t>{}), w.tracks) << "span " << w.a;
            if (got.dupe() != w.dupe) {
                std::ostringstream gotDupe, wantDupe;
                printDupe(got.dupe(), gotDupe);
                printDupe(w.dupe, wantDupe);
                ADD_FAILURE() << "span " << w.a << ": " << gotDupe.str() << ", expected " << wantDupe.str();
            }
            EXPECT_EQ(got.transition().has_value(), w.transition) << "span " << w.a;
        }
    }
}

TEST(RenderTransition, progressNeverReachesZeroOrOneInside)
{
    RenderTransition t;
    t.startFrame = 100;
    t.duration = 9;
    struct Case {
        std::int64_t frame;
        double progress;
    };
    for (Case c : {Case{100, 0.1}, Case{108, 0.9}, Case{104, 0.5}, Case{99, 0.0}, Case{50, 0.0}, Case{109, 1.0},
                   Case{200, 1.0}})
        EXPECT_NEAR(t.progress(c.frame), c.progress, 1e-12) << "frame " << c.frame;

    RenderTransition broken;
    broken.duration = -1; // 0 / 0
    EXPECT_EQ(broken.progress(broken.startFrame - 1), 0.0);
}

TEST(RenderScene, backgroundCoversExactlyTheCanvas)
{
    const auto s = scene(1920, 1080);
    const auto& e = s->background().extent();
    EXPECT_FALSE(e.isInfinite());
    EXPECT_EQ(e.rect(), (Rect{0, 0, 1920, 1080}));
}

TEST(RenderDupe, equalWhenBothEndsAreEqual)
{
    EXPECT_EQ((RenderDupe{10, 20}), (RenderDupe{10, 20}));
    EXPECT_NE((RenderDupe{10, 20}), (RenderDupe{10, 21}));
    EXPECT_NE((RenderDupe{11, 20}), (RenderDupe{10, 20}));
}

} // namespace
} // namespace renderInstructionTests
} // namespace ravelmoss

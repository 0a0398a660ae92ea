#include "core/pipeline/CompositionBuilder.h"
#include "core/pipeline/RenderInstruction.h"
#include "core/pipeline/tests/PipelineTesting.h"

#include <gtest/gtest.h>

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
    // Two 10 s clips at 25 fps joined by a 25-frame dissolve: clip 0 covers
    // 0 ..< 250, clip 1 225 ..< 475. Only an optical dissolve prints each
    // clip's own picture beside it: the 38 frames (1.5 × 25, rounded) of
    // 187 ..< 225 and 250 ..< 288; a cross dissolve makes no such stretch and
    // no cut of its own there. A motion blur layer over 60 ..< 100 asks for
    // clip 0's previous frame (track 6); clip 1's person matte (track 5)
    // covers 300 ..< 320.
    using namespace pipelinetest;
    struct Span {
        std::int64_t a, b;
        std::vector<std::int32_t> tracks;
        std::optional<RenderDupe> dupe;
        bool transition = false;
    };
    struct Case {
        TransitionKind kind;
        std::vector<Span> want;
    };
    const Case cases[] = {
        {TransitionKind::opticalDissolve,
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
        {TransitionKind::crossDissolve,
         {
             {0, 60, {1}, {}},
             {60, 100, {1, 6}, {}},
             {100, 225, {1}, {}},
             {225, 250, {1, 2}, {}, true},
             {250, 300, {2}, {}},
             {300, 320, {2, 5}, {}},
             {320, 475, {2}, {}},
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind == TransitionKind::opticalDissolve ? "optical dissolve" : "cross dissolve");
        Project project{64, 36, 25};
        const MediaItem item = videoItem(30.0);
        project.media.append(item);
        MediaTable media;
        media.set(item.id, loadedVideo(item, 25));
        Clip first = clipOf(item, 0, 250);
        first.transitionOut = Transition{c.kind, 25, std::nullopt, std::nullopt};
        project.clips.append(first);
        project.clips.append(clipOf(item, 250, 250));
        project.effects.append(layer(EffectKind::motionBlur, 60, 40));
        project.effects.append(layer(EffectKind::sepia, 120, 10)); // an ordinary layer makes no cut
        const std::unordered_map<std::size_t, std::vector<FrameRange>> mattes{{1, {{300, 320}}}};

        const auto placements = project.clipPlacements();
        ASSERT_EQ(placements.size(), 2u);
        ASSERT_EQ(placements[1].start, 225);
        const auto made = CompositionBuilder::instructions(project, placements, media, 475, scene(), {}, mattes, {}, {});

        std::ostringstream gotSpans, wantSpans;
        for (const auto& got : made)
            gotSpans << std::llround(got->timeRange().start.seconds() * 25) << " ";
        for (const Span& w : c.want)
            wantSpans << w.a << " ";
        ASSERT_EQ(made.size(), c.want.size()) << "spans start at " << gotSpans.str() << "instead of " << wantSpans.str();
        for (std::size_t k = 0; k < made.size(); ++k) {
            const RenderInstruction& got = *made[k];
            const Span& w = c.want[k];
            EXPECT_EQ(got.timeRange(), TimeRange::fromStartEnd(Time(w.a, 25), Time(w.b, 25)))
                << "span " << k << ": " << got.timeRange().description();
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

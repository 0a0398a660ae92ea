// The playful transitions, probed where their timelines and geometry say
// what a viewer sees.

#include "core/transitions/TransitionRenderer.h"
#include "core/transitions/scripted/PlayTransitions.h"
#include "core/transitions/tests/TransitionTestSupport.h"

#include "platform/image/RenderHeadroom.h"

#include <cmath>

namespace ravelmoss {
namespace {

using namespace testing;
using image::Image;

const Rect frame{0, 0, 64, 36};
const RGBA red{1, 0, 0, 1};
const RGBA blue{0, 0, 1, 1};
const RGBA grey{0.4f, 0.4f, 0.4f, 1};

Frame draw(TransitionKind kind, const Image& from, const Image& to, double p, int frames = 30, Rect extent = frame)
{
    return testing::render(TransitionRenderer::render(from, to, kind, p, extent, frames), extent);
}

int count(const Frame& f, const std::function<bool(RGBA)>& test)
{
    int n = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) n += test(f.at(x, y));
    return n;
}

const TransitionKind playKinds[] = {TransitionKind::laserShow, TransitionKind::splitFlap, TransitionKind::videoWall,
                                    TransitionKind::slideProjector};

TEST(PlayTransitions, everyKindIsFiniteDeterministicAndEndsOnTheIncomingPicture)
{
    for (TransitionKind kind : playKinds) {
        SCOPED_TRACE(std::string(kind.rawValue()));
        for (double p : {0.1, 0.3, 0.5, 0.7, 0.9}) {
            const Frame a = draw(kind, solid(red), solid(blue), p);
            ASSERT_EQ(a.width, 64);
            EXPECT_EQ(largestDifference(a, draw(kind, solid(red), solid(blue), p)), 0.0f) << p;
            for (float v : a.rgba) ASSERT_TRUE(std::isfinite(v)) << p;
        }
        const Frame tiny = testing::render(
            TransitionRenderer::render(solid(red, 1, 1), solid(blue, 1, 1), kind, 0.45, {0, 0, 1, 1}, 30), {0, 0, 1, 1});
        for (float v : tiny.rgba) EXPECT_TRUE(std::isfinite(v));
        EXPECT_LT(largestDifference(draw(kind, solid(red), solid(grey), 0.9999), testing::render(solid(grey))), 3e-3f);
        EXPECT_LT(largestDifference(draw(kind, solid(grey), solid(red), 1e-4), testing::render(solid(grey))), 3e-3f);
        image::RenderHeadroomScope headroom(2.0);
        const Frame end = draw(kind, solid(red), solid({2.5f, 2.5f, 2.5f, 1}), 0.9999);
        EXPECT_GT(end.at(32, 18)[1], 2.0f);
    }
}

TEST(PlayTransitions, lasersSweepGreenFromTheLeftAndRedFromTheRightAndFlashAtTheCut)
{
    // The projectors stand at (19.2, 0.36) and (44.8, 0.36); their apertures
    // flare in their own colours.
    const Frame show = draw(TransitionKind::laserShow, solid(grey), solid(grey), 0.3);
    const RGBA left = show.at(19, 0), right = show.at(44, 0);
    EXPECT_GT(left[1], left[0] + 0.2f);
    EXPECT_GT(right[0], right[1] + 0.2f);
    // The flash peaks at 0.5 at alpha 0.65 of near white.
    const RGBA flash = draw(TransitionKind::laserShow, solid({0, 0, 0, 1}), solid({0, 0, 0, 1}), 0.5).at(32, 30);
    EXPECT_GT(flash[1], 0.6f);
    // By 0.95 the beams and the flash are gone; the picture is still dim.
    const RGBA late = draw(TransitionKind::laserShow, solid(grey), solid(grey), 0.95).at(32, 30);
    EXPECT_LT(late[1], 0.4f);
}

TEST(PlayTransitions, theFlapBoardFlipsThroughLettersToTheNextPicture)
{
    struct Case {
        std::int64_t frames;
        Rect extent;
        double columns, rows, steps, flap;
    } cases[] = {
        {30, {0, 0, 1920, 1080}, 18, 7, 8, 0.09},
        {1, {0, 0, 1920, 1080}, 18, 7, 2, 1.25},
        {299, {0, 0, 1920, 1080}, 18, 7, 24, 0.03},
        {30, {0, 0, 1080, 1920}, 10, 13, 8, 0.09},
    };
    for (const Case& c : cases) {
        const auto s = TransitionRenderer::splitFlapSettings(0.5, c.frames, c.extent);
        EXPECT_EQ(s.columns, c.columns) << c.frames;
        EXPECT_EQ(s.rows, c.rows) << c.frames;
        EXPECT_EQ(s.steps, c.steps) << c.frames;
        EXPECT_NEAR(s.flap, c.flap, 1e-12) << c.frames;
    }
    EXPECT_NEAR(TransitionRenderer::splitFlapSettings(0.5, 30, frame).shutter, (0.5 / 31) / 0.09, 1e-12);
    EXPECT_NEAR(TransitionRenderer::splitFlapSettings(0.05, 30, frame).shown, 0.5, 1e-12);
    // Mid-flip most of the board is black cards and dark housing.
    const Frame flipping = draw(TransitionKind::splitFlap, solid(red), solid(blue), 0.3);
    EXPECT_GT(count(flipping, [](RGBA c) { return c[0] < 0.1f && c[2] < 0.1f; }), 64 * 36 / 3);
}

TEST(PlayTransitions, aWallOfMonitorsSwitchesOneByOneInASnake)
{
    using TransitionRenderer::WallLayout;
    EXPECT_EQ(TransitionRenderer::videoWallLayout({0, 0, 1920, 1080}), (WallLayout{4, 3}));
    EXPECT_EQ(TransitionRenderer::videoWallLayout({0, 0, 500, 500}), (WallLayout{2, 3}));
    EXPECT_EQ(TransitionRenderer::videoWallLayout({0, 0, 1080, 1920}), (WallLayout{2, 5}));
    // At 0.3 of 30 frames the monitors whose start 0.16 + 0.42 s / 11 has
    // passed show the whole incoming picture: s = 0 to 3, the top row
    // (left to right); the second row, whose snake runs right to left, not yet.
    const auto early = TransitionRenderer::videoWallStates(8, 30, 0.3, {4, 3});
    for (int i = 0; i < 12; ++i) EXPECT_EQ(early[std::size_t(i)].content, i < 4 ? 1 : 0) << i;
    // Just after 0.68 all switch together to their pieces of it, rolling.
    for (const auto& m : TransitionRenderer::videoWallStates(21, 30, 0.69, {4, 3})) {
        EXPECT_EQ(m.content, 2);
        EXPECT_GT(m.roll, 0);
    }
    for (const auto& m : TransitionRenderer::videoWallStates(24, 30, 0.8, {4, 3})) {
        EXPECT_EQ(m.roll, 0);
        EXPECT_EQ(m.snow, 0);
    }
    // On screen at 0.3: the top row's tubes blue (the whole incoming
    // picture), the bottom row's still red; dark cabinets between them.
    const Frame wall = draw(TransitionKind::videoWall, solid(red), solid(blue), 0.3);
    const RGBA top = wall.at(8, 30), bottom = wall.at(8, 5);
    EXPECT_GT(top[2], top[0] + 0.2f);
    EXPECT_GT(bottom[0], bottom[2] + 0.2f);
    const RGBA gap = wall.at(16, 18);
    EXPECT_LT(std::max({gap[0], gap[1], gap[2]}), 0.1f);
}

TEST(PlayTransitions, aSlideDropsOutOfTheProjectorAndTheNextDropsIn)
{
    // With the gate empty only the warm lamp light shows, whatever the slides.
    const Frame empty = draw(TransitionKind::slideProjector, solid(red), solid(blue), 0.35);
    EXPECT_EQ(largestDifference(empty, draw(TransitionKind::slideProjector, solid(grey), solid(grey), 0.35)), 0.0f);
    const RGBA lamp = empty.at(32, 18);
    EXPECT_GT(lamp[0], 0.7f);
    EXPECT_GT(lamp[0], lamp[2]);
    // At 0.5 the incoming slide hangs 1.05 × 36 × (1 − smoothstep(0.444))² ≈
    // 12.9 above its place: the lamp shows below it, the slide above.
    const Frame dropping = draw(TransitionKind::slideProjector, solid(red), solid(blue), 0.5);
    EXPECT_GT(dropping.at(32, 4)[0], dropping.at(32, 4)[2]);
    EXPECT_GT(dropping.at(32, 30)[2], dropping.at(32, 30)[0] + 0.3f);
}

} // namespace
} // namespace ravelmoss

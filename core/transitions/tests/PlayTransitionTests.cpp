// The playful transitions, probed where their timelines and geometry say
// what a viewer sees.

#include "core/transitions/TransitionRenderer.h"
#include "core/transitions/scripted/PlayTransitions.h"
#include "core/transitions/tests/ScriptedTestSupport.h"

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

float insideDifference(const Frame& a, const Frame& b)
{
    float most = 0;
    for (int y = 1; y + 1 < a.height; ++y)
        for (int x = 1; x + 1 < a.width; ++x)
            for (std::size_t c = 0; c < 3; ++c) most = std::max(most, std::abs(a.at(x, y)[c] - b.at(x, y)[c]));
    return most;
}

const TransitionKind playKinds[] = {TransitionKind::laserShow, TransitionKind::splitFlap, TransitionKind::videoWall,
                                    TransitionKind::slideProjector, TransitionKind::instantPhoto,
                                    TransitionKind::windscreenWiper, TransitionKind::contactSheet,
                                    TransitionKind::overheadProjector, TransitionKind::flatbedEditor};

TEST(PlayTransitions, everyKindIsFiniteDeterministicAndEndsOnTheIncomingPicture)
{
    for (TransitionKind kind : playKinds) {
        SCOPED_TRACE(std::string(kind.rawValue()));
        expectFiniteAndRepeatable(kind);
        // Inside a one-pixel border (where a picture mapped onto the frame
        // through a fractional edge blends with what lies behind it).
        // At the start the instant photo's flash still glows and the rain
        // already dulls the windscreen, as they should.
        if (kind != TransitionKind::overheadProjector) {
            EXPECT_LT(insideDifference(draw(kind, solid(red), solid(grey), 0.9999), testing::render(solid(grey))), 3e-3f);
        }
        // The overhead projector's dust lies on its glass from start to end.
        if (kind != TransitionKind::instantPhoto && kind != TransitionKind::windscreenWiper &&
            kind != TransitionKind::overheadProjector) {
            EXPECT_LT(insideDifference(draw(kind, solid(grey), solid(red), 1e-4), testing::render(solid(grey))), 3e-3f);
        }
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

TEST(PlayTransitions, anInstantPrintDevelopsOverTheDarkenedShotAndTheViewZoomsIntoIt)
{
    const Image rows = picture(64, 36, [](int, int y) { return RGBA{0.2f, float(y) / 35, 0.5f, 1}; });
    // At 0.3 the print lies over the outgoing picture, blurred and darkened
    // by 1.6 stops: 0.4 × 2^−1.6 in the corners.
    const Frame print = draw(TransitionKind::instantPhoto, solid(grey), rows, 0.3);
    const float dark = 0.4f * float(std::exp2(-1.6));
    expectPixel(print, 1, 34, {dark, dark, dark, 1}, 0.01f);
    expectPixel(print, 62, 1, {dark, dark, dark, 1}, 0.01f);
    EXPECT_GT(std::abs(print.at(32, 18)[1] - dark), 0.05f);
    // From 0.8 the print's window fills the frame with the incoming picture.
    const Frame zoomed = draw(TransitionKind::instantPhoto, solid(grey), rows, 0.85);
    for (int y : {3, 18, 32}) expectPixel(zoomed, 32, y, {0.2f, float(y) / 35, 0.5f, 1}, 0.01f);
}

TEST(PlayTransitions, rainBeadsOnTheGlassUntilTheWiperSweepsItClear)
{
    // Runners break away one by one between t = 0.15 and 0.65 and only fall.
    EXPECT_TRUE(TransitionRenderer::wiperRunners(0.15, frame).empty());
    const auto all = TransitionRenderer::wiperRunners(0.7, frame);
    EXPECT_EQ(all.size(), 8u);
    for (const auto& r : all) {
        EXPECT_LE(r.head, r.top);
        EXPECT_GE(r.top, 0.6 * 36);
    }
    EXPECT_EQ(all, TransitionRenderer::wiperRunners(0.7, frame));
    // Before 0.42 nothing is swept: none of the incoming blue shows (the
    // beads' highlights are white, not blue).
    const Frame rainy = draw(TransitionKind::windscreenWiper, solid(red), solid(blue), 0.4);
    EXPECT_EQ(count(rainy, [](RGBA c) { return c[2] > c[0] + 0.3f; }), 0);
    // Halfway through the sweep (0.61) the blade stands near the vertical:
    // clean glass onto the incoming picture on the left, rain on the right.
    const Frame sweeping = draw(TransitionKind::windscreenWiper, solid(red), solid(blue), 0.61);
    EXPECT_GT(sweeping.at(4, 18)[2], 0.9f);
    EXPECT_GT(sweeping.at(60, 18)[0], 0.5f);
    // From 0.8 the whole glass is swept.
    EXPECT_LT(largestDifference(draw(TransitionKind::windscreenWiper, solid(red), solid(blue), 0.85),
                                testing::render(solid(blue))),
              2e-3f);
}

TEST(PlayTransitions, theShotJoinsAContactSheetAndALoupeFindsTheNext)
{
    // At 0.2 the whole sheet is in view: the outgoing frame (a white shot's
    // print) left of the middle at (26.9, 18), the incoming one (a black
    // shot's) right of it at (37.1, 18).
    const Image white = solid({1, 1, 1, 1}), black = solid({0, 0, 0, 1});
    const Frame sheet = draw(TransitionKind::contactSheet, white, black, 0.2);
    EXPECT_GT(sheet.at(27, 18)[0], 0.6f);
    EXPECT_LT(sheet.at(37, 18)[0], 0.1f);
    // Near the end the loupe covers the frame and shows the incoming shot.
    const Image rows = picture(64, 36, [](int, int y) { return RGBA{0.3f, float(y) / 35, 0.6f, 1}; });
    const Frame end = draw(TransitionKind::contactSheet, white, rows, 0.999);
    // (The glass's rim shading has faded with its bending, so the corners,
    // under the rim, are not darkened.)
    for (int y : {1, 4, 18, 31, 34})
        for (int x : {1, 32, 62}) expectPixel(end, x, y, {0.3f, float(y) / 35, 0.6f, 1}, 0.02f);
}

TEST(PlayTransitions, aHandSwapsTransparenciesOnTheProjectorsLitStage)
{
    // At the ends the picture fills the frame, with a few specks of dust.
    auto near = [](RGBA want) { return [want](RGBA c) { return std::abs(c[0] - want[0]) < 0.01f && std::abs(c[2] - want[2]) < 0.01f; }; };
    EXPECT_GT(count(draw(TransitionKind::overheadProjector, solid(red), solid(blue), 1e-4), near(red)), 64 * 36 * 97 / 100);
    EXPECT_GT(count(draw(TransitionKind::overheadProjector, solid(red), solid(blue), 0.9999), near(blue)),
              64 * 36 * 97 / 100);
    // Between the sheets (0.42 to 0.5) the bare glass glows warm white in the
    // middle, none of either picture on it, and the dim room surrounds it.
    const Frame bare = draw(TransitionKind::overheadProjector, solid(red), solid(blue), 0.46);
    const RGBA glass = bare.at(32, 18);
    EXPECT_GT(glass[1], 0.6f);
    EXPECT_NEAR(glass[0], glass[1], 0.1f);
    EXPECT_GE(glass[1], glass[2]);
    EXPECT_LT(bare.at(1, 34)[1], 0.5f * glass[1]);
}

TEST(PlayTransitions, aFilmEditingTableRunsTheSplicedStripThroughItsViewer)
{
    // At 0.3 the whole table shows: the viewer (16.6 to 47.4 across, 13 to
    // 31.7 up) with the outgoing picture, the grey-green deck around it.
    const Frame table = draw(TransitionKind::flatbedEditor, solid(red), solid(blue), 0.3);
    EXPECT_GT(table.at(32, 22)[0], table.at(32, 22)[2] + 0.3f);
    const RGBA deck = table.at(2, 33);
    EXPECT_LT(deck[0], 0.3f);
    EXPECT_GE(deck[1], deck[0]);
    // By 0.6 the splice has passed the gate: the viewer shows the incoming
    // picture, running.
    const RGBA running = draw(TransitionKind::flatbedEditor, solid(red), solid(blue), 0.6).at(32, 22);
    EXPECT_GT(running[2], running[0] + 0.3f);
}

TEST(PlayTransitions, theEditorsStripFramesAreReducedWithoutAliasing)
{
    // One-pixel stripes reduced to 7 × 4, as the strip's frames are: each
    // small pixel covers about nine stripes, so it is their mean, 0.5. A
    // bilinear reduction reads two stripes per pixel and swings from 0.08 to
    // 0.92 across the row.
    const Image stripes = picture(64, 36, [](int x, int) {
        const float v = x % 2 ? 1.0f : 0.0f;
        return RGBA{v, v, v, 1};
    });
    const Image small = TransitionRenderer::lanczosResize(stripes, 7, 4);
    ASSERT_EQ(small.extent().rect(), (Rect{0, 0, 7, 4}));
    const Frame f = testing::render(small, {0, 0, 7, 4});
    for (int y = 1; y < 3; ++y)
        for (int x = 1; x < 6; ++x)
            expectPixel(f, x, y, {0.5f, 0.5f, 0.5f, 1}, 0.06f);
    EXPECT_TRUE(TransitionRenderer::lanczosResize(Image(), 7, 4).isEmpty());
    EXPECT_TRUE(TransitionRenderer::lanczosResize(stripes, 0, 4).isEmpty());
}

} // namespace
} // namespace ravelmoss

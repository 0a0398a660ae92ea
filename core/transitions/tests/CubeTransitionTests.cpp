// The block transitions on the stage (digitized, dominoes), probed at
// 64 × 36 where their cameras and timings put the pictures.

#include "core/transitions/TransitionRenderer.h"
#include "core/transitions/scripted/stage/Digitized.h"
#include "core/transitions/scripted/stage/Dominoes.h"
#include "core/transitions/tests/ScriptedTestSupport.h"

#include "core/render/kit/SeededRandoms.h"
#include "platform/image/RenderHeadroom.h"

#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::cubeTransitionTests {
namespace {

using namespace testing;
using image::Image;

const Rect frame{0, 0, 64, 36};

Frame draw(TransitionKind kind, const Image& from, const Image& to, double p, Rect extent = frame)
{
    return testing::render(TransitionRenderer::render(from, to, kind, p, extent, 30), frame);
}

// Dark enough (below 0.55 ÷ 1.4) that the digitized glow adds nothing.
const RGBA darkRed{0.3f, 0.02f, 0.02f, 1};
const RGBA darkBlue{0.02f, 0.02f, 0.3f, 1};
const RGBA darkGreen{0.02f, 0.3f, 0.02f, 1};
const RGBA darkYellow{0.3f, 0.3f, 0.02f, 1};

// Blue inside, a red border two pixels wide: shows whether a picture fills
// the frame exactly.
Image bordered()
{
    return picture(64, 36, [](int x, int y) {
        return x < 2 || x > 61 || y < 2 || y > 33 ? darkRed : darkBlue;
    });
}

const TransitionKind cubeKinds[] = {TransitionKind::digitized, TransitionKind::dominoes};

TEST(CubeTransitions, everyKindIsFiniteDeterministicAndKeepsHighDynamicRangeLight)
{
    for (TransitionKind kind : cubeKinds) {
        SCOPED_TRACE(std::string(kind.rawValue()));
        expectFiniteAndRepeatable(kind);
        // Once the flat picture has gone, the stage itself keeps light above white.
        image::RenderHeadroomScope headroom(2.0);
        const Frame lit = draw(kind, solid({2.5f, 2.0f, 1.5f, 1}), solid({0, 0, 1, 1}), 0.05);
        float most = 0;
        for (std::size_t i = 0; i < lit.rgba.size(); i += 4) most = std::max(most, lit.rgba[i]);
        EXPECT_GT(most, 1.5f);
    }
}

TEST(CubeTransitions, aStageThatCannotDrawCutsAtTheMiddle)
{
    // The stage draws nothing wider than 16384 pixels; the pictures stand in.
    const Rect huge{0, 0, 20000, 11250};
    for (TransitionKind kind : cubeKinds) {
        SCOPED_TRACE(std::string(kind.rawValue()));
        expectPixel(draw(kind, solid(darkRed), solid(darkBlue), 0.49, huge), 20, 20, darkRed);
        expectPixel(draw(kind, solid(darkRed), solid(darkBlue), 0.5, huge), 20, 20, darkBlue);
    }
}

// ---------------------------------------------------------------- digitized

TEST(Digitized, theStandingWallAndTheFinishedOneFillTheFrameExactly)
{
    // 0.02: the flat outgoing picture has just gone and the wall still
    // stands; 0.95: every incoming cube has landed and the flat incoming
    // picture has not begun. Either wall shows its picture edge to edge.
    struct Case {
        double p;
        bool outgoing;
    };
    for (Case c : {Case{0.02, true}, Case{0.95, false}}) {
        SCOPED_TRACE(c.p);
        const Image other = solid(darkGreen);
        const Frame f = c.outgoing ? draw(TransitionKind::digitized, bordered(), other, c.p)
                                   : draw(TransitionKind::digitized, other, bordered(), c.p);
        for (auto [x, y] : {std::pair{0, 18}, {63, 18}, {32, 0}, {32, 35}, {0, 0}, {63, 35}})
            EXPECT_EQ(leadingChannel(f.at(x, y)), 0) << x << "," << y;
        for (auto [x, y] : {std::pair{4, 18}, {59, 18}, {32, 4}, {32, 31}, {32, 18}})
            EXPECT_EQ(leadingChannel(f.at(x, y)), 2) << x << "," << y;
        // The standing wall faces the camera: its middle shows the picture
        // nearly at full strength. (The finished wall's edges glow brighter.)
        if (c.outgoing) {
            EXPECT_NEAR(f.at(32, 18)[2], darkBlue[2], 0.08f);
        }
    }
}

TEST(Digitized, theFlatPicturesCoverTheStartAndTheEnd)
{
    const Image from = solid(darkRed), to = solid(darkBlue);
    EXPECT_LT(largestDifference(draw(TransitionKind::digitized, from, to, 0.001), testing::render(from)), 0.01f);
    EXPECT_LT(largestDifference(draw(TransitionKind::digitized, from, to, 0.999), testing::render(to)), 0.01f);
}

TEST(Digitized, theWallHasFallenAwayFromTheTopOfTheFrameMidway)
{
    // At 0.3 the collapse has run 0.76 s; the top rows, released by 0.3 s,
    // have fallen some ten cubes under gravity 98, leaving the top of the
    // view (above 17 cubes, pixel rows 31 and up) to the dark background.
    const Frame f = draw(TransitionKind::digitized, solid(darkRed), solid(darkBlue), 0.3);
    const int dark = countPixels(f, [](RGBA c) { return std::max({c[0], c[1], c[2]}) < 0.03f; }, 0, 31, 64, 36);
    EXPECT_GT(dark, 0.9 * 64 * 5);
    // At the start the same rows were the picture.
    const Frame start = draw(TransitionKind::digitized, solid(darkRed), solid(darkBlue), 0.02);
    EXPECT_EQ(countPixels(start, [](RGBA c) { return std::max({c[0], c[1], c[2]}) < 0.03f; }, 0, 31, 64, 36), 0);
}

TEST(Digitized, fallingCubesDropRowByRowAndRightThemselves)
{
    using TransitionRenderer::fallingCubes;
    EXPECT_TRUE(fallingCubes(36, 0, 1.0, 35.5f, 20).empty());

    // Row r starts to fall at land − T, land = 1.05 r ÷ 20 + 0.12 + 0.035 d,
    // T = √(2 (21.5 − r) ÷ 98): by time 0 rows 0 to 7 are in the air (row
    // 7 lands by 0.5225 and needs 0.544 to fall; row 8 lands from 0.54 and
    // needs only 0.525).
    const auto atZero = fallingCubes(36, 20, 0.0, 35.5f, 20);
    ASSERT_EQ(atZero.size(), 8u * 36);
    for (const auto& piece : atZero) {
        const auto& part = std::get<Stage::Print::Part>(piece.frontPrint.value);
        EXPECT_LT(part.rect.y, 8.0f / 20);
        EXPECT_EQ(piece.front, 1);
        EXPECT_EQ(piece.material, Stage::Material::glowing);
    }
    // Cube 0 (column 0, row 0): fallen 49 τ² from 21.5 above its rest.
    const double land = 0.12 + 0.035 * seededRandoms(0, 21), T = std::sqrt(43.0 / 98);
    const double tau = T - land;
    EXPECT_NEAR(atZero[0].pose.position.y, 0.5 + 21.5 - 49 * tau * tau, 1e-4);
    EXPECT_NEAR(atZero[0].pose.position.x, 0.5, 1e-6);
    // Its tilt: (2 d + 1.5) s² radians with s = 1 − τ ÷ T.
    const double s = 1 - tau / T;
    const double angle = 2 * std::acos(std::min(1.0f, atZero[0].pose.orientation.w));
    EXPECT_NEAR(angle, (2 * seededRandoms(0, 25) + 1.5) * s * s, 1e-4);

    // By 1.4 s every cube has landed and its bounce is under 1 % of a cube;
    // each lies upright in its place showing its cell of the picture.
    const auto landed = fallingCubes(36, 20, 1.4, 35.5f, 20);
    ASSERT_EQ(landed.size(), 720u);
    for (std::size_t k = 0; k < landed.size(); ++k) {
        const int c = int(k % 36), r = int(k / 36);
        const auto& p = landed[k].pose;
        EXPECT_NEAR(p.position.x, c + 0.5f, 1e-5);
        EXPECT_NEAR(p.position.y, r + 0.5f, 0.01f);
        EXPECT_NEAR(p.position.z, -0.5f, 1e-6);
        EXPECT_FLOAT_EQ(p.orientation.w, 1);
        const auto& part = std::get<Stage::Print::Part>(landed[k].frontPrint.value);
        EXPECT_FLOAT_EQ(part.rect.x, c / 35.5f);
        EXPECT_FLOAT_EQ(part.rect.w, 1 / 20.0f);
    }
}

// ---------------------------------------------------------------- dominoes

TEST(Dominoes, theFieldCoversTheFloorSeenInAnyFrame)
{
    // The corner rays of a 16:9 view meet the floor at x ±10.96, z 9.59 and
    // x ±20.23, z −17.71: 42 columns from one unit left of the view, 26 rows.
    const auto wide = TransitionRenderer::dominoLayout(16.0f / 9);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->columns, 42);
    EXPECT_EQ(wide->rows, 26);
    EXPECT_NEAR(-wide->x0, 21.235f, 0.01f);
    EXPECT_NEAR(wide->zmax, 9.59f, 0.01f);
    EXPECT_NEAR(24.579496f - (wide->zmax + 1.25f), 13.73f, 0.01f); // where the eye moves to
    // The rows depend only on the camera.
    struct Case {
        float aspect;
        int columns;
    };
    for (Case c : {Case{9.0f / 16, 16}, Case{1, 25}}) {
        const auto layout = TransitionRenderer::dominoLayout(c.aspect);
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->columns, c.columns) << c.aspect;
        EXPECT_EQ(layout->rows, 26) << c.aspect;
    }
}

// Outgoing: left half red, right half green. Incoming: top half blue,
// bottom half yellow.
Image halves() { return picture(64, 36, [](int x, int) { return x < 32 ? darkRed : darkGreen; }); }
Image layers() { return picture(64, 36, [](int, int y) { return y >= 18 ? darkBlue : darkYellow; }); }

TEST(Dominoes, theStandingFrontsCarryTheOutgoingPictureAndTheFallenBacksTheIncoming)
{
    // 0.05: every domino stands, the flat picture has gone; 0.9: every one
    // lies at rest, the flat incoming picture has not begun. The prints are
    // projected through the camera, so each shows where it shows on screen.
    const Frame standing = draw(TransitionKind::dominoes, halves(), layers(), 0.05);
    for (auto [x, y] : {std::pair{8, 6}, {8, 30}, {24, 18}})
        EXPECT_EQ(leadingChannel(standing.at(x, y)), 0) << x << "," << y;
    for (auto [x, y] : {std::pair{56, 6}, {56, 30}, {40, 18}})
        EXPECT_EQ(leadingChannel(standing.at(x, y)), 1) << x << "," << y;
    const Frame fallen = draw(TransitionKind::dominoes, halves(), layers(), 0.9);
    for (auto [x, y] : {std::pair{8, 28}, {56, 28}, {32, 24}})
        EXPECT_EQ(leadingChannel(fallen.at(x, y)), 2) << x << "," << y;
    for (auto [x, y] : {std::pair{8, 6}, {56, 6}, {32, 12}}) {
        const RGBA c = fallen.at(x, y);
        EXPECT_GT(c[0], 3 * c[2]) << x << "," << y;
        EXPECT_GT(c[1], 3 * c[2]) << x << "," << y;
    }
    // Most of either frame is the picture, little is floor.
    auto shareOf = [](const Frame& f, int channel) {
        return countPixels(f, [channel](RGBA c) { return leadingChannel(c) == channel; }) / float(64 * 36);
    };
    EXPECT_GT(shareOf(standing, 0) + shareOf(standing, 1), 0.9f);
    EXPECT_GT(shareOf(fallen, 2), 0.4f);
}

TEST(Dominoes, theFlatPicturesDissolveOverTheStillFieldAtEitherEnd)
{
    // Field time is 0 up to 0.05 and the whole span from 0.9: the stage is
    // the same at 0.025 as at 0.05 and at 0.95 as at 0.9, under the flat
    // pictures at half strength.
    const Image from = halves(), to = layers();
    const Frame from0 = testing::render(from), to0 = testing::render(to);
    const Frame a = draw(TransitionKind::dominoes, from, to, 0.05), b = draw(TransitionKind::dominoes, from, to, 0.025);
    const Frame c = draw(TransitionKind::dominoes, from, to, 0.9), d = draw(TransitionKind::dominoes, from, to, 0.95);
    for (auto [x, y] : {std::pair{5, 5}, {33, 17}, {60, 30}, {20, 28}}) {
        expectPixel(b, x, y, mix(a.at(x, y), from0.at(x, y), 0.5f), 0.01f);
        expectPixel(d, x, y, mix(c.at(x, y), to0.at(x, y), 0.5f), 0.01f);
    }
}

TEST(Dominoes, theColumnsToppleFromLeftToRight)
{
    // Columns start within 0.4 s of each other from the left: partway
    // through, the left of the frame shows more of the incoming picture
    // than the right.
    const Frame f = draw(TransitionKind::dominoes, solid(darkRed), solid(darkBlue), 0.55);
    auto blue = [](RGBA c) { return leadingChannel(c) == 2; };
    const int left = countPixels(f, blue, 0, 0, 21, 36), right = countPixels(f, blue, 43, 0, 64, 36);
    EXPECT_GT(left, right + 40);
}

} // namespace
} // namespace ravelmoss::cubeTransitionTests

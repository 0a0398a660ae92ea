// The kinetic wall: its camera's geometry, and the picture still read on the
// blocks' faces, moving with the clock or the sound.

#include "EffectTestSupport.h"

#include "base/Geometry.h"
#include "base/SplitMix.h"
#include "core/effects/KineticWall.h"
#include "core/render/stage/StageMachine.h"
#include "platform/image/Image.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace kineticWallTests {

using namespace ravelmoss;
using namespace ravelmoss::testing;

TEST(KineticWallCamera, aWideFrameSeesTheWholeWallSeventyDegreesHighAndTurningSwingsTheEye)
{
    constexpr double pi = std::numbers::pi;
    const double wide = 26.0 * 16 / 9;
    EXPECT_EQ(int(std::ceil(wide)), 47);
    const KineticWallCamera straight = kineticWallCamera(wide, 26, 16.0 / 9, 0);
    EXPECT_NEAR(straight.fieldOfView, 70 * pi / 180, 1e-5);
    EXPECT_NEAR(straight.distance, 13 / std::tan(35 * pi / 180), 1e-3);
    EXPECT_NEAR(straight.eye[0], wide / 2, 1e-4);
    EXPECT_NEAR(straight.eye[2], straight.distance, 1e-3);
    // Straight on it sees the wall and a block's margin round it.
    EXPECT_NEAR(straight.cells.x, -1, 0.05);
    EXPECT_NEAR(straight.cells.y, -1, 0.05);
    EXPECT_NEAR(straight.cells.width, wide + 2, 0.05);
    EXPECT_NEAR(straight.cells.height, 28, 0.05);

    const KineticWallCamera turned = kineticWallCamera(wide, 26, 16.0 / 9, 60 * pi / 180);
    EXPECT_NEAR(turned.eye[0] - wide / 2, turned.distance * std::sin(60 * pi / 180), 1e-3);
    EXPECT_NEAR(turned.eye[1], 13, 1e-4);
    EXPECT_LT(turned.fieldOfView, straight.fieldOfView + 1e-9);
}

TEST(KineticWall, theBlocksShowThePictureAndMoveWithTheClock)
{
    // Red on the left, blue on the right.
    const image::Image input = picture(128, 72, [](int x, int) -> RGBA {
        return x < 64 ? RGBA{0.8f, 0.1f, 0.1f, 1} : RGBA{0.1f, 0.1f, 0.8f, 1};
    });
    const Rect frame{0, 0, 128, 72};
    // The software renderer has the stage, so a wall handed back undrawn is a fault.
    ASSERT_TRUE(Stage::machine());
    const image::Image a = renderKineticWall(input, std::nullopt, frame, 1.0, 0.5, 0);
    ASSERT_NE(a.node(), input.node()) << "the wall was not drawn: the picture came back as it went in";
    const Frame f = render(a, frame);
    EXPECT_GT(f.at(30, 36)[0], f.at(30, 36)[2]);
    EXPECT_GT(f.at(98, 36)[2], f.at(98, 36)[0]);
    EXPECT_EQ(largestDifference(f, render(renderKineticWall(input, std::nullopt, frame, 1.0, 0.5, 0), frame)), 0.0f);
    EXPECT_GT(largestDifference(f, render(renderKineticWall(input, std::nullopt, frame, 1.6, 0.5, 0), frame)), 0.02f);
    // With a listening record its clock counts, not the timeline's.
    EffectRenderer::Listening quiet;
    quiet.seconds = 1.0;
    EXPECT_EQ(largestDifference(f, render(renderKineticWall(input, quiet, frame, 7.0, 0.5, 0), frame)), 0.0f);
}

// Linear light of an sRGB code value: the working value of a picture that a
// display shows at that code.
double linearOf(int code)
{
    const double v = code / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// Each cell sees the light of its piece of the picture: the weighted sum
// 0.3 R + 0.59 G + 0.11 B of its working (linear) values, as the effects read
// pictures elsewhere, not of their display encoding (under which mid grey
// reads 0.5 and blocks stand out about half as far again).
TEST(KineticWall, eachCellSeesTheLinearLightOfItsPieceOfThePicture)
{
    const float grey = float(linearOf(128)); // 0.2158, shown as code 128
    struct Case {
        const char* name;
        RGBA colour;
        double luma;
    } cases[] = {
        {"mid grey", {grey, grey, grey, 1}, linearOf(128)},
        {"red", {0.8f, 0.15f, 0.02f, 1}, 0.3 * 0.8 + 0.59 * 0.15 + 0.11 * 0.02}, // 0.3307
        {"white", {1, 1, 1, 1}, 1.0},
        {"black", {0, 0, 0, 1}, 0.0},
    };
    // The reduction reads past the picture's edges, where there is nothing,
    // so the cells within three of an edge ring; those further in see the
    // picture alone.
    constexpr int columns = 12, rows = 9;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A picture lying away from the origin: the rectangle places it.
        const Rect rect{10, 20, 10.0 * columns, 10.0 * rows};
        const image::Image frame = solid(c.colour, 10 * columns, 10 * rows)
                                       .transformed(AffineTransform::translation(rect.x, rect.y));
        const auto luma = cellLuminance(frame, columns, rows, rect, 10);
        ASSERT_TRUE(luma);
        ASSERT_EQ(luma->size(), std::size_t(columns * rows));
        double worst = 0;
        int worstRow = 0, worstColumn = 0;
        for (int r = 3; r < rows - 3; ++r)
            for (int column = 3; column < columns - 3; ++column) {
                const double off = std::abs((*luma)[std::size_t(r * columns + column)] - c.luma);
                if (off > worst) worst = off, worstRow = r, worstColumn = column;
            }
        // One 8-bit code of quantisation.
        EXPECT_LE(worst, 1.0 / 255) << "row " << worstRow << ", column " << worstColumn << " sees "
                                     << (*luma)[std::size_t(worstRow * columns + worstColumn)] << ", should see "
                                     << c.luma;
    }

    // Rows count from the bottom: a picture dark below and bright above.
    const image::Image halves = picture(10 * columns, 10 * rows, [](int, int y) -> RGBA {
        return y < 10 * rows / 2 ? RGBA{0, 0, 0, 1} : RGBA{1, 1, 1, 1};
    });
    const auto split = cellLuminance(halves, columns, rows, {0, 0, 10.0 * columns, 10.0 * rows}, 10);
    ASSERT_TRUE(split);
    for (int column = 3; column < columns - 3; ++column) {
        EXPECT_LT((*split)[std::size_t(1 * columns + column)], 0.1) << "second row, column " << column;
        EXPECT_GT((*split)[std::size_t((rows - 2) * columns + column)], 0.75) << "last row but one, column " << column;
    }
}

// How far a block's front face stands out of the wall, in blocks, worked out
// from the wall's formula for a wall seen straight on without sound: the
// idle level, the block's fixed jitter, and the light of a cell of luma
// `luma`.
double frontOf(int r, int c, double wide, double distance, double time, double depth, double luma)
{
    const double dist = std::hypot(c + 0.5 - wide / 2, r + 0.5 - 13);
    const double level = 0.15 + 0.12 * std::sin(2.4 * (time - 0.035 * dist));
    const std::uint64_t k =
        static_cast<std::uint64_t>(std::int64_t(r) * 977 + c) * splitMixGamma + 0x980904FFE28ABD15ull;
    const double jitter = 0.65 + 0.7 * splitMixDraw(k);
    const double amplitude = distance * (0.3 * depth + 0.06);
    return (0.35 + 0.9 * luma) * jitter * amplitude * level;
}

// How far the blocks stand out follows the light of the picture: on a
// uniform red picture, where a block stands out further than its neighbour
// nearer the centre, its side shows (blue) between the neighbour's face and
// its own, whose edge lands where perspective puts it for the light the
// cell gives off. Read as a display encoding, the cell's light would push
// the block ~29 % further and its face's edge ~6 px outwards.
TEST(KineticWall, blocksStandOutByTheLightOfTheirCells)
{
    ASSERT_TRUE(Stage::machine());
    // 52 × 26 blocks of 10 pixels, the wall's centre at (26, 13).
    constexpr double W = 520, H = 260, wide = 52, px = H / 26;
    const Rect rect{0, 0, W, H};
    const RGBA red{0.8f, 0.15f, 0.02f, 1};
    const double luma = 0.3 * 0.8 + 0.59 * 0.15 + 0.11 * 0.02;
    // The same red as 8-bit display codes (231, 108, 38): what a reading of
    // the encoded picture would take for its luma.
    const double encodedLuma = (0.3 * 231 + 0.59 * 108 + 0.11 * 38) / 255;
    const double time = 1.35, depth = 1;
    // Straight on, a view 70° high with the wall's height filling it.
    const double d = 13 / std::tan(35 * std::numbers::pi / 180);
    // Where the wall's vertical line x = X at depth z lands, in pixels.
    auto shown = [&](double X, double z) { return W / 2 + (X - wide / 2) * d / (d - z) * px; };

    // Row 13 (just above the centre), right half: the left edge of block c
    // against block c − 1 nearer the centre. The block whose side shows
    // widest, and whose edge moves most with the luma, makes the probe.
    const int r = 13;
    int best = -1;
    double bestMargin = 0;
    for (int c = 30; c < 52; ++c) {
        const double z = frontOf(r, c, wide, d, time, depth, luma);
        const double inner = frontOf(r, c - 1, wide, d, time, depth, luma);
        const double side = shown(c, z) - shown(c, inner);
        const double moved = shown(c, frontOf(r, c, wide, d, time, depth, encodedLuma)) - shown(c, z);
        const double margin = std::min(side, moved);
        if (margin > bestMargin) {
            bestMargin = margin;
            best = c;
        }
    }
    // Probes 3 pixels either side of the edge, each at least 1.5 pixels
    // from the next edge (the side's inner end; the edge as misread).
    ASSERT_GE(bestMargin, 4.5) << "no block of the row tells the two lights apart";
    const double edge = shown(best, frontOf(r, best, wide, d, time, depth, luma));
    const double y = H / 2 + 0.5 * px * d / (d - frontOf(r, best, wide, d, time, depth, luma)); // the row's middle
    SCOPED_TRACE(::testing::Message() << "block " << best << ", its edge at x = " << edge);

    const Frame f = render(renderKineticWall(solid(red, int(W), int(H)), std::nullopt, rect, time, depth, 0), rect);
    // The face: the picture, unlit, under a little of the sides' blue glow.
    const RGBA face = f.at(edge + 3, y);
    EXPECT_GT(face[0], 0.6f);
    EXPECT_GT(face[0], face[2] + 0.3f) << "red " << face[0] << ", blue " << face[2];
    // The block's side: blue.
    const RGBA side = f.at(edge - 3, y);
    EXPECT_GT(side[2], side[0] + 0.2f) << "red " << side[0] << ", blue " << side[2];
}

} // namespace kineticWallTests

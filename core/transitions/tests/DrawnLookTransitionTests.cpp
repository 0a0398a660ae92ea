#include "core/transitions/DreamSequenceTransition.h"
#include "core/transitions/EnhanceTransition.h"
#include "core/transitions/PencilSketchTransition.h"
#include "core/transitions/tests/TransitionTestSupport.h"

#include "core/render/kit/SeededRandoms.h"
#include "platform/image/Kernel.h"
#include "platform/image/KernelCheck.h"

#include <cmath>
#include <numbers>

namespace ravelmoss {
namespace {

using namespace testing;
using namespace TransitionRenderer;
using image::Image;

const Rect frame{0, 0, 64, 36};
const RGBA A{0.8f, 0.2f, 0.1f, 1};
const RGBA B{0.1f, 0.3f, 0.9f, 1};

TEST(TransitionKernels, compileAndRenderFiniteValues)
{
    int ours = 0;
    for (const image::Kernel* k : image::registeredKernels())
        ours += k->name() == "flood" || k->name() == "dreamWave" || k->name() == "pencilSketch";
    EXPECT_EQ(ours, 3);
    for (const auto& problem : image::checkKernels({"flood", "dreamWave", "pencilSketch"}, image::KernelCheckGroup::plain))
        ADD_FAILURE() << problem.name << ": " << problem.problem;
}

// The dream sequence over plain colours, worked from its steps: the wave
// moves nothing visible, the mix is smoothstep((p − 0.3)/0.4), the glow is
// the mix darkened by 0.4 EV, screened at 0.55 · swell and the whole lifted
// by 0.12 · swell EV.
RGBA dreamOfPlainColours(double p)
{
    const double swell = std::pow(std::sin(std::numbers::pi * p), 1.5);
    const double t = std::clamp((p - 0.3) / 0.4, 0.0, 1.0);
    const float m = float(t * t * (3 - 2 * t));
    const RGBA x = mix(A, B, m);
    RGBA out{0, 0, 0, 1};
    for (int c = 0; c < 3; ++c) {
        const double light = 0.55 * swell * x[c] * std::exp2(-0.4);
        out[c] = float((light + x[c] - light * x[c]) * std::exp2(0.12 * swell));
    }
    return out;
}

TEST(DreamSequence, dissolvesUnderAGlowThatSwellsWithTheWaves)
{
    for (double p : {0.2, 0.5, 0.6, 0.95}) {
        SCOPED_TRACE(p);
        const Frame f = testing::render(renderDreamSequence(solid(A), solid(B), p, frame));
        expectPixel(f, 30, 20, dreamOfPlainColours(p), 4e-3f);
        // The waves read past the left and right edges: the clamped pictures
        // repeat their edge columns, so no border turns transparent.
        expectPixel(f, 0, 10, dreamOfPlainColours(p), 4e-3f);
        expectPixel(f, 63, 30, dreamOfPlainColours(p), 4e-3f);
    }
}

TEST(DreamSequence, wavesShiftRowsSideways)
{
    // Vertical stripes four pixels wide: midway the amplitude is 3.5 % of
    // the short side (1.26 pixels), so some rows no longer match the plain
    // picture while every pixel keeps its full alpha.
    const Image stripes = picture(64, 36, [](int x, int) { return (x / 4) % 2 ? RGBA{1, 1, 1, 1} : RGBA{0, 0, 0, 1}; });
    const Frame waved = testing::render(renderDreamSequence(stripes, stripes, 0.5, frame));
    const Frame plain = testing::render(renderDreamSequence(stripes, stripes, 0.001, frame));
    EXPECT_GT(largestDifference(waved, plain), 0.2f);
    EXPECT_NEAR(waved.at(0, 0)[3], 1.0f, 1e-3f);
}

Frame pencil(const Image& from, const Image& to, std::int64_t frameIndex, double p)
{
    return testing::render(renderPencilSketch(from, to, frameIndex, p, frame));
}

const Image detailed = picture(64, 36, [](int x, int y) {
    const float v = ((x / 6) + (y / 5)) % 2 ? 0.9f : 0.1f;
    return RGBA{v, v * 0.8f, 0.3f, 1};
});

TEST(PencilSketch, showsOnlyTheDrawingMidwayOfOnePictureBeforeTheMorphAndTheOtherAfter)
{
    // From 0.3 to 0.35 the drawing is of the outgoing picture only, from
    // 0.62 to 0.7 of the incoming one only, and nothing else shows.
    const Frame early = pencil(detailed, solid(A), 4, 0.32);
    EXPECT_LT(largestDifference(early, pencil(detailed, solid(B), 4, 0.32)), 1e-6f);
    EXPECT_LT(largestDifference(early, testing::render(applyPencilSketch(detailed, 36, frame, 2))), 1e-6f);
    const Frame late = pencil(solid(A), detailed, 4, 0.66);
    EXPECT_LT(largestDifference(late, pencil(solid(B), detailed, 4, 0.66)), 1e-6f);
    // The drawing is opaque and stays within 0…1.
    for (const Frame* f : {&early, &late}) {
        for (std::size_t i = 0; i < f->rgba.size(); ++i) {
            EXPECT_GE(f->rgba[i], 0.0f);
            EXPECT_LE(f->rgba[i], 1.0f);
            if (i % 4 == 3) {
                EXPECT_EQ(f->rgba[i], 1.0f);
            }
        }
    }
}

TEST(PencilSketch, redrawsItsStrokesEverySecondFrame)
{
    EXPECT_LT(largestDifference(pencil(detailed, detailed, 6, 0.5), pencil(detailed, detailed, 7, 0.5)), 1e-6f);
    EXPECT_LT(largestDifference(pencil(detailed, detailed, -1, 0.5), pencil(detailed, detailed, 0, 0.5)), 1e-6f);
    EXPECT_GT(largestDifference(pencil(detailed, detailed, 0, 0.5), pencil(detailed, detailed, 2, 0.5)), 0.01f);
}

TEST(PencilSketch, laysTheDrawingOverTheBrightenedPicture)
{
    // A white drawing multiplied over the picture lifted by a quarter stop.
    expectPixel(testing::render(pencilOnPicture(solid(A), solid({1, 1, 1, 1}), frame)), 20, 20,
                scaled(A, std::exp2(0.25f)));
}

TEST(Enhance, windowsStayInsideTheirRectangle)
{
    EXPECT_EQ(zoomWindow({0, 0, 100, 50}, {90, 45}, 2.5), (Rect{60, 30, 40, 20}));
    EXPECT_EQ(zoomWindow({0, 0, 100, 50}, {50, 25}, 2.5), (Rect{30, 15, 40, 20}));
    EXPECT_EQ(zoomWindow({10, 10, 100, 50}, {0, 0}, 2.5), (Rect{10, 10, 40, 20}));
}

TEST(Enhance, readoutsFlickerWhileTrackingAndHoldWhenLocked)
{
    EXPECT_EQ(coordinateReadout(3, true, 5, 12.7), "0012");
    EXPECT_EQ(coordinateReadout(3, true, 5, -4), "0000");
    const int flicker = int(seededRandoms(std::uint64_t(-1), 4) * 90);
    EXPECT_EQ(coordinateReadout(4, false, -1, 100.9), (flicker + 100 < 1000 ? "0" : "") + std::to_string(100 + flicker));
}

TEST(Enhance, findsTheDetailAndPullsItTowardsTheMiddle)
{
    EXPECT_EQ(detailCentre(solid(A), frame), (Point{32, 18}));
    // A white square on black around (16, 27): its edges' centroid, moved a
    // quarter of the way to the middle, (20, 24.75).
    const Image square = picture(64, 36, [](int x, int y) {
        return x >= 12 && x < 20 && y >= 23 && y < 31 ? RGBA{1, 1, 1, 1} : RGBA{0, 0, 0, 1};
    });
    const Point found = detailCentre(square, frame);
    EXPECT_NEAR(found.x, 20, 1.0);
    EXPECT_NEAR(found.y, 24.75, 1.0);
}

TEST(Enhance, pixellatesInCellsFromTheTopLeftCorner)
{
    const Image ramp = picture(64, 36, [](int x, int y) { return RGBA{float(x) / 64, float(y) / 36, 0, 1}; });
    EXPECT_EQ(pixellated(ramp, 1.5, frame).node(), ramp.node());
    const Frame cells = testing::render(pixellated(ramp, 8, frame));
    EXPECT_NEAR(cells.at(0, 35)[0], cells.at(7, 35)[0], 1e-4f);
    EXPECT_GT(cells.at(8, 35)[0] - cells.at(7, 35)[0], 0.1f);
    EXPECT_NEAR(cells.at(3, 35)[1], cells.at(3, 28)[1], 1e-4f);
    EXPECT_GT(cells.at(3, 28)[1] - cells.at(3, 27)[1], 0.1f);
}

TEST(Enhance, endsOnTheIncomingPictureAlone)
{
    expectPixel(testing::render(renderEnhance(solid(A), solid(B), 29, 0.97, frame)), 10, 30, B);
    // Early on, the outgoing picture shows through a cool grey display.
    const RGBA early = testing::render(renderEnhance(solid(A), solid(B), 2, 0.2, frame)).at(40, 10);
    EXPECT_LT(std::abs(early[0] - early[2]), 0.3f);
    EXPECT_EQ(early[3], 1.0f);
}

} // namespace
} // namespace ravelmoss

// The camera and lens transitions: the whip pan's travel and its endless
// mirrored strip, the rack focus's blur and cross-fade, the leaf shutter's
// blades and their light, the sun that finds the picture's light and the
// flash over the cut, and the light leak's warm glow within range.

#include "core/transitions/TransitionRenderer.h"
#include "core/transitions/scripted/LensTransitions.h"
#include "core/transitions/tests/TvFilmLensTestSupport.h"

#include "platform/image/KernelCheck.h"
#include "platform/image/RenderHeadroom.h"

#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::lensTransitionTests {
namespace {

using namespace testing;
using image::Image;

const Rect frame{0, 0, 64, 36};
const RGBA A{0.8f, 0.2f, 0.1f, 1};
const RGBA B{0.1f, 0.3f, 0.9f, 1};
const RGBA black{0, 0, 0, 1};

Frame draw(TransitionKind kind, double p, const Image& from = solid(A), const Image& to = solid(B),
           std::optional<double> setting = std::nullopt, Rect bounds = frame)
{
    return testing::render(TransitionRenderer::render(from, to, kind, p, bounds, 30, std::nullopt, setting), bounds);
}

// The left half one colour, the right half the other.
Image halves(RGBA left, RGBA right, int w = 64, int h = 36)
{
    return picture(w, h, [=](int x, int) { return x < w / 2 ? left : right; });
}

TEST(WhipPan, travelsOutAndBackAndNeverShowsAnEdge)
{
    using TransitionRenderer::whipPanTravel;
    const double d = 100, o = 10;
    EXPECT_DOUBLE_EQ(whipPanTravel(0, d, o), 0);
    EXPECT_NEAR(whipPanTravel(0.4999, d, o), -d, 0.1);
    EXPECT_DOUBLE_EQ(whipPanTravel(0.5, d, o), d);
    // At 0.8 the arrival has all but settled (d × 0.0625³) and the swing is
    // deepest; at 0.82 the arrival is done and the swing is sin²(0.57475 π).
    EXPECT_NEAR(whipPanTravel(0.8, d, o), d * std::pow(0.0625, 3) - o, 1e-9);
    EXPECT_NEAR(whipPanTravel(0.82, d, o), -o * std::pow(std::sin(0.57475 * std::numbers::pi), 2), 1e-9);
    EXPECT_NEAR(whipPanTravel(1, d, o), 0, 1e-12);

    // At 0.25 the picture has moved 0.8 × 64 × 0.125 = 6.4 left at a speed
    // that smears it by about 4.8: its middle edge now lies near 25.6.
    const Frame early = draw(TransitionKind::whipPan, 0.25, halves(A, B));
    expectPixel(early, 18, 18, A, 0.01f);
    expectPixel(early, 31, 18, B, 0.01f);
    // Beyond the right edge lies the mirror image of the right half.
    expectPixel(early, 63, 18, B, 0.01f);
    // Just after the cut the incoming picture is 51.2 to the right and
    // mirror tiles fill the rest: everything opaque, nothing of the
    // outgoing picture.
    const Frame arriving = draw(TransitionKind::whipPan, 0.55, solid(A), halves(B, {0, 1, 0, 1}));
    for (int x = 0; x < 64; x += 3) {
        EXPECT_NEAR(arriving.at(x, 18)[3], 1.0f, 1e-3f);
        EXPECT_LT(arriving.at(x, 18)[0], 0.2f);
    }
    // Settled: the incoming picture in place.
    expectPixel(draw(TransitionKind::whipPan, 0.999, solid(A), halves(B, {0, 1, 0, 1})), 10, 18, B, 0.01f);
}

TEST(WhipPan, motionBlurSkipsSmallRadiiAndSmearsLargeOnes)
{
    const Image edge = halves(A, B);
    EXPECT_EQ(largestDifference(testing::render(horizontalMotionBlur(edge, 1.5, frame)), testing::render(edge)), 0.0f);
    // A radius of 80 is blurred on a copy narrowed to half: the edge spreads
    // over tens of pixels, not one.
    const Frame smeared = testing::render(horizontalMotionBlur(edge.clampedToExtent(), 80, frame));
    EXPECT_GT(smeared.at(26, 18)[2], A[2] + 0.1f);
    EXPECT_LT(smeared.at(37, 18)[2], B[2] - 0.1f);
}

TEST(RackFocus, blursAwayCrossFadesAtTheMiddleAndSharpensOnTheNext)
{
    // Flat colours stay flat in a defocus: at 0.5 both are fully
    // defocused and mixed half and half.
    expectPixel(draw(TransitionKind::rackFocus, 0.5), 32, 18, mix(A, B, 0.5f), 0.01f);
    // At 0.45 on a larger frame the edge between two colours is a wide
    // bokeh blur (radius about 3.9) under a fade of 9 %.
    const Rect large{0, 0, 256, 144};
    const Frame f = draw(TransitionKind::rackFocus, 0.45, halves(A, B, 256, 144), solid(B, 256, 144), {}, large);
    const double t = (0.45 - 0.42) / 0.16;
    const float m = float(t * t * (3 - 2 * t));
    expectPixel(f, 40, 72, mix(A, B, m), 0.01f);
    EXPECT_GT(f.at(126, 72)[2], mix(A, B, m)[2] + 0.05f);
    // Nearly done, the incoming picture is sharp again.
    expectPixel(draw(TransitionKind::rackFocus, 0.999, solid(A), halves(A, B)), 33, 18, B, 0.01f);
}

TEST(LeafShutter, bladesCloseDarkWithoutLightAndLitWithIt)
{
    // At 0.3 the blades stand 8.8 from the centre: the middle shows the
    // picture, the corner and a point 20 out are covered.
    const Frame closing = draw(TransitionKind::leafShutter, 0.3);
    expectPixel(closing, 32, 18, A, 0.01f);
    expectPixel(closing, 0, 0, black, 0.01f);
    expectPixel(closing, 52, 18, black, 0.01f);
    // Shut between 0.44 and 0.56: black blades by default, lit metal with
    // the blade light, and a light above 1 counts as 1.
    expectPixel(draw(TransitionKind::leafShutter, 0.5), 32, 18, black, 1e-3f);
    const Frame lit = draw(TransitionKind::leafShutter, 0.5, solid(A), solid(B), 1.0);
    EXPECT_GT(lit.at(40, 25)[1], 0.05f);
    EXPECT_EQ(largestDifference(lit, draw(TransitionKind::leafShutter, 0.5, solid(A), solid(B), 5.0)), 0.0f);
    // Opening on the incoming picture.
    expectPixel(draw(TransitionKind::leafShutter, 0.9), 32, 18, B, 0.01f);
}

TEST(SunFlare, theSunRisesWhereThePictureIsBrightAndAFlashHidesTheCut)
{
    const RGBA flash{1, linear(0.97f), linear(0.9f), 1};
    expectPixel(draw(TransitionKind::sunFlare, 0.5), 20, 20, flash, 3e-3f);
    // Barely begun: the picture nearly as it is.
    expectPixel(draw(TransitionKind::sunFlare, 0.02), 20, 20, A, 0.02f);
    // A lamp in the upper right of a dark room: at 0.3 the sun sits beside
    // it (0.028 × 64 left of the light's centre) and lights the room beside
    // the lamp far more than across the frame; a lamp in the lower left
    // takes the sun with it. (The flare's ghosts fall mirrored through the
    // middle, so the probes keep to the lamp's own side.)
    const RGBA dark{0.05f, 0.05f, 0.05f, 1};
    auto room = [&](int x0, int y0) {
        return picture(64, 36, [=](int x, int y) {
            return x >= x0 && x < x0 + 6 && y >= y0 && y < y0 + 5 ? RGBA{1, 1, 1, 1} : dark;
        });
    };
    const Frame upper = draw(TransitionKind::sunFlare, 0.3, room(50, 26), solid(B));
    const Frame lower = draw(TransitionKind::sunFlare, 0.3, room(4, 4), solid(B));
    EXPECT_GT(upper.at(42, 28)[0], upper.at(10, 28)[0] + 0.3f);
    EXPECT_GT(lower.at(18, 6)[0], lower.at(18, 28)[0] + 0.3f);
}

TEST(LightLeak, glowsWarmFromTheRightAndStaysInRangeUnlessHighDynamicRange)
{
    // At 0.1 the leak is centred just right of the frame.
    const Frame early = draw(TransitionKind::lightLeak, 0.1);
    EXPECT_GE(early.at(63, 18)[0] + early.at(63, 18)[1], early.at(0, 18)[0] + early.at(0, 18)[1]);
    // At the midpoint the incoming picture, 0.7 stops brighter, under light
    // that only adds, more red than blue; no channel past 1.
    const Frame middle = draw(TransitionKind::lightLeak, 0.5);
    const float lift = std::exp2(0.7f);
    double red = 0, blue = 0;
    for (int y = 0; y < 36; y += 5) {
        for (int x = 0; x < 64; x += 5) {
            const RGBA c = middle.at(x, y);
            for (int k = 0; k < 3; ++k) {
                EXPECT_GE(c[k], std::min(B[k] * lift, 1.0f) - 2e-3f);
                EXPECT_LE(c[k], 1.0f + 1e-3f);
            }
            red += c[0] - B[0] * lift;
            blue += c[2] - std::min(B[2] * lift, 1.0f);
        }
    }
    EXPECT_GT(red, blue);
    // In a high-dynamic-range frame light above white is kept.
    image::RenderHeadroomScope hdr(2.0);
    const Frame bright = draw(TransitionKind::lightLeak, 0.2, solid({1.5f, 1.5f, 1.5f, 1}));
    EXPECT_GT(bright.at(32, 18)[1], 1.2f);
}

class LensKernels : public ::testing::TestWithParam<image::KernelCheckGroup> {};

TEST_P(LensKernels, compileAndRenderFiniteValues)
{
    for (const auto& problem : image::checkKernels({"lightLeak", "mirrorTile"}, GetParam()))
        ADD_FAILURE() << problem.name << ": " << problem.problem;
}

INSTANTIATE_TEST_SUITE_P(Groups, LensKernels, ::testing::ValuesIn(image::kernelCheckGroups()),
                         [](const auto& info) { return std::string(image::kernelCheckGroupName(info.param)); });

} // namespace
} // namespace ravelmoss::lensTransitionTests

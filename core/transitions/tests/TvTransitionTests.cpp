// The television and tape transitions: the set switching off to black and
// on again, snow between channels, the rewind's wipe and its on-screen
// text, the camcorder's cut and date stamp, the recorder's blue screen, the
// degausser's change of picture and the test card's drawing.

#include "core/transitions/TransitionRenderer.h"
#include "core/transitions/scripted/TvTransitions.h"
#include "core/transitions/tests/TvFilmLensTestSupport.h"

#include "platform/image/KernelCheck.h"
#include "platform/image/filters/Filters.h"

#include <cmath>

namespace ravelmoss {
namespace {

using namespace testing;
using image::Image;

const Rect frame{0, 0, 64, 36};
const Rect wide{0, 0, 320, 180};
const RGBA A{0.8f, 0.2f, 0.1f, 1};
const RGBA B{0.1f, 0.3f, 0.9f, 1};
const RGBA black{0, 0, 0, 1};

Frame draw(TransitionKind kind, double p, Rect bounds = frame, RGBA from = A, RGBA to = B)
{
    return drawBetweenColours(kind, p, bounds, from, to);
}

TEST(TvOff, collapsesToALineAndADotThenBlackAndOpensOnTheNext)
{
    // At 0.1 (phase 0.2) the picture is squeezed to a quarter of its
    // height about the middle, burning brighter; above and below is black.
    const Frame squeezed = draw(TransitionKind::tvOff, 0.1);
    EXPECT_GT(squeezed.at(32, 18)[0], A[0]);
    EXPECT_GT(squeezed.at(32, 18)[0], 2 * squeezed.at(32, 18)[2]);
    expectPixel(squeezed, 32, 32, black, 0.01f);
    // At 0.3 only a dot of 0.125 of the width remains: the corners and the
    // sides of the middle row are dark.
    const Frame dot = draw(TransitionKind::tvOff, 0.3);
    expectPixel(dot, 2, 18, black, 0.02f);
    expectPixel(dot, 32, 30, black, 0.01f);
    // The midpoint is black; the second half opens on the incoming picture.
    const Frame middle = draw(TransitionKind::tvOff, 0.5);
    for (int x = 0; x < 64; x += 9)
        expectPixel(middle, x, 18, black, 1e-3f);
    const Frame opening = draw(TransitionKind::tvOff, 0.9);
    EXPECT_GT(opening.at(32, 18)[2], 2 * opening.at(32, 18)[0]);
    expectPixel(opening, 32, 33, black, 0.01f);
}

TEST(TvOff, theAfterglowIsItsOwnBlueWhiteOverBlack)
{
    // At 0.45 (phase 0.9) the dot is dark (brightness 0) and the glow is at
    // g = 1 − smoothstep(0.75, 1, 0.9) = 0.352. On a 400 × 400 frame its
    // inner radius is 0.5 · 0.004 · 400 = 0.8, so the centre pixels (0.71
    // from the centre) show colour0, sRGB (0.92, 0.96, 1.0), at alpha g over
    // black: about 0.29, 0.32, 0.35.
    const Rect square{0, 0, 400, 400};
    const Frame f = draw(TransitionKind::tvOff, 0.45, square);
    const float g = 0.352f;
    const image::Color c = image::colorFromSRGB(0.92, 0.96, 1.0);
    for (auto [x, y] : {std::pair{199, 199}, {200, 200}})
        expectPixel(f, x, y, {float(c.r) * g, float(c.g) * g, float(c.b) * g, 1}, 0.01f);
}

TEST(ChannelChange, passesThroughColourlessSnowToTheNextChannel)
{
    const Frame snow = draw(TransitionKind::channelChange, 0.48);
    float darkest = 1, brightest = 0;
    double red = 0, blue = 0;
    for (int y = 0; y < 36; y += 2)
        for (int x = 0; x < 64; x += 2) {
            const RGBA c = snow.at(x, y);
            darkest = std::min(darkest, c[1]);
            brightest = std::max(brightest, c[1]);
            red += c[0];
            blue += c[2];
        }
    EXPECT_GT(brightest - darkest, 0.3f);
    // The snow keeps a fifth of the picture's colour: far less than the
    // 0.8 between blue and red of the picture itself.
    EXPECT_NEAR(red / (32 * 18), blue / (32 * 18), 0.15);
    // Locked in at the end: the incoming picture.
    expectPixel(draw(TransitionKind::channelChange, 0.999), 32, 18, B, 0.04f);
}

TEST(VhsRewind, wipesTheNextPictureInFromTheTopUnderTheRewindText)
{
    // At 0.55 the first band lies 0.6625 of the height below the top: the
    // incoming picture above it, the outgoing below, both greyed by the
    // rewind but keeping their hue.
    const Frame f = draw(TransitionKind::vhsRewind, 0.55, wide);
    EXPECT_GT(f.at(160, 135)[2], f.at(160, 135)[0]);
    EXPECT_GT(f.at(160, 18)[0], f.at(160, 18)[2]);
    // "◀◀ REW" in warm white at the top left while rewinding, nothing once
    // playing has finished.
    const RGBA dark{0.05f, 0.05f, 0.05f, 1};
    const Rect corner{10, 150, 60, 20};
    EXPECT_GT(brightPixels(draw(TransitionKind::vhsRewind, 0.5, wide, dark, dark), corner, 0.8f), 20);
    EXPECT_GT(brightPixels(draw(TransitionKind::vhsRewind, 0.9, wide, dark, dark), corner, 0.8f), 20);
    EXPECT_EQ(brightPixels(draw(TransitionKind::vhsRewind, 0.995, wide, dark, dark), corner, 0.8f), 0);
}

TEST(Camcorder, cutsUnderAGlitchAndStampsTheDateInTheCorner)
{
    // 30 frames: the glitch takes frames 11 to 13, the incoming picture
    // shows from frame 12. (Probed in the upper left, clear of the stamp.)
    const Frame before = draw(TransitionKind::camcorder, atFrame(8), wide);
    EXPECT_GT(before.at(40, 150)[0], before.at(40, 150)[2] + 0.3f);
    const Frame after = draw(TransitionKind::camcorder, atFrame(20), wide);
    EXPECT_GT(after.at(40, 150)[2], after.at(40, 150)[0] + 0.3f);
    const Frame glitch = draw(TransitionKind::camcorder, atFrame(11), wide);
    EXPECT_GT(largestDifference(glitch, before), 0.2f);
    EXPECT_EQ(largestDifference(glitch, draw(TransitionKind::camcorder, atFrame(11), wide)), 0.0f);
    // The stamp sits in the lower right until 0.9: the corner changes when
    // it goes, the opposite corner hardly.
    const Frame stamped = draw(TransitionKind::camcorder, 0.85, wide);
    const Frame clean = draw(TransitionKind::camcorder, 0.92, wide);
    float stampCorner = 0, farCorner = 0;
    for (int y = 5; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            stampCorner = std::max(stampCorner, std::abs(stamped.at(319 - x, y)[1] - clean.at(319 - x, y)[1]));
            farCorner = std::max(farCorner, std::abs(stamped.at(x, 179 - y)[1] - clean.at(x, 179 - y)[1]));
        }
    EXPECT_GT(stampCorner, 0.3f);
    EXPECT_LT(farCorner, 0.1f);
}

TEST(VcrBlueScreen, stopsOnTheRecordersBlueAndPlaysTheNextTape)
{
    const RGBA blue{linear(0.06f), linear(0.12f), linear(0.82f), 1};
    expectPixel(draw(TransitionKind::vcrBlueScreen, 0.3), 32, 18, blue, 2e-3f);
    expectPixel(draw(TransitionKind::vcrBlueScreen, 0.55), 50, 5, blue, 2e-3f);
    const Rect corner{10, 150, 60, 20};
    EXPECT_GT(brightPixels(draw(TransitionKind::vcrBlueScreen, 0.3, wide), corner, 0.8f), 20);
    expectPixel(draw(TransitionKind::vcrBlueScreen, 0.999), 32, 18, B, 0.04f);
}

TEST(Degauss, changesPictureAtThreeTenthsAndSettlesOnTheNext)
{
    // 30 frames: the thump at frame 3, the incoming picture from frame 9.
    expectPixel(draw(TransitionKind::degauss, 0.01), 32, 18, A, 0.01f);
    const Frame eight = draw(TransitionKind::degauss, atFrame(8));
    const Frame nine = draw(TransitionKind::degauss, atFrame(9));
    EXPECT_GT(eight.at(32, 18)[0], eight.at(32, 18)[2]);
    EXPECT_GT(nine.at(32, 18)[2], nine.at(32, 18)[0]);
    // The thump darkens the picture.
    const Frame thump = draw(TransitionKind::degauss, atFrame(3));
    const Frame early = draw(TransitionKind::degauss, atFrame(2));
    EXPECT_LT(thump.at(32, 18)[0] + thump.at(32, 18)[1] + thump.at(32, 18)[2],
              early.at(32, 18)[0] + early.at(32, 18)[1] + early.at(32, 18)[2]);
    expectPixel(draw(TransitionKind::degauss, 0.999), 32, 18, B, 0.05f);
}

TEST(TestCard, showsTheCardBetweenBreakUpAndStatic)
{
    using TransitionRenderer::cachedTestCard;
    EXPECT_EQ(cachedTestCard(wide).node(), cachedTestCard(wide).node());
    EXPECT_NE(cachedTestCard(wide).node(), cachedTestCard(wide.offsetBy(1, 0)).node());
    // On 320 × 180 the grid's cells are 15 with lines through the middle;
    // the circle has radius 79.2; the second colour bar (yellow) spans x
    // 100.6 to 120.4 and y 97.9 to 133.6; the second grey step (0.2)
    // x 107.2 to 133.6 and y 133.6 to 169.2.
    const Frame card = testing::render(cachedTestCard(wide), wide);
    expectPixel(card, 3, 7, {linear(0.42f), linear(0.42f), linear(0.42f), 1}, 2e-3f);
    expectPixel(card, 110, 115, {linear(0.75f), linear(0.75f), 0, 1}, 2e-3f);
    expectPixel(card, 120, 150, {linear(0.2f), linear(0.2f), linear(0.2f), 1}, 2e-3f);
    // In the transition the card comes through the signal, a little soft.
    const Frame shown = draw(TransitionKind::testCard, 0.4, wide);
    expectPixel(shown, 110, 115, {linear(0.75f), linear(0.75f), 0, 1}, 0.08f);
    expectPixel(draw(TransitionKind::testCard, 0.999), 32, 18, B, 0.04f);
}

TEST(TvTransitions, onePixelFramesStayFiniteAndFramesRepeat)
{
    for (TransitionKind kind : {TransitionKind::tvOff, TransitionKind::channelChange, TransitionKind::vhsRewind,
                                TransitionKind::camcorder, TransitionKind::vcrBlueScreen, TransitionKind::degauss,
                                TransitionKind::testCard}) {
        SCOPED_TRACE(std::string(kind.rawValue()));
        for (double p : {0.1, 0.5, 0.9}) {
            const Frame f = testing::render(
                TransitionRenderer::render(solid(A, 1, 1), solid(B, 1, 1), kind, p, {0, 0, 1, 1}), {0, 0, 1, 1});
            for (float v : f.rgba)
                EXPECT_TRUE(std::isfinite(v));
        }
        EXPECT_EQ(largestDifference(draw(kind, 0.37), draw(kind, 0.37)), 0.0f);
    }
}

class TvKernels : public ::testing::TestWithParam<image::KernelCheckGroup> {};

TEST_P(TvKernels, compileAndRenderFiniteValues)
{
    for (const auto& problem : image::checkKernels({"degauss"}, GetParam()))
        ADD_FAILURE() << problem.name << ": " << problem.problem;
}

INSTANTIATE_TEST_SUITE_P(Groups, TvKernels, ::testing::ValuesIn(image::kernelCheckGroups()),
                         [](const auto& info) { return std::string(image::kernelCheckGroupName(info.param)); });

} // namespace
} // namespace ravelmoss

// The whip pan's travel, its endless mirrored strip and its motion blur.

#include "core/transitions/scripted/lens/WhipPan.h"
#include "core/transitions/tests/TvFilmLensTestSupport.h"

#include <cmath>
#include <numbers>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::whipPanTests {
namespace {

using namespace testing;
using lenspictures::A;
using lenspictures::B;
using lenspictures::frame;
using lenspictures::draw; // not the drawing namespace
using lenspictures::halves;
using image::Image;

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

} // namespace
} // namespace ravelmoss::whipPanTests

// The leaf shutter's blades and their light.

#include "core/transitions/scripted/lens/LeafShutter.h"
#include "core/transitions/tests/TvFilmLensTestSupport.h"

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::leafShutterTests {
namespace {

using namespace testing;
using lenspictures::A;
using lenspictures::B;
using lenspictures::black;
using lenspictures::draw; // not the drawing namespace
using image::Image;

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

} // namespace
} // namespace ravelmoss::leafShutterTests

// The time jump, probed where its timeline says what a viewer sees.

#include "core/transitions/scripted/movie/TimeJump.h"
#include "core/transitions/tests/MovieTestSupport.h"

#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::timeJumpTests {
namespace {

using namespace testing;
using movietesting::blue;
using movietesting::draw; // not the drawing namespace
using movietesting::count;
using image::Image;

TEST(MovieTransitions, theTimeJumpStrikesArcsHidesTheCutInAFlashAndLeavesFireTracks)
{
    const Image dim = solid({0.2f, 0.2f, 0.2f, 1});
    // Arcs strike while the charge builds: white-hot bolt cores.
    const Frame arcs = draw(TransitionKind::timeJump, dim, solid(blue), 0.3);
    EXPECT_GE(count(arcs, 0, 0, 64, 36, [](RGBA c) { return c[0] > 0.6f && c[1] > 0.6f && c[2] > 0.6f; }), 3);
    // At 0.43 the flash is full over the jump point (32, 14.4).
    const RGBA flash = draw(TransitionKind::timeJump, dim, solid(blue), 0.43).at(32, 14);
    EXPECT_GT(std::min({flash[0], flash[1], flash[2]}), 0.8f);
    // Fire on the ground after the cut: orange below the horizon.
    const Frame fire = draw(TransitionKind::timeJump, dim, solid({0, 0, 0.2f, 1}), 0.8);
    EXPECT_GT(count(fire, 0, 0, 64, 14, [](RGBA c) { return c[0] > 0.3f && c[0] > c[2]; }), 3);
    // At the end, the incoming picture.
    EXPECT_LT(largestDifference(draw(TransitionKind::timeJump, dim, solid(blue), 0.999), testing::render(solid(blue))),
              3e-3f);
}

} // namespace
} // namespace ravelmoss::timeJumpTests

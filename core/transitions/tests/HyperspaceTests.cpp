// The jump to light speed, probed where its timeline says what a viewer sees.

#include "core/transitions/scripted/movie/Hyperspace.h"
#include "core/transitions/tests/MovieTestSupport.h"

#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::hyperspaceTests {
namespace {

using namespace testing;
using movietesting::frame;
using movietesting::red;
using movietesting::blue;
using movietesting::grey;
using movietesting::draw; // not the drawing namespace
using image::Image;

TEST(MovieTransitions, hyperspaceDarkensIntoATunnelAndAWhiteFlash)
{
    // Inside the tunnel (u = 0.9 of the first half) the frame is blue cloud:
    // nothing of the red outgoing picture.
    const Frame tunnel = draw(TransitionKind::hyperspace, solid(red), solid(grey), 0.45);
    for (auto [x, y] : {std::pair{2, 2}, std::pair{60, 30}}) EXPECT_GT(tunnel.at(x, y)[2], tunnel.at(x, y)[0] + 0.1f);
    // At 0.718 (u = 0.436 of the second half) the veil is wholly opaque.
    const Frame veil = draw(TransitionKind::hyperspace, solid(red), solid(grey), 0.718);
    expectPixel(veil, 5, 5, {0.92f, 0.96f, 1.0f, 1}, 0.01f);
    expectPixel(veil, 50, 30, {0.92f, 0.96f, 1.0f, 1}, 0.01f);
}

} // namespace
} // namespace ravelmoss::hyperspaceTests

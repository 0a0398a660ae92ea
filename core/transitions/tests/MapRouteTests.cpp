// The route across the map, probed where its geometry says what a viewer sees.

#include "core/transitions/scripted/movie/MapRoute.h"
#include "core/transitions/tests/MovieTestSupport.h"

#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::mapRouteTests {
namespace {

using namespace testing;
using movietesting::blue;
using movietesting::grey;
using movietesting::draw; // not the drawing namespace
using image::Image;

TEST(MovieTransitions, aRedRouteCrossesTheSepiaMap)
{
    // At 0.5 the route has run r = 0.5675 of the way from (12.8, 10.8)
    // towards (51.2, 25.2); pixel (23, 14) lies on it.
    const Frame map = draw(TransitionKind::mapRoute, solid(grey), solid(grey), 0.5);
    const RGBA line = map.at(23, 14);
    EXPECT_GT(line[0], 2 * line[1]);
    // Elsewhere the picture is printed in sepia on the paper.
    const RGBA paper = map.at(56, 6);
    EXPECT_GT(paper[0], paper[1]);
    EXPECT_GT(paper[1], paper[2]);
    EXPECT_LT(paper[0], 2 * paper[1]);
    // Before the route starts and after the map lifts, the pictures.
    EXPECT_LT(largestDifference(draw(TransitionKind::mapRoute, solid(grey), solid(blue), 1e-3),
                                testing::render(solid(grey))),
              2e-3f);
}

} // namespace
} // namespace ravelmoss::mapRouteTests

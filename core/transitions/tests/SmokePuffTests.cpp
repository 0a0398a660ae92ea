// The puffs of smoke, probed where their timeline says what a viewer sees.

#include "core/transitions/scripted/stage/SmokePuff.h"
#include "core/transitions/tests/StageTestSupport.h"

#include "platform/image/filters/Filters.h"

#include <cmath>
#include <limits>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::smokePuffTests {
namespace {

using namespace testing;
using stagetesting::frame;
using stagetesting::red;
using stagetesting::blue;
using stagetesting::grey;
using stagetesting::draw; // not the drawing namespace
using image::Image;

TEST(StageTransitions, smokePuffsFillTheFrameAtTheCutAndThinAwayFromTheNextShot)
{
    // Just before the cut the cloud covers the middle in opaque grey smoke.
    const Frame thick = draw(TransitionKind::smokePuff, solid(red), solid(blue), 0.48);
    for (auto [x, y] : {std::pair{32, 18}, std::pair{10, 10}, std::pair{54, 26}}) {
        const RGBA c = thick.at(x, y);
        EXPECT_NEAR(c[0], c[1], 0.05f) << x << "," << y;
        EXPECT_NEAR(c[2], c[1], 0.05f) << x << "," << y;
        EXPECT_GT(c[1], 0.3f);
        EXPECT_LT(c[1], 0.95f);
    }
    // At the end the smoke has thinned to nothing over the incoming picture.
    EXPECT_GT(share(draw(TransitionKind::smokePuff, solid(red), solid(blue), 0.995), blue, 0.02f), 0.97f);
    // Before any puff has started only the outgoing picture shows.
    EXPECT_GT(share(draw(TransitionKind::smokePuff, solid(red), solid(blue), 0.0001), red, 0.002f), 0.999f);
    // The kernel takes at most 20 puffs.
    std::vector<RetroKernels::Puff> many(21, RetroKernels::Puff{{10, 10}, 5, 0});
    EXPECT_FALSE(RetroKernels::smokePuffsImage(frame, many, 0, 0, 36, 0, {32, 0}, 1));
    many.resize(20);
    EXPECT_TRUE(RetroKernels::smokePuffsImage(frame, many, 0, 0, 36, 0, {32, 0}, 1));
}

} // namespace
} // namespace ravelmoss::smokePuffTests

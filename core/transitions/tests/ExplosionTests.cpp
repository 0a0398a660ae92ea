// The explosion, probed where its timeline says what a viewer sees.

#include "core/transitions/scripted/stage/Explosion.h"
#include "core/transitions/tests/StageTestSupport.h"

#include "platform/image/filters/Filters.h"

#include <cmath>
#include <limits>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::explosionTests {
namespace {

using namespace testing;
using stagetesting::frame;
using stagetesting::green;
using stagetesting::blue;
using stagetesting::draw; // not the drawing namespace
using image::Image;

TEST(StageTransitions, theExplosionHidesTheCutInFireAndClearsOffTheNextShot)
{
    // At the cut the opaque fireball covers the frame: warm fire, none of the
    // blue outgoing or the green incoming picture.
    const Frame cut = draw(TransitionKind::explosion, solid(blue), solid(green), 0.5);
    for (auto [x, y] : {std::pair{32, 18}, std::pair{5, 30}, std::pair{60, 4}}) {
        const RGBA c = cut.at(x, y);
        EXPECT_GT(c[0], c[2] + 0.05f) << x << "," << y;
        EXPECT_GT(c[0], c[1] * 0.9f) << x << "," << y;
        EXPECT_NEAR(c[3], 1, 1e-3);
    }
    // The first flash brightens the picture towards white.
    const Frame flash = draw(TransitionKind::explosion, solid({0.1f, 0.1f, 0.1f, 1}), solid(green), 0.012);
    EXPECT_GT(flash.at(32, 30)[2], 0.2f);
    // At the end the smoke has lifted: nearly everything is the incoming
    // picture, with a few late embers still rising.
    EXPECT_GT(share(draw(TransitionKind::explosion, solid(blue), solid(green), 0.999), green, 0.03f), 0.9f);
}

} // namespace
} // namespace ravelmoss::explosionTests

// The cinema curtains, probed where their timeline says what a viewer sees.

#include "core/transitions/scripted/stage/CinemaCurtain.h"
#include "core/transitions/tests/StageTestSupport.h"

#include "platform/image/filters/Filters.h"

#include <cmath>
#include <limits>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::cinemaCurtainTests {
namespace {

using namespace testing;
using stagetesting::green;
using stagetesting::blue;
using stagetesting::grey;
using stagetesting::draw; // not the drawing namespace
using image::Image;

TEST(StageTransitions, curtainsCloseOverTheCutAndCarryTheFilmWhenSetTo)
{
    // b = 0.11 × 36 = 3.96. At p = 0.2 the closure is (1 − cos(0.85π·0.476)) /
    // (1 − cos 0.85π) ≈ 0.373, so the leading edges stand near x = 6.5 and
    // 57.5 at the top; the middle shows the outgoing picture darkened by
    // 0.5 × smoothstep(0.5) = 0.25 EV.
    const Frame early = draw(TransitionKind::cinemaCurtain, solid(grey), solid(blue), 0.2);
    expectPixel(early, 32, 18, scaled(grey, float(std::pow(2.0, -0.25))), 0.01f);
    for (int x : {1, 62}) {
        const RGBA c = early.at(x, 30);
        EXPECT_GT(c[0], 2 * c[1]) << x;
        EXPECT_GT(c[0], 2 * c[2]) << x;
    }
    // Shut from 0.42 to 0.58: velvet across the whole width.
    const Frame shut = draw(TransitionKind::cinemaCurtain, solid(grey), solid(blue), 0.5);
    for (int x : {1, 20, 32, 44, 62}) {
        const RGBA c = shut.at(x, 20);
        EXPECT_GT(c[0], 2 * c[1]) << x;
        EXPECT_GT(c[0], 2 * c[2]) << x;
    }
    // With the projection setting at 1 the green film lands on the fabric
    // while the projector still runs; at 0 (the default) it never does.
    const Frame plain = draw(TransitionKind::cinemaCurtain, solid(green), solid(blue), 0.2);
    const Frame thrown = draw(TransitionKind::cinemaCurtain, solid(green), solid(blue), 0.2, 30, 1.0);
    EXPECT_GT(thrown.at(2, 30)[1], plain.at(2, 30)[1] + 0.05f);
    EXPECT_LT(plain.at(2, 30)[1], 0.05f);
}

} // namespace
} // namespace ravelmoss::cinemaCurtainTests

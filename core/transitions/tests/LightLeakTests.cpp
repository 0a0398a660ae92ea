// The light leak's warm glow, within range unless the frame has headroom.

#include "core/transitions/scripted/lens/LightLeak.h"
#include "core/transitions/tests/TvFilmLensTestSupport.h"

#include "platform/image/RenderHeadroom.h"

#include <algorithm>
#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::lightLeakTests {
namespace {

using namespace testing;
using lenspictures::B;
using lenspictures::draw; // not the drawing namespace
using image::Image;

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

} // namespace
} // namespace ravelmoss::lightLeakTests

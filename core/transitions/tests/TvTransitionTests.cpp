// The television and tape transitions together: one-pixel frames stay
// finite and frames repeat.

#include "core/transitions/scripted/tv/Camcorder.h"
#include "core/transitions/scripted/tv/ChannelChange.h"
#include "core/transitions/scripted/tv/Degauss.h"
#include "core/transitions/scripted/tv/TestCard.h"
#include "core/transitions/scripted/tv/TvOff.h"
#include "core/transitions/scripted/tv/VcrBlueScreen.h"
#include "core/transitions/scripted/tv/VhsRewind.h"
#include "core/transitions/tests/TvFilmLensTestSupport.h"

#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::tvTransitionTests {
namespace {

using namespace testing;
using twocolours::A;
using twocolours::B;
using twocolours::draw; // not the drawing namespace
using image::Image;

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

} // namespace
} // namespace ravelmoss::tvTransitionTests

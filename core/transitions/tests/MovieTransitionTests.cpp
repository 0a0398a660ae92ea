// The movie transitions together: each finite, repeatable and ending on the
// incoming picture.

#include "core/transitions/scripted/movie/ComputerTerminal.h"
#include "core/transitions/scripted/movie/DigitalRain.h"
#include "core/transitions/scripted/movie/Hyperspace.h"
#include "core/transitions/scripted/movie/MapRoute.h"
#include "core/transitions/scripted/movie/TimeJump.h"
#include "core/transitions/scripted/movie/TrailerCard.h"
#include "core/transitions/tests/MovieTestSupport.h"

#include "platform/image/RenderHeadroom.h"

#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::movieTransitionTests {
namespace {

using namespace testing;
using movietesting::red;
using movietesting::draw; // not the drawing namespace
using image::Image;

const TransitionKind movieKinds[] = {TransitionKind::hyperspace, TransitionKind::timeJump, TransitionKind::digitalRain,
                                     TransitionKind::mapRoute, TransitionKind::trailerCard,
                                     TransitionKind::computerTerminal};

TEST(MovieTransitions, everyKindIsFiniteDeterministicAndEndsOnTheIncomingPicture)
{
    for (TransitionKind kind : movieKinds) {
        SCOPED_TRACE(std::string(kind.rawValue()));
        expectFiniteAndRepeatable(kind);
        image::RenderHeadroomScope headroom(2.0);
        const Frame end = draw(kind, solid(red), solid({2.5f, 2.5f, 2.5f, 1}), 0.999);
        EXPECT_GT(end.at(32, 18)[1], 2.0f);
    }
}

} // namespace
} // namespace ravelmoss::movieTransitionTests

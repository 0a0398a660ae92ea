// The smoke, fire and stage transitions together: each finite, repeatable
// and keeping high-dynamic-range light.

#include "core/transitions/scripted/stage/CinemaCurtain.h"
#include "core/transitions/scripted/stage/Clapperboard.h"
#include "core/transitions/scripted/stage/CountdownLeader.h"
#include "core/transitions/scripted/stage/Explosion.h"
#include "core/transitions/scripted/stage/SmokePuff.h"
#include "core/transitions/tests/StageTestSupport.h"

#include "platform/image/RenderHeadroom.h"

#include <cmath>
#include <limits>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::stageTransitionTests {
namespace {

using namespace testing;
using stagetesting::frame;
using stagetesting::blue;
using stagetesting::draw; // not the drawing namespace
using image::Image;

const TransitionKind stageKinds[] = {TransitionKind::smokePuff, TransitionKind::explosion,
                                     TransitionKind::cinemaCurtain, TransitionKind::clapperboard,
                                     TransitionKind::countdownLeader};

TEST(StageTransitions, everyKindIsFiniteDeterministicAndKeepsHighDynamicRangeLight)
{
    const Image hdrFrom = solid({2.5f, 2.0f, 1.5f, 1});
    for (TransitionKind kind : stageKinds) {
        SCOPED_TRACE(std::string(kind.rawValue()));
        expectFiniteAndRepeatable(kind);
        // Early on, a bright outgoing picture keeps its light above white
        // somewhere in a high-dynamic-range frame.
        image::RenderHeadroomScope headroom(2.0);
        const Frame lit = draw(kind, hdrFrom, solid(blue), 0.02);
        float most = 0;
        for (std::size_t i = 0; i < lit.rgba.size(); i += 4) most = std::max(most, lit.rgba[i]);
        EXPECT_GT(most, 1.5f);
    }
}

} // namespace
} // namespace ravelmoss::stageTransitionTests

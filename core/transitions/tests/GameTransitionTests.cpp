// The retro game transitions together: each finite, repeatable and starting
// and ending on the pictures.

#include "core/transitions/scripted/game/BattleSwirl.h"
#include "core/transitions/scripted/game/DotMatrixPrint.h"
#include "core/transitions/scripted/game/Mode7Floor.h"
#include "core/transitions/scripted/game/ScreenMelt.h"
#include "core/transitions/scripted/game/TapeLoading.h"
#include "core/transitions/tests/GameTestSupport.h"

#include "platform/image/RenderHeadroom.h"

#include <cmath>
#include <numbers>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::gameTransitionTests {
namespace {

using namespace testing;
using gametesting::red;
using gametesting::draw; // not the drawing namespace
using image::Image;

const TransitionKind gameKinds[] = {TransitionKind::screenMelt, TransitionKind::battleSwirl,
                                    TransitionKind::mode7Floor, TransitionKind::tapeLoading,
                                    TransitionKind::dotMatrixPrint};

TEST(GameTransitions, everyKindIsFiniteDeterministicAndStartsAndEndsOnThePictures)
{
    for (TransitionKind kind : gameKinds) {
        SCOPED_TRACE(std::string(kind.rawValue()));
        expectFiniteAndRepeatable(kind);
        // High-dynamic-range light survives where the incoming picture shows.
        image::RenderHeadroomScope headroom(2.0);
        const Frame end = draw(kind, solid(red), solid({2.5f, 2.5f, 2.5f, 1}), 0.995);
        EXPECT_GT(end.at(32, 18)[1], 2.0f);
    }
}

} // namespace
} // namespace ravelmoss::gameTransitionTests

// The playful transitions together: each finite, repeatable and ending on
// the incoming picture.

#include "core/transitions/scripted/play/ContactSheet.h"
#include "core/transitions/scripted/play/FlatbedEditor.h"
#include "core/transitions/scripted/play/InstantPhoto.h"
#include "core/transitions/scripted/play/LaserShow.h"
#include "core/transitions/scripted/play/OverheadProjector.h"
#include "core/transitions/scripted/play/SlideProjector.h"
#include "core/transitions/scripted/play/SplitFlap.h"
#include "core/transitions/scripted/play/VideoWall.h"
#include "core/transitions/scripted/play/WindscreenWiper.h"
#include "core/transitions/tests/PlayTestSupport.h"

#include "platform/image/RenderHeadroom.h"

#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::playTransitionTests {
namespace {

using namespace testing;
using playtesting::frame;
using playtesting::red;
using playtesting::grey;
using playtesting::draw; // not the drawing namespace
using playtesting::insideDifference;
using image::Image;

const TransitionKind playKinds[] = {TransitionKind::laserShow, TransitionKind::splitFlap, TransitionKind::videoWall,
                                    TransitionKind::slideProjector, TransitionKind::instantPhoto,
                                    TransitionKind::windscreenWiper, TransitionKind::contactSheet,
                                    TransitionKind::overheadProjector, TransitionKind::flatbedEditor};

TEST(PlayTransitions, everyKindIsFiniteDeterministicAndEndsOnTheIncomingPicture)
{
    for (TransitionKind kind : playKinds) {
        SCOPED_TRACE(std::string(kind.rawValue()));
        expectFiniteAndRepeatable(kind);
        // Inside a one-pixel border (where a picture mapped onto the frame
        // through a fractional edge blends with what lies behind it).
        // At the start the instant photo's flash still glows and the rain
        // already dulls the windscreen, as they should.
        if (kind != TransitionKind::overheadProjector) {
            EXPECT_LT(insideDifference(draw(kind, solid(red), solid(grey), 0.9999), testing::render(solid(grey))), 3e-3f);
        }
        // The overhead projector's dust lies on its glass from start to end.
        if (kind != TransitionKind::instantPhoto && kind != TransitionKind::windscreenWiper &&
            kind != TransitionKind::overheadProjector) {
            EXPECT_LT(insideDifference(draw(kind, solid(grey), solid(red), 1e-4), testing::render(solid(grey))), 3e-3f);
        }
        image::RenderHeadroomScope headroom(2.0);
        const Frame end = draw(kind, solid(red), solid({2.5f, 2.5f, 2.5f, 1}), 0.9999);
        EXPECT_GT(end.at(32, 18)[1], 2.0f);
    }
}

} // namespace
} // namespace ravelmoss::playTransitionTests

// The instant photo, probed where its timeline says what a viewer sees.

#include "core/transitions/scripted/play/InstantPhoto.h"
#include "core/transitions/tests/PlayTestSupport.h"

#include "platform/image/RenderHeadroom.h"

#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::instantPhotoTests {
namespace {

using namespace testing;
using playtesting::frame;
using playtesting::grey;
using playtesting::draw; // not the drawing namespace
using image::Image;

TEST(PlayTransitions, anInstantPrintDevelopsOverTheDarkenedShotAndTheViewZoomsIntoIt)
{
    const Image rows = picture(64, 36, [](int, int y) { return RGBA{0.2f, float(y) / 35, 0.5f, 1}; });
    // At 0.3 the print lies over the outgoing picture, blurred and darkened
    // by 1.6 stops: 0.4 × 2^−1.6 in the corners.
    const Frame print = draw(TransitionKind::instantPhoto, solid(grey), rows, 0.3);
    const float dark = 0.4f * float(std::exp2(-1.6));
    expectPixel(print, 1, 34, {dark, dark, dark, 1}, 0.01f);
    expectPixel(print, 62, 1, {dark, dark, dark, 1}, 0.01f);
    EXPECT_GT(std::abs(print.at(32, 18)[1] - dark), 0.05f);
    // From 0.8 the print's window fills the frame with the incoming picture.
    const Frame zoomed = draw(TransitionKind::instantPhoto, solid(grey), rows, 0.85);
    for (int y : {3, 18, 32}) expectPixel(zoomed, 32, y, {0.2f, float(y) / 35, 0.5f, 1}, 0.01f);
}

} // namespace
} // namespace ravelmoss::instantPhotoTests

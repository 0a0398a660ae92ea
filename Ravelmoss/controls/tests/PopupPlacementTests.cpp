#include "Ravelmoss/controls/PopupPlacement.h"

#include <gtest/gtest.h>

namespace ravelmoss {
namespace popupPlacementTests {
namespace {

// A 1600 x 1000 screen; the popups are 300 x 400.
TEST(PopupPlacement, OpensWhereItFitsOnTheScreen)
{
    const QRect screen(0, 0, 1600, 1000);
    const QSize popup(300, 400);
    struct Case {
        const char* what;
        QRect anchor;
        QPoint origin;
    };
    const Case cases[] = {
        {"room below: under the anchor, right edges together", {1000, 100, 200, 20}, {900, 120}},
        {"near the bottom: above the anchor", {1000, 700, 200, 20}, {900, 300}},
        {"near the left edge: pushed right onto the screen", {0, 100, 100, 20}, {0, 120}},
        {"near the right edge: kept on it", {1550, 100, 100, 20}, {1300, 120}},
        {"no room either way: as much as fits, ending at the bottom", {1000, 350, 200, 300}, {900, 600}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(popupOriginBelow(c.anchor, popup, screen), c.origin) << c.what;

    EXPECT_EQ(popupOriginBelow({1000, 700, 200, 20}, popup, screen, 4), QPoint(900, 296)) << "the gap is kept above too";
    EXPECT_EQ(popupOriginBelow({1000, 100, 200, 20}, QSize(300, 1200), screen), QPoint(900, 0))
        << "taller than the screen: its top stays on it";
    EXPECT_EQ(popupOriginBelow({1000, 700, 200, 20}, popup, QRect()), QPoint(900, 720)) << "no screen known";
}

TEST(PopupPlacement, AWindowOpensNoLargerThanTheScreenAndNoSmallerThanItsLeast)
{
    const QSize wanted(1440, 900), least(960, 640);
    struct Case {
        const char* what;
        QRect room;
        QSize size;
    };
    const Case cases[] = {
        {"a large screen: as wanted", {0, 0, 1920, 1050}, {1440, 900}},
        {"a laptop screen: inside it with its frame", {0, 27, 1366, 741}, {1350, 693}},
        {"narrow only: only the width gives way", {0, 0, 1280, 1024}, {1264, 900}},
        {"smaller than the least: the least", {0, 0, 800, 600}, {960, 640}},
        {"no screen known: as wanted", {}, {1440, 900}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(firstWindowSize(wanted, least, c.room), c.size) << c.what;
}

// The new-project window (1100 x 700 wanted, 860 x 520 least) placed in the
// middle of the screen, its frame's top-left corner given: moved up only
// where its frame (16 x 48 taken for it) would reach past the screen.
TEST(PopupPlacement, AWindowOpensCentredWithRoomForItsFrame)
{
    const QSize wanted(1100, 700), least(860, 520);
    struct Case {
        const char* what;
        QRect room;
        QPoint origin;
    };
    const Case cases[] = {
        // 1008 x 652: centred at (7, 23), its frame would end at 723.
        {"1024 x 700: at the top, its frame just fits", {0, 0, 1024, 700}, {0, 0}},
        // 1100 x 700 centred: (1599 / 2 - 550, 999 / 2 - 350).
        {"1600 x 1000: centred as it is", {0, 0, 1600, 1000}, {249, 149}},
        // 1100 x 693, 741 high with its frame: the room's top, centred across.
        {"a laptop's room below a panel", {0, 27, 1366, 741}, {132, 27}},
        // The least size is larger than the room: its top-left corner stays on it.
        {"smaller than the least", {0, 0, 800, 500}, {0, 0}},
    };
    for (const Case& c : cases) {
        const QSize size = firstWindowSize(wanted, least, c.room);
        EXPECT_EQ(firstWindowOrigin(size, c.room), c.origin) << c.what;
    }
}

} // namespace
} // namespace popupPlacementTests
} // namespace ravelmoss

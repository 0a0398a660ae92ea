// How the library and the viewer share the top area's width as the window
// changes: the viewer takes the change, the library gives way only for the
// viewer's least width.
#include "Ravelmoss/editor/TopSplitWidths.h"

#include <gtest/gtest.h>

namespace ravelmoss {
namespace {

TEST(TopSplitWidths, TheViewerTakesTheChangeAndTheLibraryGivesWayOnlyForItsLeast)
{
    // The library's least 280, the viewer's 420.
    const struct {
        int library, total;
        TopSplitWidths expected;
        const char* what;
    } cases[] = {
        {400, 1600, {400, 1200}, "wider: all to the viewer"},
        {400, 900, {400, 500}, "narrower, the viewer above its least"},
        {560, 900, {480, 420}, "the viewer at its least: the library gives 80"},
        {400, 700, {280, 420}, "both at their least"},
        {400, 600, {280, 320}, "below both: the library keeps its least"},
        {400, 200, {200, 0}, "narrower than the library's least"},
        {0, 900, {0, 900}, "a hidden library stays hidden"},
        {200, 1000, {200, 800}, "a library left under its least is not widened"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(topSplitWidthsAfterResize(c.library, c.total, 280, 420), c.expected)
            << c.what << " (" << c.library << " in " << c.total << ")";
}

} // namespace
} // namespace ravelmoss

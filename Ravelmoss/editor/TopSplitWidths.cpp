/*
 * Clamps the library's width first and leaves the viewer the remainder, so the two add up to the
 * total.
 */
#include "Ravelmoss/editor/TopSplitWidths.h"

#include <algorithm>

namespace ravelmoss {

TopSplitWidths topSplitWidthsAfterResize(int library, int total, int libraryLeast, int viewerLeast)
{
    total = std::max(total, 0);
    if (library <= 0)
        return {0, total};
    // Library 300, total 700, leasts 250 and 500: 250 and 450.
    const int kept = std::max(std::min(library, total - viewerLeast), std::min(libraryLeast, library));
    const int shown = std::min(kept, total);
    return {shown, total - shown};
}

} // namespace ravelmoss

/*
 * Clamps the holding pane first and gives the taking pane the remainder, so the shares add up to
 * the total.
 */
#include "Ravelmoss/editor/SplitShares.h"

#include <algorithm>

namespace ravelmoss {

SplitShares splitSharesAfterResize(int held, int total, int heldLeast, int takingLeast)
{
    total = std::max(total, 0);
    if (held <= 0)
        return {0, total};
    // Held 300, total 500, leasts 200 and 250: 250 each.
    const int kept = std::max(std::min(held, total - takingLeast), std::min(heldLeast, held));
    const int shown = std::min(kept, total);
    return {shown, total - shown};
}

} // namespace ravelmoss

#pragma once

namespace ravelmoss {

// The sizes, along a split, of a pane that holds its size and of the pane
// beside it that takes the window's changes: the library and the viewer
// side by side, the timeline and the top area stacked.
struct SplitShares {
    int held = 0;
    int taking = 0;

    friend bool operator==(const SplitShares&, const SplitShares&) = default;
};

// How a split shares a new size (`total`, the divider left out) between the
// holding pane, `held` along the split until now (0 while it is hidden), and
// the taking pane. The taking pane takes every change of the window's size;
// only once it is down to its least does the holding pane give way, down to
// its own least. A larger window never gives the holding pane back what it
// gave, so it keeps the size it was left with. Below both least sizes (which
// the window's least size keeps from happening) the holding pane keeps its
// least and the taking pane has the rest.
SplitShares splitSharesAfterResize(int held, int total, int heldLeast, int takingLeast);

} // namespace ravelmoss

#pragma once

namespace ravelmoss {

// The widths of the library and the viewer side by side.
struct TopSplitWidths {
    int library = 0;
    int viewer = 0;

    friend bool operator==(const TopSplitWidths&, const TopSplitWidths&) = default;
};

// How the top area shares a new width (`total`, the divider left out)
// between the library, `library` wide until now (0 while it is hidden), and
// the viewer. The viewer takes every change of the window's width; only
// once it is down to its least width does the library give way, down to its
// own least. A wider window never gives the library back what it gave, so
// the library keeps the width it was left with. Below both least widths
// (which the window's least width keeps from happening) the library keeps
// its least and the viewer has the rest.
TopSplitWidths topSplitWidthsAfterResize(int library, int total, int libraryLeast, int viewerLeast);

} // namespace ravelmoss

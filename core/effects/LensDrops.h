#pragma once

// Beads of rain resting on the camera's lens, drawn over a rained frame. The
// lens is cut into square cells of 0.13 × the shorter side; a share of the
// cells holds a bead at a time (each living 3 to 8 seconds and shrinking
// away), touching beads run together, and each bead shows the blurred scene
// through it, flipped and shrunk, darker at its rim, with a small highlight.
// The bookkeeping runs on a grid image with one pixel per cell (absolute
// positions ÷ cell, so beads stay put on the lens whatever the rectangle).
//
// Kernels:
//   lensBeads(rain = (keep, time, cell, 0))        the bead grid, no image input
//   rainMerge(beads)                                one pass of joining beads
//   lensDrops(shot, blurred, beads, rain)           the beads drawn over the shot

#include "platform/image/Image.h"

namespace ravelmoss {

namespace image {
class Kernel;
}

extern const image::Kernel lensBeadsKernel;
extern const image::Kernel rainMergeKernel;
extern const image::Kernel lensDropsKernel;

// The cell side for a frame of the given size.
double lensDropCell(double width, double height);

// The bead grid's rectangle (in cells) for an extent: the cells covering it
// grown by 8 on every side.
Rect lensBeadGrid(const Rect& extent, double cell);

// The merged bead grid at `time` for `amount` (keep = 0.04 + 0.08 × amount)
// over lensBeadGrid; the empty image when a kernel is missing.
image::Image lensBeadsAt(const Rect& extent, double amount, double time);

// The shot with beads over its extent; the shot itself when a kernel is
// missing or its extent is empty or unbounded. `blurred` is the blurred copy
// of the same extent that the beads show.
image::Image lensDropsImage(const image::Image& shot, const image::Image& blurred, double amount, double time);

} // namespace ravelmoss

#pragma once

// Smaller copies of still pictures, drawn once and kept. Photos are often
// many times the canvas's size; reducing a twelve-megapixel picture with a
// Lanczos filter every frame costs more than everything else in the frame,
// although the result is the same from one frame to the next.

#include "platform/image/Image.h"
#include "platform/image/ProcessorReduction.h"

#include <utility>

namespace ravelmoss::ReducedStill {

// The still at `scale` of its size, for a placement that never changes: its
// extent is the still's times `scale` exactly, at the origin. Edges repeat
// when the placed still will cover the canvas. The still itself when the
// scale is within a thousandth of 1 or above, is not finite, or drawing
// fails. A photo read when drawn is read as `read` says (a preview's copy
// from a reduced read, an export's from the whole picture); the two are
// kept apart.
image::Image exact(const image::Image& still, double scale, bool edgesRepeat,
                   image::SuppliedRead read = image::SuppliedRead::whole);

// The still reduced by the largest power of two that keeps it at least
// `scale` of its size, for placements that change from frame to frame: what
// is left to reduce reads at most four pixels for each one it makes. Its
// extent is the still's times that power exactly, at the origin, and its
// edges repeat. The second value is the copy's scale (1 for the still).
std::pair<image::Image, double> atLeast(const image::Image& still, double scale,
                                        image::SuppliedRead read = image::SuppliedRead::whole);

// Lets go of the copies of stills that nothing else holds any more: once a
// project's media are gone, no one can ask for them again, and each keeps
// its still's pixels besides its own. Any thread; when a project closes.
void forgetUnused();

// Lets go of the copies made for previews (a preview makes them again when
// next it draws those photos): an export's frames need the memory. Any
// thread.
void forgetPreviews();

} // namespace ravelmoss::ReducedStill

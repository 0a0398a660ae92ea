#pragma once

#include "base/Geometry.h"
#include "core/model/TextOverlay.h"

#include <optional>

namespace ravelmoss::ZoomHole {

// The spot deepest inside a title's letters, preferring spots near the
// middle of the title, through which the zoom-through look flies.
struct Hole {
    // Canvas point in image space (origin bottom left).
    Point place;
    // Pixels from `place` to the nearest pixel outside the letters.
    double radius = 0;
    bool operator==(const Hole&) const = default;
};

// The hole of a title's plain shape on a w × h canvas, whose bitmap lies at
// `bounds` (image space). Computed once per look and canvas size; nothing
// when no pixel of the title is at least half opaque.
std::optional<Hole> find(const TextOverlay& title, const Rect& bounds, double w, double h);

} // namespace ravelmoss::ZoomHole

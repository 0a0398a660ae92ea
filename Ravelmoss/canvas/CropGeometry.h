#pragma once

#include "base/Geometry.h"
#include "core/model/CropRect.h"

#include <array>
#include <optional>

namespace ravelmoss {

// Where a crop lies over a whole source picture fitted into a view, what a
// point grabs, and the crop a drag or a pinch makes. Crops are fractions of
// the picture (y from the top); the view has y downwards. Plain values only.
struct CropGeometry {
    // What a press grabs: a corner of the crop, its body, or the other end's rectangle.
    enum class Handle { topLeft, topRight, bottomLeft, bottomRight, move, other };

    // Handle squares are this wide, centred on the crop's corners.
    static constexpr double handleSide = 30;
    // Free corner drags stop this far short of the opposite edge; with the
    // symmetric modifier half the crop is never narrower than half this.
    static constexpr double freeMinimum = 0.05;

    Rect bounds;
    // Only its aspect, and whether its height exceeds 1, matter.
    Size sourceSize{16, 9};
    // Width over height of the project's frame: the shape kept by keepsShape.
    double canvasAspect = 1.0;
    bool keepsShape = true;
    CropRect crop;
    std::optional<CropRect> otherCrop;

    // The picture fitted whole and centred in the bounds.
    Rect imageRect() const;
    Rect viewRect(const CropRect& c) const;
    // Width over height of the source; a height of 1 or less counts as 1.
    double sourceAspect() const;
    // A crop with width ÷ height = k (in fractions) has the canvas's shape in pixels.
    double shapeFactor() const;
    // The smallest width a shape-keeping corner drag allows.
    double minimumWidth() const;
    // Top-left, top-right, bottom-left, bottom-right.
    static std::array<Rect, 4> handleRects(const Rect& r);
    std::optional<Handle> handleAt(Point p) const;

    // The crop after moving the pointer from `start` to `p` with `handle`
    // grabbed on `original`; `symmetric` resizes about the centre. None
    // while the picture has no area, or for `other`.
    std::optional<CropRect> dragged(Handle handle, const CropRect& original, Point start, Point p,
                                    bool symmetric) const;
    // The crop zoomed by 1 + magnification about the picture point under p.
    CropRect pinched(const CropRect& current, double magnification, Point p) const;
};

} // namespace ravelmoss

#pragma once

#include "core/model/JSONCodec.h"

namespace ravelmoss {

// A rectangle in the unit square of a source picture: fractions of its width
// and height, y from the top edge. The type enforces no range; the operations
// keep their results inside the picture where they say so. "Aspect" is always
// width over height.
struct CropRect {
    double x = 0;
    double y = 0;
    double width = 1;
    double height = 1;

    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }

    // Between this rectangle (t = 0) and `end` (t = 1): the size changes
    // geometrically and the centre moves in step with the width.
    CropRect interpolated(const CropRect& end, double t) const;
    // Zoomed in by `factor` around a point of the picture, keeping the frame's
    // shape, never narrower than `minimumWidth`, kept inside the picture.
    CropRect zoomed(double factor, double focusX, double focusY, double sourceAspect, double frameAspect,
                    double minimumWidth) const;
    // The largest centred rectangle of the frame's shape.
    static CropRect filling(double sourceAspect, double frameAspect);
    // Reshaped to the frame's shape, keeping width and centre as far as the picture allows.
    CropRect fitted(double sourceAspect, double frameAspect) const;
    // The origin moved so that the rectangle lies inside the picture.
    CropRect clamped() const;

    friend bool operator==(const CropRect&, const CropRect&) = default;
};

void toJSON(JSONObjectWriter& out, const CropRect& rect);
void fromJSON(const JSONObjectReader& in, CropRect& rect);

} // namespace ravelmoss

#pragma once

#include "core/model/TransitionKind.h"
#include "platform/image/Image.h"

namespace ravelmoss::TransitionRenderer {

// The classic kinds built from the image framework's standard filters: the
// dissolves through a blur, a zoom blur and a mosaic; the two zooms; the
// opening and closing circles; the turning cube, the flipping card and the
// swinging doors, drawn as pictures mapped onto perspective quadrilaterals.
// `progress` lies strictly between 0 and 1 (the dispatch returns the plain
// pictures at the ends); `softness` (pixels, at least 1) is the circles' rim.
image::Image renderClassic(TransitionKind kind, const image::Image& from, const image::Image& to, double progress,
                           const Rect& extent, double softness);

// One face of the turning cube: its picture's extent mapped onto the
// quadrilateral between two vertical edges (at x, reaching halfHeight above
// and below the extent's middle), its light times `shade`. Not shown when
// edge-on or turned away.
struct CubeFace {
    double leftX = 0, leftHalfHeight = 0, rightX = 0, rightHalfHeight = 0;
    double shade = 1;
    bool shown = false;
};

// The cube's faces at `progress` over `extent`: the incoming one over the
// outgoing one, both over black.
struct CubeFaces {
    CubeFace outgoing, incoming;
};
CubeFaces cubeFaces(double progress, const Rect& extent);

} // namespace ravelmoss::TransitionRenderer

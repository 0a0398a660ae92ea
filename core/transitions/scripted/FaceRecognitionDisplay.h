#pragma once

// The machine-vision display of the facial-recognition transition: a box
// with two cut corners and two corner brackets locked round the face, a scan
// line sweeping down it, a clock and a subject label above it, marks on the
// eyes, nose and mouth with leaders to their names and pixel coordinates, and
// status lines under it that end in the head's roll and yaw.

#include "core/effects/vision/FaceFinder.h"
#include "platform/draw/Color.h"
#include "platform/draw/Font.h"
#include "platform/image/Image.h"

#include <cstdint>
#include <optional>

namespace ravelmoss {

// Everything the display is drawn from, in extent coordinates (y up).
struct RecognitionDisplay {
    draw::Color a;   // lines and text
    draw::Color b;   // the scan line
    draw::Color a45; // dim text: a at alpha 0.45
    std::optional<draw::Font> numeric, small, label;
    std::int64_t frame = 0;             // drives the clock label
    std::optional<FaceFinder::Face> face; // the steadied face, when there is one
    Rect region;                         // what to draw, whole pixels
    double m = 0;                        // the extent's shorter side
    Rect box;                            // the display box: the face box with its lock-on margin
    double progress = 0;
    double u = 0;                        // the text unit, 0.032 m
    Rect faceBox;                        // the face's bounds, or the centred square without one
    Rect extent;
    bool identified = false;             // progress 0.62 or more
};

// A transparent picture of the region with the display drawn in it; the
// empty image when the region is under one pixel either way or no bitmap can
// be made.
image::Image recognitionDisplayImage(const RecognitionDisplay& display);

} // namespace ravelmoss

#pragma once

#include "platform/image/Image.h"

#include <cstdint>
#include <string>

namespace ravelmoss::TransitionRenderer {

// A photo-analysis screen: over a cool grey copy of the outgoing picture a
// grid, a crosshair and a zoom box appear; the crosshair hops to the most
// detailed part, the view cuts to a 2.5× enlargement that sharpens from
// coarse blocks in three scan-line passes, the search repeats for a second
// enlargement, and the last cut shows the incoming picture, sharpened the
// same way, under "ENHANCE". `frame` is the frame within the transition
// (−1 or more); `progress` lies strictly between 0 and 1.
image::Image renderEnhance(const image::Image& from, const image::Image& to, std::int64_t frame, double progress,
                           const Rect& extent);

// The centre of the picture's edge detail inside `rect`, pulled a quarter
// of the way to the rectangle's centre; the centre itself when the picture
// has no edges there. Reads back one averaged pixel of a 64-pixel-wide
// thumbnail.
Point detailCentre(const image::Image& picture, const Rect& rect);

// A window 1/zoom the size of `rect` centred on `centre`, moved to lie
// inside `rect`.
Rect zoomWindow(const Rect& rect, Point centre, double zoom);

// The picture in square cells of `size` pixels whose grid starts at the
// rectangle's top-left corner, cropped to it; the picture itself for sizes
// of 1.5 or less.
image::Image pixellated(const image::Image& picture, double size, const Rect& rect);

// A four-digit readout of a coordinate: exact once locked, flickering by up
// to 89 while tracking; negative values read 0000.
std::string coordinateReadout(std::int64_t salt, bool locked, std::int64_t frame, double value);

} // namespace ravelmoss::TransitionRenderer

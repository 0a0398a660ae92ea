#pragma once

// The motion tracker's screen: a dark green phosphor display with a
// fan-shaped scale opening upward from the device, dashed range rings, a
// ping sweeping outward once a period with fading echoes, a blip for each
// moving contact flaring as the ping passes, bars and a readout for the
// nearest, three status labels and scanlines. Drawn afresh for every frame,
// a pure function of its arguments.

#include "base/Geometry.h"
#include "platform/image/Image.h"

#include <vector>

namespace ravelmoss::MotionTracker {

// One person or animal as the tracker sees it.
struct Contact {
    Point position;      // centre of the person's box, picture pixels (y up)
    double size = 0;     // the larger side of the box, pixels
    double range = 20;   // estimated distance, 1 to 20
    bool moving = false; // moved or changed size recently
    bool operator==(const Contact&) const = default;
};

// A contact on the screen.
struct Blip {
    Point centre;
    double brightness = 0; // 0.35 … 1
    double radius = 0;
    bool operator==(const Blip&) const = default;
};

// Where the scale lies on a screen rectangle.
struct Scale {
    Point apex;    // the device's own position
    double radius = 0;
};
Scale scaleOf(const Rect& screen);

// How far through its period the ping is at t (0 … 1; negative before 0).
double sweepAt(double t, double period);

// The blips of the moving contacts, in contact order.
std::vector<Blip> blips(const Rect& screen, const std::vector<Contact>& contacts, const Rect& canvas, double t,
                        double period);

// The opaque screen picture placed at the screen's origin; opaque black
// over the screen when it cannot be drawn.
image::Image screenImage(const Rect& screen, const std::vector<Contact>& contacts, const Rect& canvas, double t,
                         double period);

} // namespace ravelmoss::MotionTracker

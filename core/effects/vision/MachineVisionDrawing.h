#pragma once

// The strokes of the machine-vision display, drawn white into its grey mask:
// the typed text lines, then the search brackets (no object yet) or the
// object: its outline (dashed where something covers it), a curved mesh over
// it or, for a person, a wire figure of torso and upper arms or of the
// shins, and dashed legs imagined below a body whose legs were not seen.

#include "core/effects/vision/MachineVision.h"

#include <string_view>
#include <utility>

namespace ravelmoss::draw {
class BitmapContext;
}

namespace ravelmoss::MachineVision {

// The body frame derived from the joints.
struct TorsoFrame {
    Point origin;      // bottom of the torso axis (hip centre), or a knee
    Point up;          // unit vector up the torso
    Point side;        // (up.y, −up.x)
    double length = 0; // torso length
    double width = 0;  // true shoulder width
    double turn = 0;   // radians about the axis, 0 facing the viewer
    bool operator==(const TorsoFrame&) const = default;
};

// The width of a display line of that font size, its horizontal stretch
// of 1.28 included.
double lineWidth(std::string_view text, double size);

bool hasJointPair(const Joints& joints, bool legs);
std::optional<TorsoFrame> torsoFrame(const Joints& joints);
// Half-widths across and deep of the torso at height t (torso lengths above
// the hips), as fractions of the shoulder width.
std::pair<double, double> torsoProfile(double t);
// The dashed legs below a body whose knees and ankles were not seen, as one
// open polyline; empty when they are not to be drawn.
std::vector<Point> figureOutline(const Joints& joints, const Rect& bounds, const Rect& rect);

// The whole drawing: m is the shorter side of rect.
void drawOverlay(draw::BitmapContext& c, const std::vector<Line>& lines, const Scan& scan, double lineWidth,
                 const Rect& rect, double m, double bracketWidth);

} // namespace ravelmoss::MachineVision

#pragma once

// The flood: a 4-second animation of a glass tank filling from a stream
// poured in at the top, the picture behind the water changing to the
// incoming one while it is submerged, then draining and leaving the glass
// wet. Lengths are in frame heights (y 0 the frame's bottom, x 0 its left
// edge, x a = width / height its right edge), times in seconds.

#include "platform/image/Image.h"

#include <string>
#include <vector>

namespace ravelmoss::TransitionRenderer {

// A drop or a bubble: position and radius, in frame heights.
struct FloodBead {
    float x = 0, y = 0, radius = 0;
    bool operator==(const FloodBead&) const = default;
};

struct FloodStream {
    float top = 0, bottom = 0;
};

// The water level over the frame's bottom.
double floodLevel(float t);
// The falling stream's top and bottom.
FloodStream floodStream(float t);
// How strongly the stream pours into the water, 0 when it does not.
float floodFlow(float t);
float floodChurn(float t);
float floodWetness(float t);
// The ring spreading from where the stream lands, one offset per column of
// a surface of `columns` columns.
std::vector<float> floodImpactRing(int columns, float t, float aspect);
// At most 24 drops in flight, lowest birth first.
std::vector<FloodBead> floodDrops(float t, float aspect);
std::vector<FloodBead> floodBubbles(float t, float aspect);
// The water-surface cache's key and column count for an aspect ratio.
std::string floodSurfaceKey(float aspect);
int floodColumns(float aspect);

image::Image renderFlood(const image::Image& from, const image::Image& to, double progress, const Rect& extent);

} // namespace ravelmoss::TransitionRenderer

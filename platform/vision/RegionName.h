#pragma once

#include "base/Geometry.h"
#include "platform/vision/ObjectDetector.h"

#include <optional>
#include <set>
#include <string>

namespace ravelmoss::vision {

// Labels too general to name an object on their own ("outdoor", "sky"…):
// raw identifiers, "_" kept.
const std::set<std::string>& genericLabels();

// The name of what the region (fractions of the picture, y from the bottom)
// shows: of the labels that are reliable, confident (above 0.25) and
// specific, the least confident (the first met among equals), every "_"
// made a space, in upper case. The region is clipped to the picture first;
// none when nothing of it is left or no label qualifies. Any thread.
std::optional<std::string> regionName(const ObjectDetector& detector, const image::PixelBuffer& picture,
                                      const Rect& region);

} // namespace ravelmoss::vision

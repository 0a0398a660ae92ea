#pragma once

// Props that scripted transitions draw at a frame's size (the editing table,
// the intertitle card, the cinema audience), each drawn once per name and
// rectangle for the whole process and kept as a plain bitmap picture.

#include "base/Geometry.h"
#include "platform/image/Image.h"

#include <functional>
#include <string>
#include <string_view>

namespace ravelmoss::TransitionRenderer {

// The cache's key: the name, a space, width x height @ min x, min y, each
// number the shortest text that reads back as it and always with a
// fractional part ("flatbed deck 3 1920.0x1080.0@0.0,0.0").
std::string propKey(std::string_view name, const Rect& rect);

// The prop kept under `name` and `rect`, or `draw()` baked through the shared
// image context into a bitmap of `rect` and kept. The lock guards only the
// lookup and the insertion: two threads missing one key both draw, and the
// later keeps its equal picture. An insertion that finds 25 props empties
// the cache first. A bake that fails keeps the drawing as it is. Any thread.
image::Image cachedPropImage(std::string_view name, const Rect& rect, const std::function<image::Image()>& draw);

inline constexpr std::size_t propCacheLimit = 25;

} // namespace ravelmoss::TransitionRenderer

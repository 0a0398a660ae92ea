#pragma once

// What the camera and lens transitions share: their kernels' rectangle
// arguments and the region a kernel reads when it reads only its own
// output rectangle.

#include "base/Geometry.h"
#include "core/transitions/scripted/internal/TvFilmLensHelpers.h"

namespace ravelmoss::lenskit {

inline constexpr auto vec = scripted::rectVector;

// Reads the output rectangle of every input and nothing more.
inline Rect sameRect(int, const Rect& r) { return r; }

} // namespace ravelmoss::lenskit

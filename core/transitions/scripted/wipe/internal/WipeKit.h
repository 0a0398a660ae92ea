#pragma once

// What the wipes and shapes share: black over the frame.

#include "platform/image/Image.h"

namespace ravelmoss::wipekit {

inline image::Image black(const Rect& extent) { return image::Image::constant({0, 0, 0, 1}).cropped(extent); }

} // namespace ravelmoss::wipekit

#pragma once

#include "platform/draw/Bitmap.h"
#include "base/Geometry.h"
#include "platform/image/Image.h"

namespace ravelmoss::draw {

// A drawn bitmap handed to the image framework, its lower-left corner at
// `origin` in the image's working space (the rectangle the caller drew in).
// Colour bitmaps are sRGB and are decoded to linear light; grey bitmaps are
// masks or data and enter with their values as stored (a grey level g gives
// (g, g, g, 1)). The pixels move into the image without a copy. An empty
// bitmap gives the empty image.
image::Image toImage(Bitmap bitmap, Point origin = {});

} // namespace ravelmoss::draw

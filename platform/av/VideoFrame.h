#pragma once

#include "base/Time.h"
#include "platform/image/PixelBuffer.h"

namespace ravelmoss::av {

// A decoded source frame: its picture in the decoder's native YUV (wrapped,
// not copied; the image framework converts it on the GPU) and the source
// time span it is shown over.
struct VideoFrame {
    image::PixelBuffer buffer;
    TimeRange presentation;
};

} // namespace ravelmoss::av

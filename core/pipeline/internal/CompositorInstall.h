#pragma once

// Sets a video composition's output colour for one of the compositor's three
// modes. The compositor itself is installed by its own module; until then a
// composition built here carries the colour properties and no compositor.

#include "platform/av/VideoComposition.h"

namespace ravelmoss {

enum class CompositorMode {
    standard = 0,    // SDR project, SDR output
    hdr = 1,         // HDR project, HLG output in BT.2020
    toneMapping = 2, // HDR sources tone-mapped to SDR output
};

inline void useCompositor(av::MutableVideoComposition& video, CompositorMode mode)
{
    if (mode == CompositorMode::hdr) {
        video.colorPrimaries = image::ColorPrimaries::bt2020;
        video.colorTransferFunction = image::TransferFunction::hlg;
        video.colorYCbCrMatrix = image::YCbCrMatrix::bt2020;
    } else {
        video.colorPrimaries.reset();
        video.colorTransferFunction.reset();
        video.colorYCbCrMatrix.reset();
    }
}

} // namespace ravelmoss

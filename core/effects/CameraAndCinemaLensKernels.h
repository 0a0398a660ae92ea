#pragma once

// Image kernels that imitate the optics and mechanics of cameras and
// cinemas, shared by the transitions and the cinema looks that apply them:
//   lensBokeh(image, lens = (disc radius, barrel offset, highlight boost, 0),
//             frame = (centre x, centre y, normalising radius, 0))
//   leafShutter(image, iris = (opening, rotation, edge curvature, metal brightness),
//               frame = (centre x, centre y, scale, lamp angle))
//   cinemaCurtain(image, edges, look, frame): through applyCinemaCurtain only
//   threeStrip(image, reg = (misregistration, time, noise scale, mix), jitter vec2)
//   scopeTransfer(image, soft, bars = (band bottom, band top, edge softness,
//                 colour delay), look = (blur mix, grain seed, 0, 0))
//   splitDiopter(image, far, smeared, lens = (seam x, seam slope, seam
//                half-width, magnification), centre vec2)
// Each returns alpha 1. Positions are working-space pixels, y up.

#include "platform/image/Image.h"

namespace ravelmoss {

namespace image {
class Kernel;
}

extern const image::Kernel lensBokehKernel;
extern const image::Kernel leafShutterKernel;
extern const image::Kernel cinemaCurtainKernel;
extern const image::Kernel threeStripKernel;
extern const image::Kernel scopeTransferKernel;
extern const image::Kernel splitDiopterKernel;

struct CinemaCurtainSettings {
    double leftEdge = 0;   // x of the left curtain's leading edge at the top of the frame
    double rightEdge = 0;  // x of the right curtain's leading edge at the top
    double trail = 0;      // how far the hems lag behind at the bottom (sign included)
    double projection = 0; // how strongly the picture is thrown onto the fabric
    double brightness = 1; // of the velvet
    double seed = 0;       // of the fold pattern

    bool operator==(const CinemaCurtainSettings&) const = default;
};

// The picture with the curtains drawn over it; the picture itself when the
// kernel is unavailable or the extent is empty. Callers crop to their frame.
image::Image applyCinemaCurtain(const image::Image& picture, const CinemaCurtainSettings& settings);

} // namespace ravelmoss

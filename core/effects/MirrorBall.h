#pragma once

// The mirror ball's spot size S in pixels: max(enlarge × height × (0.04 ×
// size + 0.012), 1); the kernel's facets and spots scale with it.

namespace ravelmoss {

namespace image {
class Kernel;
}

// mirrorBall(image, person, frame = extent, ball = (time, spot size, base brightness, 0))
extern const image::Kernel mirrorBallKernel;

double mirrorBallSpotSize(double enlarge, double height, double size);

} // namespace ravelmoss

#pragma once

#include "platform/image/filters/Filters.h"

namespace ravelmoss::render {

// A Gaussian blur of standard deviation sigma that leaves the picture as it
// is when sigma is below a tenth of a pixel: a neighbour's weight there is
// below e^−50, nothing a half-float pixel can hold, and the blur program
// divides zero weights by each other at such sizes.
inline image::Image softened(const image::Image& picture, double sigma)
{
    if (!(sigma >= 0.1)) return picture;
    return image::gaussianBlur(picture, sigma);
}

} // namespace ravelmoss::render

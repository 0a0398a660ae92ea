#pragma once

#include "platform/image/filters/Filters.h"

namespace ravelmoss::transitions {

// A Gaussian blur for the transitions, whose sigma often ramps from 0: below
// a tenth of a pixel a blur changes nothing that can be seen, and the
// blur filter's weights underflow there, so the picture is kept as it is.
inline image::Image softened(const image::Image& picture, double sigma)
{
    return sigma >= 0.1 ? image::gaussianBlur(picture, sigma) : picture;
}

} // namespace ravelmoss::transitions

#pragma once

#include "platform/image/Image.h"
#include "platform/image/filters/Filters.h"

#include <cmath>

namespace ravelmoss::effectBodies {

// Below this standard deviation a Gaussian moves less than e^-50 of a pixel
// into its neighbours, and the built-in blur's weights underflow to 0/0 in
// single precision; the picture is its own blur there.
constexpr double smallestBlur = 0.1;

inline image::Image gaussianBlurred(const image::Image& image, double sigma)
{
    if (!(sigma >= smallestBlur))
        return image;
    return image::gaussianBlur(image, sigma);
}

inline double blurRadius(double sigma) { return sigma >= smallestBlur ? sigma : 0.0; }

} // namespace ravelmoss::effectBodies

/*
 * Blurs an image with a Gaussian, but hands it back untouched when sigma is below smallestBlur or
 * NaN.
 */
#pragma once

#include "core/render/LookRadius.h"
#include "platform/image/Image.h"
#include "platform/image/filters/Filters.h"

#include <cmath>

namespace ravelmoss::effectBodies {

using LookRadius::blurRadius;
using LookRadius::smallestBlur;

inline image::Image gaussianBlurred(const image::Image& image, double sigma)
{
    if (!(sigma >= smallestBlur))
        return image;
    return image::gaussianBlur(image, sigma);
}

} // namespace ravelmoss::effectBodies

/*
 * Runs one kernel over the picture, with a seed taken from the frame index.
 */
#include "core/transitions/scripted/film/FilmGrain.h"

#include "core/render/kit/BlendAndColourKit.h"
#include "platform/image/Kernel.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

image::Image applyFilmGrain(const image::Image& image, double amount, double size, std::int64_t frame)
{
    // Written as a negation so that a NaN amount also returns the picture untouched.
    if (!(amount > 0) || image.isEmpty())
        return image;
    // The remainder keeps the seed below 997 * 37.1, small enough for a float, so the pattern
    // repeats after 997 frames. A short side of 1080 gives a cell scale of 1.54.
    auto grained = filmGrainKernel.apply(
        image.extent(), {image, image::Vec4{float(std::fmod(double(frame), 997.0) * 37.1), float(std::max(size / 700, 1.0)),
                                     float(amount), 0}});
    return grained ? *grained : image;
}

} // namespace ravelmoss

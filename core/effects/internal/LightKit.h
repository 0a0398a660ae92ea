#pragma once

// Small helpers shared by the light, weather and energy effects.

#include "platform/image/Kernel.h"

#include <cmath>
#include <functional>
#include <vector>

namespace ravelmoss::lightKit {

// Opaque black over the rectangle; the empty image for one that is not finite.
inline image::Image blackOver(const Rect& rect)
{
    if (!rect.isFinite() || rect.isEmpty())
        return image::Image();
    return image::Image::constant({0, 0, 0, 1}).cropped(rect);
}

// A kernel's options with the arguments its check renders it with.
inline image::KernelOptions checkedWith(std::function<std::vector<image::KernelArgument>(const image::Image&)> arguments)
{
    image::KernelOptions options;
    options.testArguments = std::move(arguments);
    return options;
}

// A number for a kernel argument: NaN and infinity become 0.
inline float finite(double v) { return std::isfinite(v) ? float(v) : 0.0f; }

// A rectangle as a kernel's vec4 (x, y, width, height), each number finite.
inline image::Vec4 vec(const Rect& r) { return {finite(r.x), finite(r.y), finite(r.width), finite(r.height)}; }

// A pass drawn at the origin over passRect, scaled onto the rectangle and
// cropped to it.
inline image::Image scaledUp(const image::Image& pass, const Rect& passRect, const Rect& rect)
{
    const AffineTransform t{rect.width / passRect.width, 0, 0, rect.height / passRect.height, rect.x, rect.y};
    return pass.transformed(t).cropped(rect);
}

} // namespace ravelmoss::lightKit

#pragma once

// The small helpers that the scripted transitions' bodies share: numbers for
// kernel arguments, the easing they all use, their kernels' sources and test
// arguments, rectangles as vectors and between two others, and tables of
// floats a kernel reads exactly.

#include "RavelmossRenderersSources.h"
#include "base/Numeric.h"
#include "platform/image/Kernel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ravelmoss::scripted {

// A number for a kernel argument: NaN and infinity become 0.
inline float f(double v) { return std::isfinite(v) ? float(v) : 0.0f; }

// t² (3 − 2t) of t clamped to 0…1: the shared smoothstep, under the short
// name the bodies use.
inline double smooth(double t) { return ravelmoss::smoothstep(t); }

// The kernels' smoothstep, also for a first edge above the second (a falling step).
using ravelmoss::smoothstep;

// The source of a kernel of the transitions.
inline std::string_view source(std::string_view name)
{
    return embedded::RavelmossRenderersSources(std::string("core/transitions/kernels/") + std::string(name));
}

// A kernel's options with the arguments its check renders it with.
inline image::KernelOptions checkedWith(std::function<std::vector<image::KernelArgument>(const image::Image&)> arguments)
{
    image::KernelOptions o;
    o.testArguments = std::move(arguments);
    return o;
}

// A rectangle as (x, y, width, height).
inline image::Vec4 vec(const Rect& r) { return {f(r.x), f(r.y), f(r.width), f(r.height)}; }

// Each of x, y, width and height a + t (b − a).
inline Rect lerpRect(const Rect& a, const Rect& b, double t)
{
    return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.width + t * (b.width - a.width),
            a.height + t * (b.height - a.height)};
}

// One pixel per entry at the origin, one high, its four floats read exactly
// (no colour management, nearest sampling); the empty image when the buffer
// cannot be made. An empty list gives one pixel of zeros.
inline image::Image floatTable(const std::vector<std::array<float, 4>>& entries)
{
    const std::size_t n = std::max<std::size_t>(entries.size(), 1);
    auto buffer = image::PixelBuffer::allocate(int(n), 1, image::PixelFormat::rgbaFloat);
    if (buffer.isNull())
        return image::Image();
    std::vector<float> row(4 * n, 0.0f);
    for (std::size_t i = 0; i < entries.size(); ++i)
        for (std::size_t c = 0; c < 4; ++c) row[4 * i + c] = std::isfinite(entries[i][c]) ? entries[i][c] : 0.0f;
    std::memcpy(buffer.row(0, 0), row.data(), row.size() * sizeof(float));
    return image::Image::fromPixelBuffer(buffer, image::ColorHandling::unmanaged, image::Alpha::premultiplied,
                                         image::Sampling::nearest);
}

} // namespace ravelmoss::scripted

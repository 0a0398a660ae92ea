/*
 * Draws one frame of a laser-show transition from the progress value. The picture is darkened and
 * filled with haze, two fans of beams swing up from near the bottom edge, and a short flash
 * softens the change of picture halfway. Each kernel takes the result of the step before it, so
 * the order is haze, left fan, right fan, flash.
 */
#include "core/transitions/scripted/play/LaserShow.h"

#include "core/transitions/scripted/PlayKit.h"

#include "core/effects/LensDrops.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/DrawnPictures.h"
#include "core/render/kit/FilmDirt.h"
#include "core/render/kit/SeededRandoms.h"
#include "core/transitions/internal/Softened.h"
#include "platform/draw/BitmapContext.h"
#include "platform/draw/TextLayout.h"
#include "core/transitions/scripted/PropCache.h"
#include "platform/foundation/BoundedCache.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <cstring>
#include <cmath>
#include <numbers>
#include <string>

namespace ravelmoss {

using image::Image;

// This file's own helpers, apart from those of the files compiled beside it.
namespace LaserShow {

using scripted::f;
using scripted::smooth;
using scripted::source;
using scripted::checkedWith;
using image::Vec4;
using std::numbers::pi;

namespace {

// The sample arguments of both kernels follow the order of the apply calls in renderLaserShow, and
// have to change together with them.
const image::Kernel smokeFillKernel(image::KernelKind::general, "smokeFill", source("smokeFill.glsl"),
                                    checkedWith([](const Image& p) {
                                        return std::vector<image::KernelArgument>{
                                            p.clampedToExtent(), Vec4{0.8f, 3, 36, 1}, Vec4{0.14f, 0.05f, 0.22f, 0},
                                            Vec4{19, 0.4f, 45, 0.4f}, Vec4{0.12f, 1, 0.22f, 0}, Vec4{1, 0.06f, 0.04f, 0}};
                                    }));
const image::Kernel laserFanKernel(image::KernelKind::general, "laserFan", source("laserFan.glsl"),
                                   checkedWith([](const Image& p) {
                                       return std::vector<image::KernelArgument>{
                                           p.clampedToExtent(), Vec4{19, 0.4f, 73, 0.8f}, Vec4{1.6f, 1.1f, 10, 0.1f},
                                           Vec4{0.12f, 1, 0.22f, 0}, Vec4{1.5f, 12, 36, 0}};
                                   }));

} // namespace

} // namespace LaserShow

namespace TransitionRenderer {

Image renderLaserShow(const Image& from, const Image& to, std::int64_t frames, double p, const Rect& E)
{
    using namespace LaserShow;
    const double W = E.width, m = std::min(W, E.height);
    // e is the envelope of darkness and haze, b that of the beams. The beams come in after the
    // haze (0.06 to 0.20) and are gone by 0.92, before the picture is fully bright again.
    const double e = smooth(p / 0.15) * (1 - smooth((p - 0.85) / (1 - 0.85)));
    const double b = smooth((p - 0.06) / 0.14) * (1 - smooth((p - 0.74) / (0.92 - 0.74)));
    // A burst centred on p = 0.46 that makes the haze denser and the fans wider, faster and
    // brighter.
    const double q = std::exp(-std::pow((p - 0.46) / 0.11, 2));
    // Time counted in frames, so the swing keeps its pace whatever the length of the transition.
    const double t = p * double(frames + 1);
    const Point left{E.minX() + 0.3 * W, E.minY() + 0.01 * m}, right{E.minX() + 0.7 * W, E.minY() + 0.01 * m};
    const Vec4 leftColour{0.12f, 1.0f, 0.22f, 0}, rightColour{1.0f, 0.06f, 0.04f, 0};

    // The pictures are swapped at p = 0.5, where e is at its full value and the flash at its peak.
    Image picture = ravelmoss::exposureAdjust(p < 0.5 ? from : to, -3 * e);
    const double h = (q * 0.25 + 0.8) * e;
    // The kernel is applied over the picture's own rectangle, so an empty or endless picture is
    // passed on without haze.
    if (h > 0 && !picture.isEmpty() && !picture.extent().isInfinite()) {
        const Rect r = picture.extent().rect();
        if (auto hazy = smokeFillKernel.apply(
                r, {picture, Vec4{f(h), f(t), f(std::min(r.width, r.height)), f(b)}, Vec4{0.14f, 0.05f, 0.22f, 0},
                    Vec4{f(left.x), f(left.y), f(right.x), f(right.y)}, leftColour, rightColour}))
            picture = *hazy;
    }
    if (!(b > 0))
        return picture.cropped(E);
    // Four beams at rest and 14 at the height of the burst.
    const double n = std::clamp(std::round(q * 10) + 4, 1.0, 24.0);
    const double omega = q * 0.32 + 0.1, A = q * 0.15 + 0.5, spread = q * 0.75 + 0.55;
    const double k = (q * 0.8 + 0.9) * b;
    // The second fan is drawn onto the result of the first. Its phase of 2.1 keeps the two from
    // swinging in step.
    for (auto [at, phase, colour] : {std::tuple{left, 0.0, leftColour}, std::tuple{right, 2.1, rightColour}}) {
        if (!(k > 0) || picture.isEmpty() || picture.extent().isInfinite())
            break;
        const Rect r = picture.extent().rect();
        const double side = std::min(r.width, r.height);
        // The beam's width is 0.0016 of the shorter side but at least 0.8: 1080 gives about 1.73,
        // and sides below 500 get the minimum.
        if (auto fan = laserFanKernel.apply(
                r, {picture, Vec4{f(at.x), f(at.y), f(std::hypot(r.width, r.height)), f(std::max(side * 0.0016, 0.8))},
                    Vec4{f(pi / 2 + A * std::sin(omega * t + phase)), f(spread + 0.15 * std::sin(0.07 * t + phase)),
                         f(n), f(A * omega * std::cos(omega * t + phase) * 0.5)},
                    colour, Vec4{f(k), f(t), f(side), 0}}))
            picture = *fan;
    }
    // The flash reaches 0.65 at p = 0.5 and is down to 0.24 at 0.48 and 0.52.
    const double flash = 0.65 * std::exp(-std::pow((p - 0.5) / 0.02, 2));
    return withAlpha(Image::constant({0.95f, 1.0f, 0.97f, 1}).cropped(E), flash).compositedOver(picture).cropped(E);
}

} // namespace TransitionRenderer

namespace transitions {

Drawn drawLaserShow(const TransitionCall& call)
{
    return TransitionRenderer::renderLaserShow(call.from, call.to, call.frames, call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss

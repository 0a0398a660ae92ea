/*
 * Progress p alone sets the schedule: the old slide falls from 0.1 to 0.3, the gate is empty until
 * 0.42, the new slide lands at 0.6, shakes, and comes into focus between 0.66 and 0.76. `lamp`
 * fades the projector look in by 0.1 and out from 0.88. The lamp's light `L` is built first; it
 * tints the slide and also shows wherever the moving slide leaves the gate open. The keystone
 * comes last, so slide and light bend together.
 */
#include "core/transitions/scripted/play/SlideProjector.h"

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
namespace SlideProjector {

using scripted::smooth;
using std::numbers::pi;

namespace {

// The projected picture narrowing towards the bottom, as a tilted projector
// throws it.
Image keystoned(const Image& image, double lamp, double M, const Rect& E)
{
    // For M = 1080 and a full lamp k is 27: the bottom corners move in by 27 pixels and up by 8.1.
    // Up to half a pixel the warp is skipped and the image returned as it is.
    const double k = 0.025 * M * lamp;
    if (!(k > 0.5))
        return image;
    const auto warped = image::perspectiveTransform(image, {E.minX(), E.maxY(), 0, 0}, {E.maxX(), E.maxY(), 0, 0},
                                                    {E.maxX() - k, E.minY() + 0.3 * k, 0, 0},
                                                    {E.minX() + k, E.minY() + 0.3 * k, 0, 0});
    // Black fills the wedges that the narrowing opens along the sides and bottom.
    return warped.value_or(image).compositedOver(Image::constant({0, 0, 0, 1})).cropped(E);
}

} // namespace

} // namespace SlideProjector

namespace TransitionRenderer {

Image moveSlide(const Image& image, double offset, double blur)
{
    using namespace SlideProjector;
    const Image moved = image.transformed(AffineTransform::translation(0, offset));
    if (!(blur > 1))
        return moved;
    // The angle pi / 2 makes the smear vertical, along the movement. The crop cuts it back to the
    // slide's moved bounds, and an empty blur result falls back to the sharp slide.
    const Image blurred = image::motionBlur(moved, float(blur), float(pi / 2));
    return (blurred.isEmpty() ? moved : blurred).cropped(moved.extent().isInfinite() ? Rect{} : moved.extent().rect());
}

Image renderSlideProjector(const Image& from, const Image& to, double p, const Rect& E)
{
    using namespace SlideProjector;
    if (E.isEmpty() || !E.isFinite())
        return Image();
    const double W = E.width, H = E.height, M = std::min(W, H);
    auto step = [p](double a, double b) { return smooth((p - a) / (b - a)); };
    const double lamp = step(0, 0.1) * (1 - step(0.88, 1));
    const Point centre{E.midX(), E.midY()};

    Image gradient = Image::constant({1, 1, 1, 1});
    if (auto g = image::radialGradient({centre.x, centre.y, 0, 0}, float(0.08 * M), float(0.6 * std::hypot(W, H)),
                                       image::colorFromSRGB(1.0, 0.97, 0.9), image::colorFromSRGB(0.66, 0.55, 0.40)))
        gradient = *g;
    gradient = gradient.cropped(E);
    // The dust lies still in the gate: drawn once per frame size.
    const Image dust = TransitionRenderer::cachedPropImage("slide dust", E, [&] {
        return drawnMask(E, [&](draw::BitmapContext& c) {
            for (std::uint64_t i = 0; i < 14; ++i) {
                const double side = M * (0.004 + 0.012 * seededRandoms(61, i));
                c.fillEllipse({E.minX() + W * seededRandoms(62, i), E.minY() + H * seededRandoms(63, i), side, side});
            }
        });
    });
    // Clamping keeps specks at the frame's edge from fading in the blur. The factor 0.6 lets some
    // of the lamp's light through even at a speck's centre.
    const Image weakDust = scaleRGB(transitions::softened(dust.clampedToExtent(), 0.003 * M).cropped(E), 0.6);
    const Image L = ravelmoss::blendWithMask(Image::constant(image::colorFromSRGB(0.35, 0.30, 0.24)).cropped(E),
                                             gradient, weakDust);
    if (p >= 0.3 && p < 0.42)
        return keystoned(L, lamp, M, E);

    // The light factor is 0.6 * lamp * L + 1 - 0.45 * lamp. With the lamp at 0 it is 1 and the
    // slide keeps its colours; at full lamp it is 1.15 where L is 1 and 0.79 where L is 0.4.
    image::ColorMatrixVectors v;
    v.r = {0.6 * lamp, 0, 0, 0};
    v.g = {0, 0.6 * lamp, 0, 0};
    v.b = {0, 0, 0.6 * lamp, 0};
    const double bias = 1 - 0.45 * lamp;
    v.bias = {bias, bias, bias, 0};
    const Image light = image::colorMatrix(L, v);
    Image slide = from;
    double offset = 0, blur = 0;
    if (p < 0.3) {
        // Squaring makes the fall start slowly and gather speed, and the smear grows with it. The
        // end offset of 1.05 heights takes the slide wholly out of the frame.
        const double s = step(0.1, 0.3);
        offset = -1.05 * H * s * s;
        blur = 0.06 * H * s;
    } else {
        // The new slide stays blurred until 0.66, by about 15 for M = 1080. Below 0.3 the blur is
        // skipped and `to` is used directly.
        const double sigma = (1 - step(0.66, 0.76)) * 0.014 * M;
        slide = sigma > 0.3 ? transitions::softened(to.clampedToExtent(), sigma).cropped(E) : to;
        if (p < 0.6) {
            // Mirrors the fall: the slide enters from 1.05 heights above and slows to offset 0 at
            // p = 0.6.
            const double s = step(0.42, 0.6);
            offset = 1.05 * H * (1 - s) * (1 - s);
            blur = 0.06 * H * (1 - s);
        } else {
            // A damped shake that starts at 0, so it joins the landing without a jump. At H = 1080
            // it first dips by about 20 pixels near p = 0.626, and by p = 1 it is below 0.03.
            const double t = p - 0.6;
            offset = -0.03 * H * std::sin(60 * t) * std::exp(-18 * t);
        }
    }
    const Image lit = multiplyBlend(slide, light);
    // The black mount is joined to the picture before the move, so both travel and smear as one.
    const Image mount = ravelmoss::blendWithMask(lit, Image::constant({0, 0, 0, 1}).cropped(E),
                                                 slideWindowMask(E, E, 0.012 * M * lamp, M, lamp));
    return keystoned(moveSlide(mount, offset, blur).compositedOver(L).cropped(E), lamp, M, E);
}

} // namespace TransitionRenderer

namespace transitions {

Drawn drawSlideProjector(const TransitionCall& call)
{
    return TransitionRenderer::renderSlideProjector(call.from, call.to, call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss

/*
 * Relights a frame as late afternoon. One kernel grades it around a low sun, then a flare made
 * from the visible part of the sun is screened on top, and the result is mixed over the original.
 * The person matte is used sharp and blurred by the kernel, and inverted to hide the sun. If the
 * inputs are unusable or the kernel yields nothing, the frame is returned as it came.
 */
#include "core/effects/GoldenHour.h"

#include "core/effects/GlowGenerator.h"
#include "core/effects/LensFlare.h"
#include "core/effects/internal/LightBodies.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/effects/internal/LightKit.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"
#include "RavelmossRenderersSources.h"

#include <cmath>

namespace ravelmoss {

using image::Image;
using image::Vec4;
using lightKit::checkedWith;
using lightKit::finite;

const image::Kernel goldenHourKernel(image::KernelKind::general, "goldenHour",
                                     embedded::RavelmossRenderersSources("core/effects/kernels/goldenHour.glsl"),
                                     checkedWith([](const Image& p) {
                                         return std::vector<image::KernelArgument>{p, p, p, Vec4{40, 25, 1, 36}, 1.0f};
                                     }));

Point goldenHourSun(const Rect& rect, double sun)
{
    return {rect.x + rect.width * (0.1 + 0.8 * sun), rect.y + 0.7 * rect.height};
}

Image renderGoldenHour(const Image& frame, const std::optional<Image>& matte, const Rect& rect, double mix, double sun)
{
    // Written as a negated test so that a NaN mix also returns the frame.
    if (!(mix > 0) || rect.isEmpty() || !rect.isFinite() || frame.isEmpty() || !std::isfinite(sun))
        return frame;
    const double H = rect.height;
    const Point centre = goldenHourSun(rect, sun);
    const double r = 0.028 * H;
    // An infinite frame has no usable height, so the rectangle's stands in.
    const double h = frame.extent().isInfinite() ? H : frame.extent().height();

    const Image person = (matte ? *matte : lightKit::blackOver(rect)).clampedToExtent().cropped(rect);
    // Blurring at quarter size is cheaper; once enlarged, the blur amounts to 0.6 % of the height.
    const Image soft = image::gaussianBlur(person.transformed(AffineTransform::scale(0.25, 0.25)).clampedToExtent(),
                                           0.0015 * H)
                           .transformed(AffineTransform::scale(4, 4))
                           .cropped(rect);
    // The soft matte is requested two sun radii beyond the output, leaving the kernel room to read
    // it off to the side.
    const double grow = 2 * r;
    const image::Extent over = frame.extent().isInfinite() ? image::Extent(rect) : frame.extent();
    auto graded = goldenHourKernel.apply(over, {frame, person, soft, Vec4{finite(centre.x), finite(centre.y), finite(r), finite(h)}, glowCap()},
                                         [grow](int index, const Rect& want) {
                                             return index == 2 ? want.insetBy(-grow, -grow) : want;
                                         });
    if (!graded)
        return frame;
    const Image gradedImage = graded->cropped(rect);

    auto gradient = image::radialGradient({centre.x, centre.y, 0, 0}, 0.8 * r, r, {1, 0.95f, 0.85f, 1}, {0, 0, 0, 1});
    const Image disc = gradient ? gradient->cropped(rect) : lightKit::blackOver(rect);
    // Blacks out the sun where people stand, so that the flare is fed just by what shows.
    const Image sunLight = multiplyBlend(disc, image::colorInvert(person)).cropped(rect);
    const Image flare = lensFlareLayer(lightKit::blackOver(rect), sunLight, rect, H, 0.8);
    const Image lit = screenBlend(flare, gradedImage, 0.8).cropped(rect);
    if (mix >= 1)
        return lit;
    return withAlpha(lit, mix).compositedOver(frame);
}

namespace effectBodies {

std::optional<Image> goldenHour(const EffectCall& c)
{
    return renderGoldenHour(c.image, c.subjectMask(), c.rect, c.value("mix"), c.value("sun"));
}

} // namespace effectBodies

} // namespace ravelmoss

#include "core/transitions/scripted/DupeLook.h"

#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

using image::Image;

Image dupeLook(const Image& picture, std::int64_t frame, bool jump, const Rect& rect)
{
    if (!rect.isFinite() || rect.isEmpty() || picture.isEmpty())
        return picture.cropped(rect);
    const double side = std::min(rect.width, rect.height);
    const double midX = rect.x + rect.width / 2, midY = rect.y + rect.height / 2;

    // Re-photographed: 0.8 % larger about the centre, a little right and
    // down, and further down on the frame of a splice.
    const double drop = jump ? 0.003 * side : 0.0;
    const AffineTransform gate = AffineTransform::translation(-midX, -midY)
                                     .then(AffineTransform::scale(1.008, 1.008))
                                     .then(AffineTransform::translation(midX + 0.0015 * side,
                                                                        midY - 0.0025 * side - drop));
    // The softening reaches 3 sigma; only that much beyond the rectangle is
    // ever read, so the endless clamped picture is cut there first.
    const double sigma = 0.0007 * side;
    const double reach = std::ceil(3 * sigma) + 1;
    // The softening reads every pixel several times: it reads a drawn copy.
    Image print = drawnOnce(picture).clampedToExtent().transformed(gate).cropped(rect.insetBy(-reach, -reach));
    print = image::gaussianBlur(print, sigma).cropped(rect);

    // An S-curve that darkens the quarter tones and lifts the three-quarter
    // tones, a little more colour, and a warm cast.
    print = image::toneCurve(print, {{{0, 0, 0, 0}, {0.25, 0.16, 0, 0}, {0.5, 0.5, 0, 0}, {0.75, 0.83, 0, 0},
                                      {1, 1, 0, 0}}});
    print = image::colorControls(print, 1.08);
    image::ColorMatrixVectors warm;
    warm.r = {1.02, 0, 0, 0};
    warm.g = {0, 0.98, 0, 0};
    warm.b = {0, 0, 1, 0};
    warm.bias = {0.004, 0, 0.006, 0};
    print = image::colorMatrix(print, warm).cropped(rect);

    // fmod keeps the sign of frame + 0.5, so frame -1 (a dissolve's index at
    // progress 0) seeds with -18.55.
    const double seed = std::fmod(double(frame) + 0.5, 997.0) * 37.1;
    const double size = std::max(side / 450.0, 1.0);
    if (auto grained = filmGrainKernel.apply(print.extent(), {print, image::Vec4{float(seed), float(size), 0.11f, 0}}))
        print = *grained;
    return print.cropped(rect);
}

namespace transitions {

std::optional<Image> drawOpticalDissolve(const TransitionCall& call)
{
    const std::int64_t n = call.frameIndex();
    const Image from = dupeLook(call.from, n, n == 0, call.extent);
    const Image to = dupeLook(call.to, n, n == std::int64_t(call.frames) - 1, call.extent);
    return withAlpha(to, call.progress).compositedOver(from).cropped(call.extent);
}

} // namespace transitions

} // namespace ravelmoss

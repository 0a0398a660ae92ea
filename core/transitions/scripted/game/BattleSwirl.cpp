/*
 * Renders the swirl as a chain of early returns: white blinks over the first shot, then the
 * twisting, coarsening picture under a spiral mask, a black hold, and the second shot sharpening
 * out of blocks. The blinks are timed by frame number and the other phases by progress, so
 * renderBattleSwirl needs both. pixellateImage serves both shots, with block sizes that grow into
 * the black and shrink out of it.
 */
#include "core/transitions/scripted/game/BattleSwirl.h"

#include "core/transitions/scripted/PlayKit.h"

#include "core/render/CompositingPrimitives.h"
#include "core/effects/PixelArtLooks.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/DrawnPictures.h"
#include "core/render/kit/SeededRandoms.h"
#include "core/transitions/internal/Softened.h"
#include "platform/draw/BitmapContext.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <numbers>
#include <string>

namespace ravelmoss {

using image::Image;

// This file's own helpers, apart from those of the files compiled beside it.
namespace BattleSwirl {

using scripted::f;
using scripted::smooth;
using scripted::source;
using image::Vec4;

namespace {

image::KernelOptions spiralCheck()
{
    // The sample arguments must keep the order and types of the apply call in renderBattleSwirl.
    // They stand for s = 0.5, hence 0.75 for 1.5 * s.
    image::KernelOptions o;
    o.testArguments = [](const Image&) {
        return std::vector<image::KernelArgument>{Vec4{32, 18, 37, 2}, Vec4{0.5f, 0.75f, 2, 0}};
    };
    return o;
}

const image::Kernel spiralMaskKernel(image::KernelKind::general, "spiralMask", source("spiralMask.glsl"),
                                     spiralCheck());

} // namespace

} // namespace BattleSwirl

namespace TransitionRenderer {

Image pixellateImage(const Image& image, double scale, Point centre, const Rect& rect)
{
    // Written as a negation so that a NaN scale also returns the image. This path does not crop to
    // rect.
    if (!(scale > 1.5))
        return image;
    Image blocks = image::pixellate(image.clampedToExtent(), {centre.x, centre.y, 0, 0}, float(scale));
    if (blocks.isEmpty())
        blocks = image;
    return blocks.cropped(rect);
}

Image renderBattleSwirl(const Image& from, const Image& to, std::int64_t frame, std::int64_t frames, double p,
                        const Rect& extent)
{
    using namespace BattleSwirl;
    const double side = std::min(extent.width, extent.height);
    const Point centre{extent.midX(), extent.midY()};
    const double diagonal = std::hypot(extent.width, extent.height);
    const Image black = Image::constant({0, 0, 0, 1}).cropped(extent);

    // Two white blinks, decided by frame.
    if (frame < std::int64_t(double(frames) * 0.14)) {
        // A blink lasts a twentieth of the run, 3 frames out of 60. Below 20 frames the division
        // would give 0, so it is held at one frame.
        const std::int64_t length = frames >= 20 ? frames / 20 : 1;
        if (inFrameWindow(length, frame, frames, 0.02) || inFrameWindow(length, frame, frames, 0.08))
            return withAlpha(Image::constant({1, 1, 1, 1}).cropped(extent), 0.85).compositedOver(from).cropped(extent);
        return from;
    }
    if (p >= 0.52) {
        if (p < 0.6)
            return black;
        // Blocks start at 0.09 of the shorter side, about 97 pixels for 1080, and shrink with the
        // square of what is left. Once they reach 1.5 pixels the shot is returned sharp.
        const double s = smooth((p - 0.6) / 0.32);
        return pixellateImage(to, (1 - s) * (1 - s) * side * 0.09, centre, extent);
    }
    const double s = smooth((p - 0.14) / 0.38);
    // The radius is half the diagonal plus 2, so the twist reaches the corners. Twisting comes
    // before the blocks so that these stay square and upright.
    Image twisted = image::twirlDistortion(from.clampedToExtent(), {centre.x, centre.y, 0, 0},
                                           float(diagonal * 0.5 + 2), float(5 * s * s));
    if (twisted.isEmpty())
        twisted = from;
    const Image swirled = pixellateImage(twisted.cropped(extent), s * s * side * 0.09, centre, extent);
    // Black stays in place as the mask if the kernel yields no picture.
    Image mask = black;
    if (auto spiral = spiralMaskKernel.apply(
            extent, {Vec4{f(centre.x), f(centre.y), f(diagonal * 0.5), f(std::max(side * 0.035, 1.0))},
                     Vec4{f(s), f(1.5 * s), 2, 0}}))
        mask = *spiral;
    return ravelmoss::blendWithMask(black, swirled, mask).cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

Drawn drawBattleSwirl(const TransitionCall& call)
{
    return TransitionRenderer::renderBattleSwirl(call.from, call.to, call.frameIndex(), call.frames, call.progress,
                                                 call.extent);
}

} // namespace transitions

} // namespace ravelmoss

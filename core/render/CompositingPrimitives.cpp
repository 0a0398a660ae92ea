/*
 * Chains image filters and colour kernels into recipes, and settles what happens at the edges:
 * some inputs come back untouched, and a mask that cannot be drawn becomes black. The functions
 * share no changing state and do not call each other. The grey mask differs in that its drawing
 * callback runs during the call, so whatever the callback refers to need only live that long.
 */
#include "core/render/CompositingPrimitives.h"

#include "core/render/internal/Cropping.h"
#include "RavelmossRenderSources.h"
#include "core/render/kit/PixelFont.h"
#include "platform/draw/BitmapContext.h"
#include "platform/draw/BitmapImage.h"
#include "platform/image/Kernel.h"
#include "platform/image/RenderHeadroom.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace ravelmoss {

// These kernels are namespace-scope objects, and C++ leaves the order of such initialisation
// across source files open, so another file's static initialiser must not rely on them.
const image::Kernel highlightsKernel(image::KernelKind::color, "highlights",
                                     embedded::RavelmossRenderSources("core/render/kernels/highlights.glsl"),
                                     image::withoutPrelude());
const image::Kernel litKernel(image::KernelKind::color, "lit",
                              embedded::RavelmossRenderSources("core/render/kernels/lit.glsl"),
                              image::withoutPrelude());
const image::Kernel hdrScreenKernel(image::KernelKind::color, "hdrScreen",
                                    embedded::RavelmossRenderSources("core/render/kernels/hdrScreen.glsl"),
                                    image::withoutPrelude());

const image::Kernel drawnOnceKernel(image::KernelKind::color, "drawnOnce",
                                    embedded::RavelmossRenderSources("core/render/kernels/drawnOnce.glsl"),
                                    image::withoutPrelude());

image::Image drawnOnce(const image::Image& image)
{
    // A pass needs a finite, non-empty area to draw into.
    if (image.isEmpty() || image.extent().isInfinite())
        return image;
    // When the kernel gives no result the caller still gets the picture, just without the separate
    // pass.
    if (auto drawn = drawnOnceKernel.apply(image.extent(), {image}))
        return *drawn;
    return image;
}

image::Image withAlpha(const image::Image& image, double a)
{
    image::ColorMatrixVectors v;
    // Only the alpha row is set: the new alpha takes nothing from the colours and a times the old
    // alpha, so 0.8 with a = 0.5 gives 0.4.
    v.a = {0, 0, 0, a};
    return image::colorMatrix(image, v);
}

image::Image blendWithMask(const image::Image& image, const image::Image& background, const image::Image& mask)
{
    // The `image::` prefix selects the filter rather than this function; the parameter of the same
    // name does not hide the namespace before `::`. The crop enforces the background's extent.
    return render::croppedToExtent(image::blendWithMask(image, background, mask), background.extent());
}

image::Image exposureAdjust(const image::Image& image, double ev)
{
    // Many callers pass 0 to mean "untouched" and rely on getting the same
    // recipe back (−0.0 compares equal too).
    if (ev == 0) return image;
    return image::exposureAdjust(image, ev);
}

image::Image grayMaskImage(const DrawingAction& drawing, const Rect& rect)
{
    // Sizes are checked as doubles, before anything becomes an integer: a
    // NaN, an infinity or a size beyond what a bitmap may hold gives the
    // fallback, never an undefined conversion.
    if (!rect.isFinite()) return image::Image();
    const double w = std::ceil(rect.width), h = std::ceil(rect.height);
    // A side of 0 or less ends here, while 0.3 rounds up to 1 and is drawn.
    if (!(w >= 1) || !(h >= 1)) return render::blackCroppedTo(rect);
    auto context = draw::BitmapContext::make(draw::BitmapContext::Kind::grey, w, h);
    if (!context) return render::blackCroppedTo(rect);
    // Moves the rectangle's origin to the bitmap's corner, so `drawing` can use the rectangle's
    // coordinates; toImage puts the result back at that origin.
    context->translateBy(-rect.x, -rect.y);
    context->setFillColor(draw::Color::grey(1));
    context->setStrokeColor(draw::Color::grey(1));
    // Calling an empty std::function would throw; without a drawing the mask stays black.
    if (drawing) drawing(*context);
    image::Image mask = draw::toImage(context->bitmap(), rect.origin());
    if (mask.isEmpty()) return render::blackCroppedTo(rect);
    return mask;
}

image::Image cornerTimestamp(const image::Image& image, std::string_view line1, std::string_view line2)
{
    const Rect e = image.extent().rect();
    const std::size_t n1 = pixelTextLength(line1), n2 = pixelTextLength(line2);
    const std::size_t n = std::max(n1, n2);
    // The shorter line is padded on the left to right-align both. n is the larger length, so the
    // unsigned subtractions cannot wrap.
    std::string text(n - n1, ' ');
    text.append(line1);
    text.push_back('\n');
    text.append(n - n2, ' ');
    text.append(line2);
    const double m = std::min(e.width, e.height);
    const double margin = 0.07 * m;
    // A cell is a whole number of pixels, at least 1: a shorter side of 1080 gives 8.1, rounded to
    // 8.
    const double cell = std::max(1.0, std::round(m * 0.0075));
    // Each character advances 6 cells, and the last one's trailing gap is dropped: 10 characters
    // take 59 cells, ending at the right margin.
    const double x = e.maxX() - margin - cell * (6.0 * double(n) - 1);
    const double top = e.minY() + margin + 17 * cell;
    return pixelTextOverlay(text, image, image::colorFromSRGB(1.0, 0.9, 0.62), x, top, cell);
}

image::Image clampForHeadroom(const image::Image& image)
{
    // The headroom is read while the recipe is built, so call this under the headroom the frame
    // will be rendered with.
    if (image::renderHeadroom() > 1.0) return image;
    return image::colorClamp(image);
}

} // namespace ravelmoss

/*
 * Redraws a picture as the coarse dots of old screens, each look running one kernel over the
 * picture's extent. The look functions turn the size setting into a dot size relative to the frame
 * height, and the kernels receive the top-left corner as the grid's origin. A picture that cannot
 * be drawn, or a kernel that yields nothing, leaves the input in place. Only the colour clash look
 * applies the mix setting here.
 */
#include "core/effects/PixelArtLooks.h"

#include "core/effects/EffectRenderer.h"
#include "core/effects/internal/LookBodies.h"
#include "platform/image/Kernel.h"
#include "RavelmossRenderersSources.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

using image::Image;
using image::Vec4;

const image::Kernel gameBoyKernel(image::KernelKind::general, "gameBoy",
                                  embedded::RavelmossRenderersSources("core/effects/kernels/gameBoy.glsl"));
const image::Kernel colourClashKernel(image::KernelKind::general, "colourClash",
                                      embedded::RavelmossRenderersSources("core/effects/kernels/colourClash.glsl"));
const image::Kernel paletteDitherKernel(image::KernelKind::general, "paletteDither",
                                        embedded::RavelmossRenderersSources("core/effects/kernels/paletteDither.glsl"));

namespace {

// A dot is never smaller than one pixel (nor NaN).
float dotSize(double d) { return float(d >= 1 && std::isfinite(d) ? std::min(d, 1e6) : 1.0); }

// An empty extent has nothing to draw and an infinite one has no corner to anchor the grid to.
bool drawable(const Image& image) { return !image.isEmpty() && !image.extent().isInfinite(); }

// Tells the renderer that an output area needs source pixels up to this far outside it. Without
// the margin, dots cut by the edge of a render tile could sample missing pixels.
image::RegionOfInterest grownBy(double dx, double dy)
{
    return [dx, dy](int, const Rect& r) { return r.insetBy(-dx, -dy); };
}

} // namespace

std::vector<PaletteColour> cgaPalette(double palette)
{
    if (palette < 0.5)
        return {{0, 0, 0}, {0.33, 1, 1}, {1, 0.33, 1}, {1, 1, 1}};
    return {{0, 0, 0}, {0.33, 1, 0.33}, {1, 0.33, 0.33}, {1, 1, 0.33}};
}

Image applyPaletteDither(const Image& image, const std::vector<PaletteColour>& palette, double dotWidth,
                         double dotHeight)
{
    // The palette colours are passed one by one as kernel arguments, so their number is fixed.
    if (!drawable(image) || palette.size() != 4)
        return image;
    const Rect e = image.extent().rect();
    const float w = dotSize(dotWidth), h = dotSize(dotHeight);
    std::vector<image::KernelArgument> arguments{image.clampedToExtent(), Vec4{float(e.minX()), float(e.maxY()), w, h}};
    for (const PaletteColour& c : palette)
        arguments.push_back(Vec4{float(c.red), float(c.green), float(c.blue), 0});
    auto out = paletteDitherKernel.apply(e, arguments, grownBy(w, h));
    return out ? *out : image;
}

namespace looks {

Image gameBoy(const LookCall& c)
{
    if (!drawable(c.image))
        return c.image;
    const Rect e = c.image.extent().rect();
    // At height 1080 a dot runs from about 4.9 pixels at size 0 to 15.4 at size 1.
    const float dot = dotSize(c.height / (220 - 150 * c.value("size")));
    // The kernel takes two images in any case, so without an earlier frame the current one fills
    // the place and the ghost weight is 0.
    const float ghost = c.previous ? 0.35f : 0.0f;
    const Image& before = c.previous ? *c.previous : c.image;
    auto out = gameBoyKernel.apply(e,
                                   {c.image.clampedToExtent(), before.clampedToExtent(),
                                    Vec4{float(e.minX()), float(e.maxY()), dot, 0},
                                    Vec4{float(c.value("grid")), ghost, 0, 0}},
                                   grownBy(dot, dot));
    return out ? *out : c.image;
}

Image colourClash(const LookCall& c)
{
    Image drawn = c.image;
    if (drawable(c.image)) {
        const Rect e = c.image.extent().rect();
        // The margin below is eight dots, not one, because colours are shared across a block and a
        // pixel may depend on the block's far side.
        const float dot = dotSize(c.height / (300 - 200 * c.value("size")));
        // Everything loaded: every line drawn, in colour.
        if (auto out = colourClashKernel.apply(
                e, {c.image.clampedToExtent(), Vec4{float(e.minX()), float(e.maxY()), dot, 0}, Vec4{1e6f, 1e6f, 0, 0}},
                grownBy(8 * dot, 8 * dot)))
            drawn = *out;
    }
    return EffectRenderer::mixBlend(drawn.cropped(c.rect), c.image, float(c.value("mix")));
}

Image cga(const LookCall& c)
{
    // Dots are slightly narrower than high: at height 1080 and size 0.5 they are 6 pixels high and
    // 4.98 wide.
    const double dotHeight = c.height / (280 - 200 * c.value("size"));
    return applyPaletteDither(c.image, cgaPalette(c.value("palette")), 0.83 * dotHeight, dotHeight);
}

} // namespace looks

} // namespace ravelmoss

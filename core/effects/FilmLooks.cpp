// Projected film: a worn silent-era print (sepia, weave, flicker, scratches,
// dirt and the odd hair) and warm home-movie colour in a soft, rounded gate.
// Both count their own film frames at 24 a second; the weave, flicker,
// grain and marks of a frame depend only on that number.

#include "core/effects/EffectRenderer.h"
#include "core/effects/internal/GentleBlur.h"
#include "core/effects/internal/LookBodies.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/DrawnPictures.h"
#include "core/render/kit/FilmDirt.h"
#include "core/render/kit/SeededRandoms.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <cmath>

namespace ravelmoss::looks {

using image::Image;

namespace filmLooks {
namespace {

// The second argument separates the draws of one frame: 1 and 2 move the picture, 3 sets the
// flicker, and 500 decides on the hair, where n is a 40-frame period instead.
double u(std::int64_t n, std::uint64_t k) { return seededRandoms(static_cast<std::uint64_t>(n), k); }

Image grained(const Image& picture, std::int64_t frame, double size, double amount)
{
    // Wrapping at 997 frames keeps the offset below 37,000, where a float still resolves small
    // fractions however long the film runs.
    const float offset = float(std::fmod(double(frame), 997.0) * 37.1);
    const image::Vec4 grain{offset, float(std::max(size, 0.6)), float(amount), 0};
    if (auto out = filmGrainKernel.apply(picture.extent(), {picture, grain}))
        return *out;
    // If the kernel gives no result, the picture goes on without grain.
    return picture;
}

Image blurredMask(const Image& mask, double sigma, const Rect& rect)
{
    // Extending the edge pixels before the blur stops the mask from fading along the border; the
    // crop then brings it back to the rectangle.
    return effectBodies::gaussianBlurred(mask.clampedToExtent(), sigma).cropped(rect);
}

double halfDiagonal(const Rect& r) { return std::sqrt(r.width * r.width + r.height * r.height) / 2; }

} // namespace
} // namespace filmLooks

// The order matters: the picture is toned, shifted and flickered first, then grain, scratches,
// dirt and hair go on top, so the marks do not move with the weave. The vignette comes last and
// darkens the marks too.
Image oldFilm(const LookCall& c)
{
    const double w = c.value("wear");
    const double H = c.height;
    const std::int64_t f = c.frame24;
    const Rect& rect = c.rect;

    const Image sepia = image::sepiaTone(c.image, 0.9);
    const Image graded = image::colorControls(sepia, 0.8, 0, 1.1);
    // The clamped edges fill the strip that the shift uncovers. At full wear and a height of 1080
    // the shift reaches 3.24 pixels sideways and 5.4 vertically; at zero wear there is none.
    const Image moved = graded.clampedToExtent()
                            .transformed(AffineTransform::translation((2 * filmLooks::u(f, 1) - 1) * 0.003 * H * w,
                                                                      (2 * filmLooks::u(f, 2) - 1) * 0.005 * H * w))
                            .cropped(rect);
    const Image lit = ravelmoss::exposureAdjust(moved, (filmLooks::u(f, 3) - 0.5) * (0.25 * w + 0.1));
    const Image grainy = filmLooks::grained(lit, f, H / 1080 * 2.2, 0.22 + 0.2 * w);

    // Marks grow with the height but never shrink below scale 1: 1080 gives 2, and 540 or less
    // gives 1.
    const double s = std::max(H / 540, 1.0);
    const Image scratches = scratchesMask(rect, f, s, w, rect);
    const Image dirt = drawnMask(rect, [&](draw::BitmapContext& context) {
        drawFilmDirt(context, static_cast<std::uint64_t>(f), w, rect, H, s);
    });
    // One decision per 40 frames whether a hair hangs in the gate.
    const std::int64_t period = f / 40;
    std::optional<Image> hair;
    // The chance of a hair runs from 0.15 at no wear to 0.6 at full wear.
    if (filmLooks::u(period, 500) < 0.45 * w + 0.15)
        hair = drawnMask(rect, [&](draw::BitmapContext& context) {
            drawEdgeHair(context, static_cast<std::uint64_t>(period), static_cast<std::uint64_t>(f), H, rect, s);
        });

    // Scaling the mask to 0.6 keeps scratches translucent, so some of the picture shows through
    // even at their brightest.
    image::ColorMatrixVectors sixty;
    sixty.r = {0.6, 0, 0, 0};
    sixty.g = {0, 0.6, 0, 0};
    sixty.b = {0, 0, 0.6, 0};
    const Image light = Image::constant(image::colorFromSRGB(1, 0.97, 0.9)).cropped(rect);
    Image frame =
        ravelmoss::blendWithMask(light, grainy, image::colorMatrix(filmLooks::blurredMask(scratches, 0.6 * s, rect), sixty));
    const Image dark = Image::constant(image::colorFromSRGB(0.08, 0.06, 0.04)).cropped(rect);
    frame = ravelmoss::blendWithMask(dark, frame, filmLooks::blurredMask(dirt, 0.6 * s, rect));
    if (hair)
        frame = ravelmoss::blendWithMask(dark, frame, filmLooks::blurredMask(*hair, 1.1 * s, rect));
    frame = image::vignetteEffect(frame, {rect.midX(), rect.midY(), 0, 0}, 0.75 * filmLooks::halfDiagonal(rect), 0.9,
                                  0.6)
                .cropped(rect);
    return EffectRenderer::mixBlend(frame, c.image, float(c.value("mix")));
}

Image super8(const LookCall& c)
{
    const double w = c.value("wear");
    const double H = c.height;
    const std::int64_t f = c.frame24;
    const Rect& rect = c.rect;

    // Black is lifted to 0.07 and white held at 0.95, which gives the flat contrast of faded
    // stock.
    Image graded = image::toneCurve(c.image, {{{0, 0.07, 0, 0}, {0.25, 0.27, 0, 0}, {0.5, 0.53, 0, 0},
                                               {0.75, 0.78, 0, 0}, {1, 0.95, 0, 0}}});
    image::ColorMatrixVectors warm;
    // Red is raised and blue cut, while the bias lifts blue most in the shadows. A grey of 0.5
    // becomes 0.56, 0.515 and 0.41.
    warm.r = {1.1, 0, 0, 0};
    warm.g = {0, 1, 0, 0};
    warm.b = {0, 0, 0.72, 0};
    warm.bias = {0.01, 0.015, 0.05, 0};
    graded = image::colorControls(image::colorMatrix(graded, warm), 1.05);
    const Image soft = effectBodies::gaussianBlurred(graded.clampedToExtent(), 0.0016 * H);
    // The added 0.5 keeps some weave at zero wear, unlike the older print: up to 1.08 pixels
    // sideways and 2.16 vertically at a height of 1080.
    const Image woven =
        soft.transformed(AffineTransform::translation((2 * filmLooks::u(f, 1) - 1) * 0.002 * H * (w + 0.5),
                                                      (2 * filmLooks::u(f, 2) - 1) * 0.004 * H * (w + 0.5)))
            .cropped(rect);
    const Image lit = ravelmoss::exposureAdjust(woven, (filmLooks::u(f, 3) - 0.5) * (0.2 * w + 0.08));
    const Image grainy = filmLooks::grained(lit, f, H / 1080 * 3.5, 0.14 + 0.1 * w);
    const Image vignetted =
        image::vignetteEffect(grainy, {rect.midX(), rect.midY(), 0, 0}, 0.8 * filmLooks::halfDiagonal(rect), 0.8, 0.5)
            .cropped(rect);
    // The gate is made without the frame number and applied after the weave, so its soft border
    // stays still while the picture moves inside it.
    const Image gate = filmLooks::blurredMask(gateMask(rect, H, rect), 0.006 * H, rect);
    const Image outside = Image::constant(image::colorFromSRGB(0.03, 0.025, 0.02)).cropped(rect);
    const Image frame = ravelmoss::blendWithMask(vignetted, outside, gate);
    return EffectRenderer::mixBlend(frame, c.image, float(c.value("mix")));
}

} // namespace ravelmoss::looks

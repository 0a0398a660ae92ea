/*
 * Blends pictures, changes their colours, and makes the noise, weave and grain that vary by seed
 * or frame. Most effects run through a kernel whose apply may give nothing; the function then
 * hands back its input or builds the result from stock filters, so callers always get an image.
 * The screen blend and the lit pass also depend on the render headroom, which is read at the time
 * of the call and not passed in. Blends keep the extent of the picture underneath.
 */
#include "core/render/kit/BlendAndColourKit.h"

#include "core/render/CompositingPrimitives.h"
#include "core/render/internal/Cropping.h"
#include "RavelmossRenderSources.h"
#include "core/render/internal/Softening.h"
#include "core/render/kit/SeededRandoms.h"
#include "platform/image/Kernel.h"
#include "platform/image/RenderHeadroom.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

const image::Kernel filmGrainKernel(image::KernelKind::color, "filmGrain",
                                    embedded::RavelmossRenderSources("core/render/kernels/filmGrain.glsl"));

const image::Kernel rgbSplitKernel(image::KernelKind::general, "rgbSplit",
                                   embedded::RavelmossRenderSources("core/render/kernels/rgbSplit.glsl"),
                                   {.prelude = false});

namespace {

// Multiplies the three colour rows and sets no alpha row. Nothing is clamped here: scaleRGB clamps
// afterwards, while screenBlend passes the scaled light straight on.
image::Image scaledColour(const image::Image& image, double f)
{
    image::ColorMatrixVectors v;
    v.r = {f, 0, 0, 0};
    v.g = {0, f, 0, 0};
    v.b = {0, 0, f, 0};
    return image::colorMatrix(image, v);
}

const image::Color midGrey{0.5f, 0.5f, 0.5f, 1};

} // namespace

image::Image screenBlend(const image::Image& light, const image::Image& base, double amount)
{
    // Written as a negated test so that a NaN amount also returns the base. An amount of 1 or more
    // uses the light unscaled.
    if (!(amount > 0)) return base;
    const image::Image scaled = amount < 1 ? scaledColour(light, amount) : light;
    if (screenKeepsLightAboveWhite()) {
        if (auto out = hdrScreenKernel.apply(base.extent(), {scaled, base})) return *out;
        return base;
    }
    return render::croppedToExtent(image::screenBlendMode(scaled, base), base.extent());
}

bool screenKeepsLightAboveWhite()
{
    // Both conditions matter: screenBlend takes the kernel path on this answer alone, and
    // otherwise uses the stock blend cropped to the base.
    return image::renderHeadroom() > 1.0 && hdrScreenKernel.available();
}

image::Image multiplyBlend(const image::Image& background, const image::Image& top)
{
    return render::croppedToExtent(image::multiplyCompositing(top, background), background.extent());
}

image::Image brightPass(const image::Image& image, const Rect& rect, double threshold)
{
    image::ColorMatrixVectors v;
    if (threshold < 1) {
        // Stretches the range from threshold to 1 over 0 to 1. At a threshold of 0.8, k is 5, so
        // 0.8 gives 0, 0.9 gives 0.5 and 1 gives 1; darker values go negative before the clamp.
        const double k = 1 / (1 - threshold);
        v.r = {k, 0, 0, 0};
        v.g = {0, k, 0, 0};
        v.b = {0, 0, k, 0};
        v.bias = {-threshold * k, -threshold * k, -threshold * k, 0};
    } else {
        // At a threshold of 1 or more the stretch would divide by zero or
        // turn the ramp round; nothing of the colour lies above it.
        v.r = v.g = v.b = {0, 0, 0, 0};
    }
    return image::colorClamp(image::colorMatrix(image, v)).cropped(rect);
}

image::Image scaleRGB(const image::Image& image, double factor)
{
    if (factor == 1) return image;
    return image::colorClamp(scaledColour(image, factor));
}

image::Image rgbSplit(const image::Image& image, double dx, double dy)
{
    const image::Extent extent = image.extent();
    // Extending the edge pixels outwards lets the shifted channels read colour, not transparency,
    // at the borders.
    const image::Image clamped = image.clampedToExtent();
    const double reachX = std::abs(dx) + 1, reachY = std::abs(dy) + 1;
    if (auto out = rgbSplitKernel.apply(extent, {clamped, image::Vec2{float(dx), float(dy)}},
                                        [reachX, reachY](int, const Rect& r) {
                                            // The source area needed for an output area is wider
                                            // by the shift plus one pixel on both sides: with dx =
                                            // 3, a width of 100 asks for 108.
                                            return Rect{r.x - reachX, r.y - reachY, r.width + 2 * reachX,
                                                        r.height + 2 * reachY};
                                        }))
        return *out;
    // Without the kernel, the same from the three channels laid apart.
    auto channel = [&clamped](int c) {
        image::ColorMatrixVectors v;
        v.r = {c == 0 ? 1.0 : 0, 0, 0, 0};
        v.g = {0, c == 1 ? 1.0 : 0, 0, 0};
        v.b = {0, 0, c == 2 ? 1.0 : 0, 0};
        return image::colorMatrix(clamped, v);
    };
    const image::Image red = channel(0).transformed(AffineTransform::translation(dx, dy));
    const image::Image green = channel(1);
    const image::Image blue = channel(2).transformed(AffineTransform::translation(-dx, -dy));
    // Each layer holds a single colour channel with zeros in the other two, so taking the maximum
    // puts the three together without mixing them.
    const image::Image joined = image::maximumCompositing(image::maximumCompositing(red, green), blue);
    return render::croppedToExtent(joined, extent);
}

image::Image noiseImage(std::uint64_t seed, bool smooth, double scale, double stretch)
{
    image::Image field = image::randomGenerator().value_or(image::Image::constant(midGrey));
    if (seed != 0) {
        // Truncating to whole pixels moves the noise without resampling it. Seed 0 leaves the
        // field where it is.
        const double dx = std::trunc(seededRandoms(seed, 0) * 4096);
        const double dy = std::trunc(seededRandoms(seed, 1) * 4096);
        field = field.transformed(AffineTransform::translation(dx, dy));
    }
    image::ColorMatrixVectors v;
    // Copies the field's alpha into all three colour channels, then the bias makes the result
    // opaque.
    v.r = v.g = v.b = {0, 0, 0, 1};
    v.a = {0, 0, 0, 0};
    v.bias = {0, 0, 0, 1};
    image::Image grey = image::colorMatrix(field, v);
    if (grey.isEmpty()) grey = image::Image::constant(midGrey);
    if (scale == 1 && stretch == 1) return grey;
    // A factor that is not a finite number magnifies nothing.
    auto atLeastOne = [](double f) { return std::isfinite(f) && f > 1 ? f : 1.0; };
    // Stretch acts on the horizontal factor alone, and the limit applies after multiplying: scale
    // 0.5 with stretch 4 gives 2 across and 1 up.
    const double sx = atLeastOne(scale * stretch), sy = atLeastOne(scale);
    return grey.transformed(AffineTransform::scale(sx, sy), smooth ? image::Sampling::linear : image::Sampling::nearest);
}

image::Image filmGateWeave(const image::Image& image, std::int64_t frame)
{
    const image::Extent& extent = image.extent();
    if (extent.isEmpty() || extent.isInfinite()) return image;
    const Rect rect = extent.rect();
    const double m = std::min(rect.width, rect.height);
    // The frame number is the seed, so rendering a frame again gives the same offset. The offset
    // grows with the shorter side m.
    const auto seed = static_cast<std::uint64_t>(frame);
    const double dx = (seededRandoms(seed, 1) - 0.5) * 0.0015 * m;
    const double dy = (seededRandoms(seed, 2) - 0.5) * 0.003 * m;
    const image::Image woven =
        image.clampedToExtent().transformed(AffineTransform::translation(dx, dy)).cropped(rect);
    // The remainder keeps the first value small enough for single precision, so it repeats every
    // 997 frames: frame 1000 gives 3 × 37.1 = 111.3. The second value stays at 1 up to a shorter
    // side of 700 and is 2 at 1400.
    const image::Vec4 grain{float(std::fmod(double(frame), 997.0) * 37.1), float(std::max(m / 700, 1.0)), 0.08f, 0};
    if (auto out = filmGrainKernel.apply(woven.extent(), {woven, grain})) return *out;
    return woven;
}

image::Image softMonochrome(const image::Image& image, double scale, const Rect& rect)
{
    const image::Image grey = image::colorControls(image, 0, 0.02, 1.25);
    // Clamping before the blur keeps transparency from bleeding in at the edges. A scale of 1000
    // gives a sigma of 1.8; below about 56 the sigma is under 0.1 and softened skips the blur.
    return render::softened(grey.clampedToExtent(), 0.0018 * scale).cropped(rect);
}

image::Image applyHighlights(const image::Image& styled, const image::Image& source, bool grey)
{
    if (auto out = highlightsKernel.apply(styled.extent(), {styled, source, grey ? 1.0f : 0.0f})) return *out;
    return styled;
}

image::Image applyLit(const image::Image& image, const image::Image& under, double room)
{
    if (!(image::renderHeadroom() > 1.0)) return image;
    // An unbounded room is no shoulder at all; single precision cannot hold
    // one beyond its range either.
    if (!(room > 0.0001)) room = 0.0001;
    // NaN and negative rooms have already become 0.0001, so what leaves here is 1e30 or larger,
    // infinity included.
    if (!(room < 1e30)) return image;
    const float r = float(room);
    if (auto out = litKernel.apply(image.extent(), {image, under, r})) return *out;
    return image;
}

bool inFrameWindow(std::int64_t count, std::int64_t frame, std::int64_t total, double fraction)
{
    const double product = fraction * double(total);
    // Beyond ±2^62 the start could not be held, nor the window's end added.
    if (!std::isfinite(product) || std::abs(product) >= 0x1.0p62) return false;
    // With a total of 100, a fraction of 0.25 and a count of 3, the window starts at 25 and holds
    // frames 25, 26 and 27.
    const auto start = static_cast<std::int64_t>(std::trunc(product));
    if (frame < start) return false;
    // A count below 1 still gives a window of one frame. The sum is taken in 128 bits because a
    // start near 2^62 plus a very large count would overflow 64.
    const __int128 end = __int128(start) + __int128(std::max<std::int64_t>(count, 1));
    return __int128(frame) < end;
}

} // namespace ravelmoss

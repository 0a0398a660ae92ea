/*
 * Renders five camera-style transitions, each choosing or mixing the outgoing and incoming picture
 * by progress and treating it with blur, blades or light. The change of picture falls around the
 * middle, where speed, defocus, closed blades or brightness is strongest. The functions at the end
 * unpack a TransitionCall for the renderers, which share the tiling and blur helpers and the
 * kernels defined here or elsewhere. If a kernel can't run, its input or a plain substitute is
 * used.
 */
#include "core/transitions/scripted/LensTransitions.h"

#include "core/transitions/scripted/internal/TvFilmLensHelpers.h"

#include "core/effects/CameraAndCinemaLensKernels.h"
#include "core/effects/LensFlare.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/SeededRandoms.h"
#include "platform/image/Kernel.h"
#include "platform/image/RenderHeadroom.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ravelmoss::embedded {
std::string_view RavelmossRenderersSources(std::string_view path);
}

namespace ravelmoss {

using image::Image;
using image::Vec4;

namespace {

using std::numbers::pi;

using scripted::smooth01;
const auto vec = scripted::rectVector;

// Reads the output rectangle of every input and nothing more.
Rect sameRect(int, const Rect& r) { return r; }

image::KernelOptions mirrorTileCheck()
{
    image::KernelOptions options;
    options.prelude = false;
    options.testArguments = [](const Image& p) {
        return std::vector<image::KernelArgument>{p, Vec4{0, 0, 40, 30}};
    };
    return options;
}

image::KernelOptions lightLeakCheck()
{
    image::KernelOptions options;
    // The argument order is that of renderLightLeak, and the first vector holds its values at p =
    // 0.5: 1.8 + 0.25, 1.25 - 0.75, 0.95 + 0.3 and 1.4 * 0.5.
    options.testArguments = [](const Image& p) {
        return std::vector<image::KernelArgument>{p, Vec4{0, 0, 64, 36}, Vec4{2.05f, 0.5f, 1.25f, 0.7f},
                                                  Vec4{13, 1, 0, 0}};
    };
    return options;
}

} // namespace

const image::Kernel lightLeakKernel(image::KernelKind::general, "lightLeak",
                                    embedded::RavelmossRenderersSources("core/transitions/kernels/lightLeak.glsl"),
                                    lightLeakCheck());
const image::Kernel mirrorTileKernel(image::KernelKind::general, "mirrorTile",
                                     embedded::RavelmossRenderersSources("core/transitions/kernels/mirrorTile.glsl"),
                                     mirrorTileCheck());

// Continues the picture without end, so it can be moved while the frame stays covered. Every
// output rectangle reads from `rect` alone, since the tiles repeat its content. An unusable
// rectangle or a failed kernel gives stretched edge pixels instead.
Image mirrorTiled(const Image& picture, const Rect& rect)
{
    if (rect.isEmpty() || !rect.isFinite() || picture.isEmpty())
        return picture.clampedToExtent();
    const Image source = picture.clampedToExtent();
    auto tiled = mirrorTileKernel.apply(image::Extent::infinite(), {source, vec(rect)},
                                        [rect](int, const Rect&) { return rect; });
    return tiled ? *tiled : source;
}

Image horizontalMotionBlur(const Image& picture, double radius, const Rect& rect)
{
    if (!(radius > 1.5))
        return picture.cropped(rect);
    // Wide blurs are done on a narrowed copy. A radius of 160 gives s = 0.25: the picture is
    // squeezed to a quarter of its width, blurred by 160 * 0.25 * 0.5 = 20 and stretched by 4. The
    // blur itself thus never exceeds 20, and for radii up to 40 nothing is squeezed.
    const double s = 40 / radius;
    const double scale = std::min(s, 1.0);
    // The margin of one radius on each side gives the blur real picture content beyond the frame's
    // edges; the crop below keeps the same margin in squeezed coordinates.
    Image small = picture.cropped(rect.insetBy(-radius, 0));
    if (s < 1)
        small = small.clampedToExtent().transformed(AffineTransform::scale(s, 1)).cropped(
            {rect.x * s - radius * s, rect.y, (rect.width + 2 * radius) * s, rect.height});
    const Image blurred = image::motionBlur(small.clampedToExtent(), float(radius * scale * 0.5), 0);
    return blurred.transformed(AffineTransform::scale(1 / scale, 1)).cropped(rect);
}

namespace TransitionRenderer {

double whipPanTravel(double t, double distance, double overshoot)
{
    // The offset jumps from -distance to +distance at t = 0.5, where the pictures change: the
    // first leaves to the left, the second arrives from the right. The arrival ends at t = 0.82.
    if (t < 0.5)
        return -distance * std::pow(2 * t, 3);
    const double a = std::min((t - 0.5) / 0.32, 1.0);
    const double settle = distance * std::pow(1 - a, 3);
    // The overshoot lives between t = 0.6 and 1 and is largest at 0.8. Squaring the sine starts
    // and ends it without a jerk, and the offset returns to 0.
    const double swing = std::sin(pi * smooth01((t - 0.6) / 0.4));
    return settle - overshoot * swing * swing;
}

Image renderWhipPan(const Image& from, const Image& to, double progress, const Rect& extent)
{
    const double w = extent.width, h = extent.height, p = progress;
    const double distance = 0.8 * w, overshoot = 0.035 * w;
    const bool leaving = p < 0.5;
    const Image& picture = leaving ? from : to;
    // The speed by a finite difference that never reaches across the cut.
    const double start = leaving ? 0.0 : 0.5, end = leaving ? 0.4999 : 1.0;
    // The samples are clamped to the current picture's half. Across the cut the offset leaps by
    // twice the distance, which would read as an enormous speed.
    const double t0 = std::max(start, p - 1.0 / 64), t1 = std::min(p + 1.0 / 64, end);
    const double radius = t1 > t0 ? std::abs(whipPanTravel(t1, distance, overshoot) -
                                             whipPanTravel(t0, distance, overshoot)) /
                                        (t1 - t0) * 0.0625
                                  : 0.0;
    // The vertical shake scales with the blur, reaching full size at a radius of 0.2 w, so it dies
    // away as the pan comes to rest.
    const double shake = std::sin(23 * p) * 0.008 * h * std::min(radius / (0.2 * w), 1.0);
    const Image moved = mirrorTiled(picture, extent)
                            .transformed(AffineTransform::translation(whipPanTravel(p, distance, overshoot), shake));
    return horizontalMotionBlur(moved, radius, extent);
}

Image rackFocusImage(const Image& picture, double amount, const Rect& rect)
{
    // A tiny or NaN amount returns the picture uncropped; renderRackFocus does the cropping.
    if (!(amount > 0.001))
        return picture;
    const double side = std::min(rect.width, rect.height);
    const double cx = rect.midX(), cy = rect.midY();
    // The picture grows by up to 3% about its centre as it loses focus.
    const double k = 1 + 0.03 * amount;
    const Image breathed = picture.clampedToExtent().transformed(
        AffineTransform::translation(-cx, -cy).then(AffineTransform::scale(k, k)).then(AffineTransform::translation(cx, cy)));
    const double bokehRadius = amount * side * 0.028;
    if (bokehRadius < 2)
        return image::gaussianBlur(breathed, bokehRadius * 0.5).cropped(rect);

    // Larger blurs run at half size to save work, so the radius is halved too: a short side of
    // 1080 at full amount gives 30.24, used as 15.12. The light blur before the kernel smooths
    // detail that its samples would otherwise show as specks.
    const Image small = image::lanczosScaleTransform(breathed.cropped(rect), 0.5);
    if (small.isEmpty() || small.extent().isInfinite())
        return breathed.cropped(rect);
    const Rect e = small.extent().rect();
    const double r = bokehRadius * 0.5;
    const Image pre = image::gaussianBlur(small.clampedToExtent(), 0.12 * r).cropped(e);
    Image defocused = pre;
    if (r >= 1 && !e.isEmpty()) {
        auto out = lensBokehKernel.apply(
            e,
            {pre.clampedToExtent(), Vec4{float(r), 0.55f, float(3 * amount), 0},
             Vec4{float(e.midX()), float(e.midY()), float(std::hypot(e.width, e.height) / 2), 0}},
            [r](int, const Rect& asked) { return asked.insetBy(-(r + 2), -(r + 2)); });
        if (out)
            defocused = *out;
    }
    // The scale comes from the small picture's real size, not a fixed 2, so a size rounded in the
    // halving still fills `rect`.
    return defocused.transformed(AffineTransform::scale(rect.width / e.width, rect.height / e.height)).cropped(rect);
}

Image renderRackFocus(const Image& from, const Image& to, double progress, const Rect& extent)
{
    const double p = progress;
    // The outgoing picture blurs through the first half and the incoming one clears through the
    // second. They mix only from p = 0.42 to 0.58, while both are strongly blurred; outside that
    // range just one is rendered.
    const double a = smooth01(2 * p);
    const double b = 1 - smooth01(2 * (p - 0.5));
    const double m = smooth01((p - 0.42) / (0.58 - 0.42));
    if (m >= 1)
        return rackFocusImage(to, b, extent).cropped(extent);
    const Image outgoing = rackFocusImage(from, a, extent);
    if (m <= 0)
        return outgoing.cropped(extent);
    return withAlpha(rackFocusImage(to, b, extent), m).compositedOver(outgoing).cropped(extent);
}

Image renderLeafShutter(const Image& from, const Image& to, double progress, const Rect& extent, double light)
{
    const double p = progress;
    // The blades are fully closed from p = 0.44 to 0.56, which hides the switch at 0.5.
    const double closed = p < 0.5 ? smooth01(p / 0.44) : 1 - smooth01((p - 0.56) / 0.44);
    const Image& picture = p < 0.5 ? from : to;
    if (picture.isEmpty())
        return picture.cropped(extent);
    const Rect bounds = picture.extent().isInfinite() ? extent : picture.extent().rect();
    // Fully open, the radius passes the corners by 4 pixels so no blade shows. Fully closed, it is
    // -1.5, so no pinhole is left in the centre.
    const double aperture = (std::hypot(extent.width, extent.height) / 2 + 4) * (1 - closed) - 1.5 * closed;
    const double turn = 0.35 + 0.65 * closed;
    auto out = leafShutterKernel.apply(
        bounds,
        {picture, Vec4{float(aperture), float(turn), 0.32f, float(light)},
         Vec4{float(extent.midX()), float(extent.midY()), float(std::min(bounds.width, bounds.height)), 2.3f}},
        sameRect);
    return (out ? *out : picture).cropped(extent);
}

Image renderSunFlare(const Image& from, const Image& to, double progress, const Rect& extent)
{
    const double p = progress, w = extent.width, h = extent.height;
    const bool first = p < 0.5;
    const double level = first ? smooth01(p / 0.48) : 1 - smooth01((p - 0.52) / 0.48);
    const Image& picture = first ? from : to;

    // Where the picture's light gathers, measured on a copy at most 48 high.
    const double k = 48 / std::max(48.0, h);
    const Image centroid = lightCentroid(picture.transformed(AffineTransform::scale(k, k)));
    // Black adds nothing in a screen blend, so a failed kernel simply leaves the sun out.
    Image sun = Image::constant({0, 0, 0, 1}).cropped(extent);
    if (!extent.isEmpty()) {
        // The sun drifts around the measured light, from -0.07 to +0.07 of the width, growing and
        // brightening with the level. The measurement is read as a single pixel, whatever part of
        // the frame is drawn.
        auto out = sunDiscKernel.apply(extent,
                                       {centroid.clampedToExtent(), vec(extent),
                                        Vec4{float((0.14 * p - 0.07) * w), float(std::sin(3 * p) * 0.02 * h),
                                             float(h * (0.02 + 0.04 * level)), float(1.6 * level)}},
                                       [](int, const Rect&) { return Rect{0, 0, 1, 1}; });
        if (out)
            sun = *out;
    }
    const double stops = 0.8 * level * level * level;
    const Image glare = clampForHeadroom(stops == 0 ? picture : ravelmoss::exposureAdjust(picture, stops));
    const Image sunLight = clampForHeadroom(sun);
    const Image scene = screenBlend(sunLight, glare, 1.0);
    const Image flare = lensFlareLayer(picture, sunLight, extent, h, 0.5 + 0.5 * level);
    const Image flared = screenBlend(flare, scene, level);
    // The flash rises from p = 0.38, is opaque at exactly 0.5 and is gone by 0.62, so its warm
    // white covers the frame as the pictures are exchanged.
    const double f = smooth01((p - 0.38) / 0.12) * (1 - smooth01((p - 0.5) / 0.12));
    const Image flash = scripted::flatColour(1.0, 0.97, 0.9, extent);
    return withAlpha(flash, f).compositedOver(flared).cropped(extent);
}

Image renderLightLeak(const Image& from, const Image& to, std::int64_t frame, double progress, const Rect& extent)
{
    const double p = progress;
    const double peak = std::sin(pi * p);
    // The sixth power keeps the brightening close to the cut: 0.7 stops at p = 0.5, but under 0.1
    // at p = 0.25.
    Image base = ravelmoss::exposureAdjust(p < 0.5 ? from : to, 0.7 * std::pow(peak, 6));
    // A few frames around the cut flash, the same ones every time.
    if (p >= 0.35 && p <= 0.65 && seededRandoms(std::uint64_t(frame), 3) < 0.3)
        base = ravelmoss::exposureAdjust(base, 1.4);
    const double strength = 1.8 * std::pow(peak, 4) + 0.25;
    if (base.isEmpty())
        return base.cropped(extent);
    const Rect bounds = base.extent().isInfinite() ? extent : base.extent().rect();
    const float hdr = image::renderHeadroom() > 1 ? 1.0f : 0.0f;
    // The second number runs from 1.25 to -0.25 with progress, so it lies outside 0…1 at both
    // ends. The last vector tells the kernel whether the display has headroom above 1.
    auto out = lightLeakKernel.apply(bounds,
                                     {base, vec(bounds),
                                      Vec4{float(strength), float(1.25 - 1.5 * p), float(0.95 * peak * peak + 0.3),
                                           float(1.4 * p)},
                                      Vec4{13, hdr, 0, 0}},
                                     sameRect);
    return (out ? *out : base).cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

std::optional<Image> drawWhipPan(const TransitionCall& call)
{
    return TransitionRenderer::renderWhipPan(call.from, call.to, call.progress, call.extent);
}

std::optional<Image> drawRackFocus(const TransitionCall& call)
{
    return TransitionRenderer::renderRackFocus(call.from, call.to, call.progress, call.extent);
}

std::optional<Image> drawLeafShutter(const TransitionCall& call)
{
    // Previews and direct callers may pass any number; the blades take 0…1.
    const double light = std::isfinite(call.setting) ? std::clamp(call.setting, 0.0, 1.0) : 0.0;
    return TransitionRenderer::renderLeafShutter(call.from, call.to, call.progress, call.extent, light);
}

std::optional<Image> drawSunFlare(const TransitionCall& call)
{
    return TransitionRenderer::renderSunFlare(call.from, call.to, call.progress, call.extent);
}

std::optional<Image> drawLightLeak(const TransitionCall& call)
{
    return TransitionRenderer::renderLightLeak(call.from, call.to, call.frameIndex(), call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss

/*
 * Turns a progress value into one finished frame of the peel. Smoothstep ramps of the progress set
 * the timing, a silhouette and a sticker picture are made for the subject or the whole frame, and
 * the fold, curl and sheen are worked out as plain numbers that go to the holoSticker kernel.
 * Silhouettes for a subject come from stickerCut, which asks CutStore first and otherwise shapes,
 * thresholds, bakes and inserts. The store, guarded by its mutex, and the bake context are shared
 * by all callers in the process.
 */
#include "core/transitions/scripted/CutoutSticker.h"

#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/DrawnPictures.h"
#include "core/transitions/scripted/PlayKit.h"
#include "platform/image/ImageContext.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ravelmoss {

using image::Image;
using image::Vec4;
using scripted::f;

namespace {

image::KernelOptions thresholdOptions()
{
    image::KernelOptions o = image::withoutPrelude();
    o.testArguments = [](const Image& p) { return std::vector<image::KernelArgument>{p, 0.2f}; };
    return o;
}

image::KernelOptions holoOptions()
{
    image::KernelOptions o = image::withoutPrelude();
    // Same order as the apply call in renderStickerPeel: three pictures, three vectors, two
    // numbers. A change to the kernel's parameters has to be made in both places.
    o.testArguments = [](const Image& p) {
        return std::vector<image::KernelArgument>{p,     p,    p, Vec4{0.8f, 0.6f, 40, 4}, Vec4{0.5f, -0.8f, 0.3f, 1},
                                                  Vec4{-0.6f, 0.8f, 10, 5}, 18.0f, 0.3f};
    };
    return o;
}

// The context through which silhouettes are baked: one for the process.
const image::ImageContext& bakeContext()
{
    static const image::ImageContext context;
    return context;
}

const Image& clearColour()
{
    static const Image clear = Image::constant({0, 0, 0, 0});
    return clear;
}

} // namespace

const image::Kernel cutThresholdKernel(image::KernelKind::color, "cutThreshold", scripted::source("cutThreshold.glsl"),
                                       thresholdOptions());
const image::Kernel holoStickerKernel(image::KernelKind::general, "holoSticker", scripted::source("holoSticker.glsl"),
                                      holoOptions());

namespace TransitionRenderer {

CutStore& CutStore::shared()
{
    static CutStore store;
    return store;
}

std::optional<Image> CutStore::find(const Image& mask, const Settings& settings) const
{
    std::lock_guard lock(lock_);
    // Compares the identity of the node, not pixels, so an equal mask rebuilt as another node
    // misses and is shaped again.
    for (const Entry& e : entries_)
        if (e.mask.node() == mask.node() && e.settings == settings)
            return e.cut;
    return std::nullopt;
}

void CutStore::insert(const Image& mask, const Settings& settings, const Image& cut)
{
    std::lock_guard lock(lock_);
    const bool full = entries_.size() >= capacity;
    // There is no check for an equal entry: two threads that both miss may both insert, and find
    // then returns the older one. Appending at the back keeps the front the oldest, which is the
    // one erased.
    entries_.push_back({mask, settings, cut});
    if (full)
        entries_.erase(entries_.begin());
}

std::size_t CutStore::size() const
{
    std::lock_guard lock(lock_);
    return entries_.size();
}

std::optional<Image> applyCutThreshold(const Image& image, double factor)
{
    double d = 0.7 * factor;
    // A border of nothing would make the band endless or empty; a hard step
    // at one half is what either tends to.
    if (!std::isfinite(d))
        d = 1e-4;
    return cutThresholdKernel.apply(image.extent(), {image, float(std::max(d, 1e-4))});
}

Image stickerCut(const Image& mask, const Rect& extent, double a, double b)
{
    const CutStore::Settings settings{extent.x, extent.y, extent.width, extent.height, a, b};
    if (auto stored = CutStore::shared().find(mask, settings))
        return *stored;

    // Shaped at a quarter of the size: the grow-and-shrink and the blur are
    // the costly steps.
    const AffineTransform quarter = AffineTransform::scale(0.25, 0.25);
    const Rect outer = extent.insetBy(-2 * a, -2 * a);
    // The quarter is taken by averaging (not by reading every fourth pixel),
    // so a hard-edged mask does not come back with four-pixel steps.
    Image shaped = image::lanczosScaleTransform(mask.clampedToExtent().cropped(extent.insetBy(-a, -a)), 0.25);
    // Opaque black fills the ring between a and 2a outside the frame, so the steps below work on a
    // solid field there and not on transparency.
    shaped = shaped.compositedOver(Image::constant({0, 0, 0, 1}).cropped(quarter.apply(outer)));
    // Growing by a + b and shrinking by b leaves a net border of a, while notches closed by the
    // larger growth stay closed. With a = 18 and b = 30 that is 48 out and 30 back; the radii
    // passed are a quarter of that, 12 and 7.5.
    shaped = image::morphologyMinimum(image::morphologyMaximum(shaped, (a + b) * 0.25), b * 0.25);
    // Rounds the outline. The sigma is 0.6 a at full size, which the threshold below relies on.
    shaped = image::gaussianBlur(shaped, a * 0.25 * 0.6);
    shaped = shaped.transformed(AffineTransform::scale(4, 4)).cropped(outer);
    // The factor is one over four sigmas, so the band narrows as the blur widens. On a straight
    // edge the soft rim stays a little under one pixel wide, whatever a is.
    const Image crisp = applyCutThreshold(shaped, 1 / (a * 4 * 0.6)).value_or(shaped);

    // Baked, so later frames composite a plain bitmap. The pixels are those
    // of the outer rectangle rounded out to whole pixels, and are placed there.
    const Rect bounds = outer.integral();
    if (!bounds.isFinite() || bounds.isEmpty())
        return crisp;
    // Working values written here and read back unmanaged keep the greys of the rim free of any
    // colour conversion; the two settings belong together.
    auto baked = bakeContext().render(crisp, bounds, image::PixelFormat::grey8, image::OutputColorSpace::workingValues);
    if (!baked.ok())
        return crisp;
    const Image cut = Image::fromPixelBuffer(*baked, image::ColorHandling::unmanaged)
                          .transformed(AffineTransform::translation(bounds.x, bounds.y));
    if (cut.isEmpty())
        return crisp;
    // Reached after a successful bake; the early returns above store nothing, so the next call
    // tries again.
    CutStore::shared().insert(mask, settings, cut);
    return cut;
}

Image renderStickerPeel(const Image& from, const Image& to, const std::optional<CutoutFinder::Cutout>& subject,
                        double p, const Rect& extent)
{
    using scripted::smoothstep;
    const double w = extent.width, h = extent.height, s = std::min(w, h);
    auto ramp = [p](double a, double b) { return smoothstep(a, b, p); };
    const double lift = ramp(0.02, 0.16);
    const double shrink = ramp(0, 0.18);
    const double reveal = ramp(0.14, 0.40);
    const double sweep = ramp(0.12, 0.45);
    // Half of the shadow and foil comes with the lift, the other half between 0.30 and 0.45, as
    // the fold starts to move.
    const double depth = 0.5 * lift + 0.5 * ramp(0.30, 0.45);
    const double g1 = std::pow(ramp(0.40, 0.84), 1.4);
    const double g2 = std::pow(ramp(0.80, 0.98), 1.6);

    const Image white = Image::constant({1, 1, 1, 1}).cropped(extent);
    const Image clear = clearColour().cropped(extent);
    Image silhouette, sticker, base;
    Rect R;
    if (subject) {
        const Image& m = subject->mask;
        silhouette = stickerCut(m, extent, 0.018 * s, 0.03 * s);
        // Grown by the same border as the silhouette, so the fold and sheen limits taken from R
        // include the white rim.
        R = subject->bounds.insetBy(-0.018 * s, -0.018 * s);
        // The subject alone at lift 0, the whole silhouette at lift 1.
        const Image stickerMask = image::maximumCompositing(scaleRGB(silhouette, lift), m);
        // White stands wherever the mask is black. It shows once the lift raises stickerMask above
        // the mask, so the border fades in around the subject.
        const Image onWhite = ravelmoss::blendWithMask(from, white, m);
        sticker = ravelmoss::blendWithMask(onWhite, clear, stickerMask);
        base = from;
    } else {
        // The whole picture shrinks into a card with rounded corners and a
        // white border that grows with it.
        const double k = 1 - 0.16 * shrink;
        R = {extent.midX() - 0.5 * k * w, extent.midY() - 0.5 * k * h, k * w, k * h};
        silhouette = roundedRectMask(extent, R, 0.036 * s * shrink);
        const double border = 0.018 * s * shrink;
        const Rect inner = R.insetBy(border, border);
        // The two axes scale separately because the border is equally wide on all sides. At 1920 ×
        // 1080 and full shrink the inner rectangle is 1573.92 × 868.32, giving about 0.820 and
        // 0.804.
        const AffineTransform into = AffineTransform::translation(-extent.x, -extent.y)
                                         .then(AffineTransform::scale(inner.width / w, inner.height / h))
                                         .then(AffineTransform::translation(inner.x, inner.y));
        const Image card = from.transformed(into).cropped(inner).compositedOver(white).cropped(extent);
        sticker = ravelmoss::blendWithMask(card, clear, silhouette);
        base = Image::constant({0, 0, 0, 1}).cropped(extent);
    }
    // The incoming picture is fully opaque at 0.40, exactly when g1 starts, so the moving fold
    // uncovers nothing of the old base.
    const Image under = withAlpha(to, reveal).compositedOver(base).cropped(extent);
    const Image shade = image::gaussianBlur(silhouette.transformed(AffineTransform::scale(0.25, 0.25)).clampedToExtent(),
                                            0.25 * 0.012 * s)
                            .transformed(AffineTransform::scale(4, 4))
                            .cropped(extent);

    // Along the peel direction d = (0.8, 0.6), up and to the right, and across it.
    auto along = [](double x, double y) { return 0.8 * x + 0.6 * y; };
    // Both axes have length 1 and are perpendicular, so the projections below are distances in
    // pixels.
    auto across = [](double x, double y) { return -0.6 * x + 0.8 * y; };
    double eMax = -INFINITY, eMin = INFINITY, qMax = -INFINITY, qMin = INFINITY, extMin = INFINITY;
    for (double x : {R.minX(), R.maxX()})
        for (double y : {R.minY(), R.maxY()}) {
            eMax = std::max(eMax, along(x, y)), eMin = std::min(eMin, along(x, y));
            qMax = std::max(qMax, across(x, y)), qMin = std::min(qMin, across(x, y));
        }
    for (double x : {extent.minX(), extent.maxX()})
        for (double y : {extent.minY(), extent.maxY()}) extMin = std::min(extMin, along(x, y));
    const double r = s * (0.02 + 0.05 * g1 + 0.03 * g2);
    // The end line takes the folded sticker and its curl out past the
    // frame's lower-left corner.
    const double end = 0.5 * (eMin + extMin - std::numbers::pi * r) - 0.05 * s;
    // The line rests 2 pixels beyond the sticker until 0.40, reaches its far end at g1 = 1 and the
    // end line at g2 = 1. A sheet folded back after a half turn of length πr puts point e at 2z +
    // πr − e; solving for eMin landing on extMin gives the end line, and its extra 0.05 s carries
    // the sheet 0.1 s past the corner.
    const double z = (eMax + 2) + g1 * (eMin - eMax - 2) + g2 * (end - eMin);
    const double position = (qMin - 0.16 * s) + sweep * ((qMax + 0.16 * s) - (qMin - 0.16 * s));
    // Zero width before and after the sweep, so no band rests at either end.
    const double bandWidth = sweep > 0 && sweep < 1 ? 0.08 * s : 0;

    // The fold reads sticker and shade far from the pixel being written, so they get a frame more
    // on every side; the picture below, sampler 2, is read in place.
    const Rect reach = extent.insetBy(-w, -h);
    auto peeled = holoStickerKernel.apply(
        extent,
        {sticker, shade, under, Vec4{0.8f, 0.6f, f(z), f(r)},
         Vec4{f(0.008 * s * depth), f(-0.013 * s * depth), f(0.45 * depth), f(lift)},
         Vec4{-0.6f, 0.8f, f(position), f(bandWidth)}, f(0.5 * s), f(0.008 * s)},
        [reach](int sampler, const Rect& rect) { return sampler == 2 ? rect : reach; });
    if (!peeled)
        return p < 0.5 ? from : to;
    return *peeled;
}

} // namespace TransitionRenderer

namespace transitions {

std::optional<Image> drawStickerPeel(const TransitionCall& call)
{
    std::optional<CutoutFinder::Cutout> subject;
    // A matte that yields no cutout falls through to detection, and if that finds nothing the
    // whole picture is peeled as a card.
    if (call.matte)
        subject = CutoutFinder::imageMaskCoverage(*call.matte);
    if (!subject) {
        auto found = CutoutFinder::foregroundCutouts(call.from, "subject");
        if (!found.empty())
            subject = std::move(found.front());
    }
    return TransitionRenderer::renderStickerPeel(call.from, call.to, subject, call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss

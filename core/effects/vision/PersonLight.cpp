/*
 * Renders three looks that follow a person's matte: a thermal picture, a projected hologram and a
 * spotlight. The matte is shrunk to a quarter and averaged to a single pixel that tells where the
 * person is. Thermal and hologram hand that pixel to their kernel as an image, so nothing is read
 * back for them. The spotlight reads it back, turns it into a centre and radius, and steadies
 * these through the shared DetectionMemory. The functions in effectBodies unpack a call's values
 * and pass them to the renderers, which return the picture unchanged when they can't draw.
 */
#include "core/effects/vision/PersonLight.h"

#include "base/SplitMix.h"
#include "core/effects/EffectRenderer.h"
#include "core/effects/internal/LightKit.h"
#include "core/effects/internal/VisionBodies.h"
#include "core/effects/vision/DetectionMemory.h"
#include "core/effects/vision/PersonMask.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/SeededRandoms.h"
#include "platform/image/ImageContext.h"
#include "platform/image/Kernel.h"
#include "platform/image/RenderHeadroom.h"
#include "platform/image/filters/Filters.h"
#include "RavelmossRenderersSources.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace ravelmoss {

using image::Image;
using image::Vec2;
using image::Vec3;
using image::Vec4;
using lightKit::checkedWith;
using lightKit::finite;
using lightKit::vec;

namespace {

// Clamping first repeats the border pixels outward, so scaling doesn't blend the edge with
// emptiness. Callers crop the result or clamp it again.
Image quarter(const Image& image) { return image.clampedToExtent().transformed(AffineTransform::scale(0.25, 0.25)); }

// Blurred at quarter scale with sigma k × s / 4, back at full scale, cropped.
Image softenedAtQuarter(const Image& image, double k, double s, const Rect& frame)
{
    // A blur of k × s / 4 at quarter scale becomes k × s once enlarged four times, for far less
    // work. With k = 0.04 and s = 1080 the sigma is 10.8 here and 43.2 in the result.
    return image::gaussianBlur(quarter(image).clampedToExtent(), k * s / 4)
        .transformed(AffineTransform::scale(4, 4))
        .cropped(frame);
}

// The kernel weights each pixel using its place in the extent, and the area average reduces that
// to one pixel. An infinite matte has no area to average over, so it yields none, as do an empty
// matte and an unavailable kernel.
std::optional<Image> averageOverMask(const Image& matte, const image::Kernel& kernel)
{
    if (!kernel.available() || matte.isEmpty() || matte.extent().isInfinite())
        return std::nullopt;
    const Rect e = matte.extent().rect();
    auto weighted = kernel.apply(e, {matte, vec(e)});
    if (!weighted)
        return std::nullopt;
    return image::areaAverage(*weighted, e);
}

// The matte at quarter scale over the quarter of the frame.
Image quarterMatte(const Image& matte, const Rect& frame)
{
    const Rect q{frame.x * 0.25, frame.y * 0.25, frame.width * 0.25, frame.height * 0.25};
    return quarter(matte.cropped(frame)).cropped(q);
}

// The kernels take a moments image in every case. With no measurable matte they get one black
// pixel, whose zero mass reads as nobody there.
Image momentsOrNobody(const Image& matte, const Rect& frame)
{
    if (auto m = personMomentsImage(quarterMatte(matte, frame)))
        return *m;
    return lightKit::blackOver(Rect{0, 0, 1, 1});
}

// Tells a kernel where to sample the one-pixel moments image. For the 1 × 1 fallback at the origin
// this is (0.5, 0.5).
Vec2 centreOf(const Image& image)
{
    const Rect r = image.extent().rect();
    return {finite(r.midX()), finite(r.midY())};
}

// A region-of-interest rule: the moments whole, the others grown.
image::RegionOfInterest momentsWhole(int momentsIndex, Rect momentsExtent, double dx, double dy)
{
    // The moments pixel lies apart from the area being drawn, so its whole extent is requested
    // whatever r is. momentsIndex must match the position of the moments in the kernel's image
    // arguments. Negative insets grow the rectangle.
    return [=](int index, const Rect& r) { return index == momentsIndex ? momentsExtent : r.insetBy(-dx, -dy); };
}

// Made on first use and then kept, so reading a pixel each frame doesn't build a new context.
const image::ImageContext& context()
{
    static const image::ImageContext made;
    return made;
}

// Meant for one-pixel images: the four floats of the first pixel are copied out. Working values
// are requested because the channels carry measurements, not colours to be shown.
std::optional<std::array<float, 4>> readPixel(const Image& pixel)
{
    const Rect e = pixel.extent().rect();
    auto out = context().render(pixel, e, image::PixelFormat::rgbaFloat, image::OutputColorSpace::workingValues);
    if (!out)
        return std::nullopt;
    std::array<float, 4> v{};
    std::memcpy(v.data(), out->row(0, 0), sizeof v);
    return v;
}

// Part of the memory key. Rounding to one decimal gives frames that differ by less than that the
// same text.
std::string rectText(const Rect& r)
{
    char text[160];
    std::snprintf(text, sizeof text, "(%.1f, %.1f, %.1f, %.1f)", r.x, r.y, r.width, r.height);
    return text;
}

// The seed depends on k and c alone, so drawing the same moment again repeats its flicker, while
// different constants give separate draws for one k. The unsigned cast makes a negative k wrap in
// a defined way.
double u(std::int64_t k, std::uint64_t c)
{
    return splitMixDraw(static_cast<std::uint64_t>(k) * splitMixGamma + c);
}

} // namespace

// The sample arguments mirror what averageOverMask passes, the matte and then its extent. Change
// both together.
const image::Kernel personMomentsKernel(image::KernelKind::color, "personMoments",
                                        embedded::RavelmossRenderersSources("core/effects/vision/kernels/personMoments.glsl"),
                                        [] {
                                            image::KernelOptions o = checkedWith([](const Image& p) {
                                                return std::vector<image::KernelArgument>{p, Vec4{0, 0, 64, 36}};
                                            });
                                            o.prelude = false;
                                            // Eight-bit steps of 1/255, about 0.0039, would be
                                            // coarser than the 0.002 mass threshold in
                                            // spotlightPool.
                                            o.floatOutput = true;
                                            return o;
                                        }());
const image::Kernel personSpreadKernel(image::KernelKind::color, "personSpread",
                                       embedded::RavelmossRenderersSources("core/effects/vision/kernels/personSpread.glsl"),
                                       [] {
                                           image::KernelOptions o = checkedWith([](const Image& p) {
                                               return std::vector<image::KernelArgument>{p, Vec4{0, 0, 64, 36}};
                                           });
                                           o.prelude = false;
                                           o.floatOutput = true;
                                           return o;
                                       }());
// Argument order as in EffectRenderer::thermal: softened picture, matte, core, moments, frame,
// (time, shorter side), moments centre. The sample's 36 is the shorter side of its 64 × 36 frame.
const image::Kernel thermalVisionKernel(image::KernelKind::general, "thermalVision",
                                        embedded::RavelmossRenderersSources("core/effects/vision/kernels/thermalVision.glsl"),
                                        checkedWith([](const Image& p) {
                                            return std::vector<image::KernelArgument>{p, p, p, p, Vec4{0, 0, 64, 36},
                                                                                      Vec4{1.5f, 36, 0, 0}, Vec2{0.5f, 0.5f}};
                                        }));
// Six images, then frame, (time, dim, shorter side), (tear centre, half height, shift) and moments
// centre. The moments are image 5, the index holoprojector gives to momentsWhole.
const image::Kernel projectionKernel(image::KernelKind::general, "projection",
                                     embedded::RavelmossRenderersSources("core/effects/vision/kernels/projection.glsl"),
                                     checkedWith([](const Image& p) {
                                         return std::vector<image::KernelArgument>{
                                             p, p, p, p, p, p, Vec4{0, 0, 64, 36}, Vec4{1.5f, 0.9f, 36, 0},
                                             Vec4{18, 1.5f, 0.8f, 0}, Vec2{0.5f, 0.5f}};
                                     }));
// The last vector holds time, shorter side, the headroom flag and the light left outside; 0.145 is
// 1 − 0.9 × 0.95.
const image::Kernel spotlightKernel(image::KernelKind::general, "spotlight",
                                    embedded::RavelmossRenderersSources("core/effects/vision/kernels/spotlight.glsl"),
                                    checkedWith([](const Image& p) {
                                        return std::vector<image::KernelArgument>{p, Vec4{0, 0, 64, 36}, Vec3{30, 16, 9},
                                                                                  Vec4{1.5f, 36, 0, 0.145f}};
                                    }));

std::optional<Image> personMomentsImage(const Image& matte) { return averageOverMask(matte, personMomentsKernel); }
std::optional<Image> personSpreadImage(const Image& matte) { return averageOverMask(matte, personSpreadKernel); }

// Drops a quarter of the values, rounded down, at each end, so a few stray detections can't pull
// the mean. {1, 2, 3, 100} loses 1 and 100 and gives 2.5; under four values nothing is dropped. At
// least half the values remain, so the divisor is never zero.
double trimmedMean(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t drop = values.size() / 4;
    double sum = 0;
    for (std::size_t i = drop; i < values.size() - drop; ++i)
        sum += values[i];
    return sum / double(values.size() - 2 * drop);
}

// Measures the person in this frame, adds the finding to the memory, then averages the run that
// comes back. Pool centre and radius are in frame units.
SpotPool spotlightPool(const std::optional<Image>& matte, const Rect& frame, double time, double size)
{
    const double s = std::min(frame.width, frame.height);
    std::optional<DetectionMemory::Points> finding;
    if (matte) {
        const Image q = quarterMatte(*matte, frame);
        auto moments = personMomentsImage(q);
        auto spread = personSpreadImage(q);
        auto M = moments ? readPixel(*moments) : std::nullopt;
        auto P = spread ? readPixel(*spread) : std::nullopt;
        // Too small a mass would make the divisions below meaningless. NaN fails the first
        // comparison, infinity the second.
        if (M && P && (*M)[2] > 0.002f && std::isfinite((*M)[2])) {
            const double mass = (*M)[2];
            // Dividing by the mass turns weighted averages into a centroid in fractions of the
            // frame: (0.1, 0.05, 0.2) gives (0.5, 0.25).
            const double cu = (*M)[0] / mass, cv = (*M)[1] / mass;
            // Variance is the mean square less the squared mean. The spread pixel holds the
            // vertical square first and the horizontal second, the reverse of the moments.
            // Rounding can push the difference just below zero, hence the clamp before the root.
            const double varV = std::max((*P)[0] / mass - cv * cv, 0.0), varU = std::max((*P)[1] / mass - cu * cu, 0.0);
            // An even bar of length L has variance L² / 12, so the root recovers the person's
            // length. Half of a 1080 high frame gives 0.55 × 1080 × 0.5 = 297, a little over half
            // the body. The last term keeps a distant person's pool from shrinking away.
            const double radius = std::max({0.55 * frame.height * std::sqrt(12 * varV),
                                            0.6 * frame.width * std::sqrt(12 * varU), 0.12 * s});
            // The second point only carries the radius, in its x.
            finding = DetectionMemory::Points{Point{frame.x + frame.width * cu, frame.y + frame.height * cv},
                                              Point{radius, 0}};
        }
    }
    // Size 0 gives 0.6, 0.5 gives 1 and 1 gives 1.4.
    const double factor = 0.6 + 0.8 * size;
    // Called even without a finding, so remembered ones can still place the pool. The frame is in
    // the key because the stored points are in its units.
    const auto run = DetectionMemory::shared().remember(finding, "spotlight " + rectText(frame), time, 1.2, 0.25);
    // With nothing remembered the pool wanders about the middle, at most 0.3 of the width and 0.18
    // of the height away. The periods, about 11.4 and 17 seconds, differ so that the path doesn't
    // soon repeat.
    if (run.empty())
        return {{frame.midX() + std::sin(0.55 * time) * 0.3 * frame.width,
                 frame.midY() + std::sin(0.37 * time + 1.0) * 0.18 * frame.height},
                factor * 0.2 * s};
    std::vector<double> radii, xs, ys;
    for (const auto& points : run)
        if (points.size() > 1 && points[1])
            radii.push_back(points[1]->x);
    // The radius averages the whole run but the centre just the latest 18 entries, so the pool
    // follows movement while its size stays steadier. Testing first avoids unsigned wrap-around:
    // 30 entries start at 12, 10 at 0.
    const std::size_t first = run.size() > 18 ? run.size() - 18 : 0;
    for (std::size_t i = first; i < run.size(); ++i)
        if (!run[i].empty() && run[i][0]) {
            xs.push_back(run[i][0]->x);
            ys.push_back(run[i][0]->y);
        }
    const double r = trimmedMean(radii);
    // The lift uses the radius before the size factor, so changing the size doesn't move the pool.
    return {{trimmedMean(xs), trimmedMean(ys) + 0.15 * r}, factor * r};
}

namespace EffectRenderer {

Image thermal(const Image& picture, const std::optional<Image>& matte, const Rect& frame, double time)
{
    if (picture.isEmpty() || frame.isEmpty() || !frame.isFinite() || !thermalVisionKernel.available())
        return picture;
    const double s = std::min(frame.width, frame.height);
    const Image m = matte ? *matte : lightKit::blackOver(frame);
    const Image moments = momentsOrNobody(m, frame);
    const Image soft = softenedAtQuarter(picture, 0.004, s, frame);
    const Image core = softenedAtQuarter(m, 0.04, s, frame);
    const Rect momentsExtent = moments.extent().rect();
    // The moments are image 3, matching momentsWhole. The margin of 0.01 × s is how far around a
    // pixel the kernel may sample the others; a larger offset in the kernel needs a larger margin.
    auto out = thermalVisionKernel.apply(
        frame,
        {soft.clampedToExtent(), m.clampedToExtent(), core.clampedToExtent(), moments.clampedToExtent(), vec(frame),
         Vec4{finite(time), finite(s), 0, 0}, centreOf(moments)},
        momentsWhole(3, momentsExtent, 0.01 * s, 0.01 * s));
    return out ? out->cropped(frame) : picture;
}

Image holoprojector(const Image& picture, const std::optional<Image>& matte, const Rect& frame, double time,
                    double flicker)
{
    if (picture.isEmpty() || frame.isEmpty() || !frame.isFinite() || !projectionKernel.available())
        return picture;
    const double s = std::min(frame.width, frame.height);
    // Without a matte the room stays black and the person's mask empty.
    Image room = lightKit::blackOver(frame), m = lightKit::blackOver(frame);
    if (matte) {
        // The room without the person: the hole where the person stood is
        // filled from the background around it, so the hologram stands in
        // a dim room rather than in a black silhouette of itself.
        const Image cut = PersonMask::cutout(picture, *matte).cropped(frame);
        room = ravelmoss::exposureAdjust(image::colorControls(cut, 0.25), -2.3);
        m = *matte;
    }
    const Image moments = momentsOrNobody(m, frame);
    const Image glow = softenedAtQuarter(m, 0.12, s, frame);
    const Image halo = softenedAtQuarter(m, 0.012, s, frame);

    // Flicker changes 30 times a second and holds in between: 1.5 seconds is step 45. A time that
    // isn't finite becomes 0, since converting it to an integer would be undefined.
    const auto k = static_cast<std::int64_t>(std::floor(30 * (std::isfinite(time) ? time : 0)));
    const bool torn = u(k, 0x38CB11B03DD5DEF3ull) < 0.22 * flicker;
    // Without a tear the centre goes far below any ordinary frame, where the band can't reach the
    // picture.
    const double tearCentre = torn ? frame.minY() + u(k, 0xF823591D5ABAC4ACull) * frame.height : -1000000.0;
    const double tearHalf = (0.01 + 0.03 * u(k, 0xB77BA08A779FAA65ull)) * s;
    // At most 0.025 × s to either side for draws from 0 to 1, inside the 0.03 × s margin requested
    // below. Raise both together.
    const double tearShift = (u(k, 0x76D3E7F79484901Eull) - 0.5) * 0.05 * s;
    const double dim = 1 - 0.3 * flicker * u(k, 0x362C2F64B16975D7ull);

    auto out = projectionKernel.apply(
        frame,
        {picture.clampedToExtent(), room.clampedToExtent(), m.clampedToExtent(), glow.clampedToExtent(),
         halo.clampedToExtent(), moments.clampedToExtent(), vec(frame), Vec4{finite(time), finite(dim), finite(s), 0},
         Vec4{finite(tearCentre), finite(tearHalf), finite(tearShift), 0}, centreOf(moments)},
        momentsWhole(5, moments.extent().rect(), 0.03 * s, 2));
    return out ? out->cropped(frame) : picture;
}

Image spotlight(const Image& picture, const std::optional<Image>& matte, const Rect& frame, double time, double size,
                double darkness)
{
    // Time must be finite here because it also feeds the memory and the wandering path, not just
    // the kernel.
    if (picture.isEmpty() || frame.isEmpty() || !frame.isFinite() || !spotlightKernel.available() ||
        !std::isfinite(time))
        return picture;
    const SpotPool pool = spotlightPool(matte, frame, time, size);
    const double s = std::min(frame.width, frame.height);
    const float hdr = image::renderHeadroom() > 1 ? 1.0f : 0.0f;
    // The matte itself isn't passed; it acts through the pool alone. Darkness 0 gives a factor of
    // 1 and darkness 1 gives 0.1, so the surroundings keep some light.
    auto out = spotlightKernel.apply(frame,
                                     {picture.clampedToExtent(), vec(frame),
                                      Vec3{finite(pool.centre.x), finite(pool.centre.y), finite(pool.radius)},
                                      Vec4{finite(time), finite(s), hdr, finite(1 - 0.9 * darkness)}});
    return out ? out->cropped(frame) : picture;
}

} // namespace EffectRenderer

namespace effectBodies {

std::optional<Image> thermal(const EffectCall& c)
{
    const Image out = EffectRenderer::thermal(c.image, c.subjectMask(), c.rect, c.time);
    // The untouched picture is the other side of the blend, so when the renderer falls back to it,
    // both sides are the same image.
    return EffectRenderer::mixBlend(out, c.image, float(c.value("mix")));
}

std::optional<Image> holoprojector(const EffectCall& c)
{
    const Image out = EffectRenderer::holoprojector(c.image, c.subjectMask(), c.rect, c.time, c.value("flicker"));
    return EffectRenderer::mixBlend(out, c.image, float(c.value("mix")));
}

// Unlike the other two, the result is returned without a mix step.
std::optional<Image> spotlight(const EffectCall& c)
{
    return EffectRenderer::spotlight(c.image, c.subjectMask(), c.rect, c.time, c.value("size"), c.value("darkness"));
}

} // namespace effectBodies

} // namespace ravelmoss

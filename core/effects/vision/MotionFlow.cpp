/*
 * Estimates how each pixel moved between two pictures and turns that into a blur or a field to
 * warp along. opticalFlow shrinks both pictures over one shared extent and packs the displacements
 * into a float image; motionField and morphFlowImage then smooth it and scale it back to frame
 * size. motionBlurred draws the smear from motionField's result and hands back the unblurred
 * picture whenever a step yields nothing. Displacements start in reduced pixels, so both values
 * and geometry have to be scaled up before they fit the frame.
 */
#include "core/effects/vision/MotionFlow.h"

#include "core/effects/internal/VisionBodies.h"
#include "core/effects/internal/LightKit.h"
#include "core/effects/vision/internal/VisionContext.h"
#include "platform/image/ImageContext.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"
#include "platform/vision/OpticalFlow.h"
#include "RavelmossRenderersSources.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ravelmoss {

using image::Image;
using image::Vec2;
using lightKit::finite;

namespace motionFlow {
namespace {

// The picture moved to the origin and scaled into w × h, read back as 8-bit.
std::optional<image::PixelBuffer> reduced(const Image& picture, const Rect& extent, double w, double h)
{
    // Both pictures are cut to the same extent, so equal pixel positions in the two buffers mean
    // the same place in the frame.
    const Image small = picture.transformed(AffineTransform::translation(-extent.x, -extent.y)
                                                .then(AffineTransform::scale(w / extent.width, h / extent.height)))
                            .cropped(Rect{0, 0, w, h});
    auto pixels = internal::visionContext().render(small, Rect{0, 0, w, h}, image::PixelFormat::bgra8,
                                                   image::OutputColorSpace::sRGB);
    if (!pixels)
        return std::nullopt;
    return *pixels;
}

} // namespace
} // namespace motionFlow

const image::Kernel weighMotionKernel(image::KernelKind::color, "weighMotion",
                                      embedded::RavelmossRenderersSources("core/effects/vision/kernels/weighMotion.glsl"));
// The sample arguments keep the order and types of the call in motionField: an image, then a float
// scale.
const image::Kernel normalizeMotionKernel(
    image::KernelKind::color, "normalizeMotion",
    embedded::RavelmossRenderersSources("core/effects/vision/kernels/normalizeMotion.glsl"),
    lightKit::checkedWith([](const Image& p) { return std::vector<image::KernelArgument>{p, 3.0f}; }));
const image::Kernel motionBlurKernel(image::KernelKind::general, "motionBlur",
                                     embedded::RavelmossRenderersSources("core/effects/vision/kernels/motionBlur.glsl"),
                                     lightKit::checkedWith([](const Image& p) {
                                         return std::vector<image::KernelArgument>{p, p, Vec2{4, -4}, 18.0f};
                                     }));

std::optional<FlowImage> opticalFlow(const Rect& extent, const Image& first, const Image& second, double maxHeight)
{
    if (!extent.isFinite() || extent.width < 1 || extent.height < 1 || !(maxHeight > 0))
        return std::nullopt;
    // At most 1, so a small picture is not enlarged. 1920 × 1080 with maxHeight 360 gives 640 ×
    // 360; 3 × 1080 gives a width of 1 and so no flow.
    const double scale = std::min(maxHeight / extent.height, 1.0);
    const double w = std::round(extent.width * scale), h = std::round(extent.height * scale);
    if (w < 2 || h < 2)
        return std::nullopt;
    auto a = motionFlow::reduced(first, extent, w, h), b = motionFlow::reduced(second, extent, w, h);
    if (!a || !b)
        return std::nullopt;
    auto field = vision::OpticalFlow::flow(*a, *b, int(w));
    if (!field || field->width != int(w) || field->height != int(h))
        return std::nullopt;
    auto buffer = image::PixelBuffer::allocate(field->width, field->height, image::PixelFormat::rgbaFloat);
    if (buffer.isNull())
        return std::nullopt;
    for (int r = 0; r < field->height; ++r) {
        // The field runs from the bottom row; the buffer from the top.
        const std::size_t from = std::size_t(field->height - 1 - r) * std::size_t(field->width);
        auto* row = reinterpret_cast<float*>(buffer.row(0, r));
        for (int x = 0; x < field->width; ++x) {
            const float dx = field->dx[from + std::size_t(x)], dy = field->dy[from + std::size_t(x)];
            // A single infinite or NaN displacement would spread to its neighbours in the later
            // blur, so it counts as no motion.
            row[4 * x + 0] = std::isfinite(dx) ? dx : 0.0f;
            row[4 * x + 1] = std::isfinite(dy) ? -dy : 0.0f; // down the picture
            row[4 * x + 2] = 0;
            row[4 * x + 3] = 1;
        }
    }
    // The channels hold signed distances, not colours, so colour conversion has to stay off.
    const Image flow = Image::fromPixelBuffer(buffer, image::ColorHandling::unmanaged);
    return FlowImage{flow, flow.extent().rect()};
}

std::optional<Image> motionField(const Image& previous, const Image& current)
{
    if (current.isEmpty() || current.extent().isInfinite())
        return std::nullopt;
    const Rect E = current.extent().rect();
    if (E.width < 2 || E.height < 2 || !weighMotionKernel.available() || !normalizeMotionKernel.available())
        return std::nullopt;
    auto flow = opticalFlow(E, previous, current, 360);
    if (!flow)
        return std::nullopt;
    auto weighted = weighMotionKernel.apply(flow->extent, {flow->image});
    if (!weighted)
        return std::nullopt;
    // The edges are extended first so that the blur does not mix in emptiness at the border; at
    // 360 rows the blur value is 18.
    const Image blurred = image::gaussianBlur(weighted->clampedToExtent(), 0.05 * flow->extent.height);
    // Frame pixels per reduced pixel: 1080 over 360 gives 3. The kernel takes it as an argument,
    // and the geometry is enlarged by it below.
    const double s = E.height / flow->extent.height;
    auto motion = normalizeMotionKernel.apply(flow->extent, {blurred, float(s)});
    if (!motion)
        return std::nullopt;
    return motion->transformed(AffineTransform::scale(s, s).then(AffineTransform::translation(E.x, E.y)))
        .clampedToExtent();
}

Image motionBlurred(const Image& picture, const std::optional<Image>& previous, const Rect& rect, double height,
                    double amount)
{
    if (!previous || !(amount > 0) || !std::isfinite(amount) || !motionBlurKernel.available() || rect.isEmpty() ||
        !rect.isFinite())
        return picture;
    auto field = motionField(*previous, picture);
    if (!field)
        return picture;
    const double maxLength = 0.5 * height;
    auto out = motionBlurKernel.apply(rect,
                                      {picture.clampedToExtent(), *field, Vec2{finite(amount), finite(-amount)},
                                       finite(maxLength)},
                                      [maxLength](int index, const Rect& r) {
                                          // Input 0, the picture, is needed beyond the drawn
                                          // rectangle by half the longest smear plus one pixel: a
                                          // height of 1080 allows 540, so 271 on each side. The
                                          // field is asked for over the rectangle itself.
                                          const double grow = maxLength / 2 + 1;
                                          return index == 0 ? r.insetBy(-grow, -grow) : r;
                                      });
    return out ? *out : picture;
}

std::optional<Image> morphFlowImage(const Image& from, const Image& to, double maxHeight, double blurFraction)
{
    if (to.isEmpty() || to.extent().isInfinite())
        return std::nullopt;
    const Rect E = to.extent().rect();
    if (E.width < 2 || E.height < 2)
        return std::nullopt;
    auto flow = opticalFlow(E, from, to, maxHeight);
    if (!flow)
        return std::nullopt;
    const double s = E.height / flow->extent.height;
    image::ColorMatrixVectors m;
    // Multiplies the displacement values by s, so 2 reduced pixels become 6 frame pixels at s = 3;
    // blue is cleared and the bias sets alpha to 1. The transform below moves and enlarges the
    // picture but leaves the values as they are.
    m.r = {s, 0, 0, 0};
    m.g = {0, s, 0, 0};
    m.b = {0, 0, 0, 0};
    m.a = {0, 0, 0, 0};
    m.bias = {0, 0, 0, 1};
    const Image scaled = image::colorMatrix(flow->image, m);
    return image::gaussianBlur(scaled.clampedToExtent(), blurFraction * flow->extent.height)
        .transformed(AffineTransform::scale(s, s).then(AffineTransform::translation(E.x, E.y)));
}

namespace effectBodies {

std::optional<Image> motionBlur(const EffectCall& c)
{
    return motionBlurred(c.image, c.request.previous, c.rect, c.height, c.value("amount"));
}

} // namespace effectBodies

} // namespace ravelmoss

#include "core/pipeline/OverlayRenderer.h"

#include "RavelmossPipelineSources.h"
#include "core/render/CompositingPrimitives.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss::OverlayRenderer {

using image::Image;

namespace {

const image::Kernel cardKernel(image::KernelKind::color, "overlayCard",
                               embedded::RavelmossPipelineSources("core/pipeline/kernels/overlayCard.glsl"));

// A rectangle's corners, (x0, y0, x1, y1).
image::Vec4 corners(const Rect& r) { return {float(r.minX()), float(r.minY()), float(r.maxX()), float(r.maxY())}; }

} // namespace

image::Image roundedMask(const image::Color& color, const Rect& rect, double radius)
{
    if (radius > 0)
        if (auto rounded = image::roundedRectangleGenerator(rect, radius, color)) return *rounded;
    return Image::constant(color).cropped(rect);
}

std::optional<image::Image> render(const OverlayClip& overlay, const image::Image& picture, std::int64_t frame,
                                   double W, double H, double scale, const Reduction& reduced)
{
    // Fades: the first frame of a fade-in shows 1/(n+1) of the opacity, the
    // overlay's last frame 1/(n+1) of a fade-out.
    const double start = double(overlay.start), end = double(overlay.start + overlay.duration);
    const double f = double(frame);
    const double a = overlay.fadeIn < 1 ? 1.0 : std::min(1.0, (f - start + 1) / double(overlay.fadeIn + 1));
    const double b = overlay.fadeOut < 1 ? 1.0 : (end - f) / double(overlay.fadeOut + 1);
    const double k = std::min(a, b);
    const double opacity = k < 1 ? overlay.opacity * std::max(k, 0.0) : overlay.opacity;
    if (!(opacity > 0)) return std::nullopt;

    const auto& extent = picture.extent();
    if (extent.isInfinite() || !(extent.width() > 0) || !(extent.height() > 0)) return std::nullopt;

    Image pic = picture;
    if (overlay.crop) {
        const double pw = extent.width(), ph = extent.height();
        const CropRect& c = *overlay.crop;
        const Rect kept = Rect{pw * c.x, ph * (1 - c.y - c.height), pw * c.width, ph * c.height}.intersection(
            extent.rect());
        if (kept.isEmpty()) return std::nullopt;
        pic = pic.cropped(kept).transformed(AffineTransform::translation(-kept.minX(), -kept.minY()));
    }
    const double pw = pic.extent().width(), ph = pic.extent().height();
    if (!(pw > 0) || !(ph > 0)) return std::nullopt;

    // Placement: the model measures from the top left, the canvas from the bottom left.
    const OverlayFrame place = overlay.frameAt(frame - overlay.start);
    const double aspect = std::max(pw / ph, 0.000001);
    const double w = W * place.width, h = w / aspect;
    const double topX = W * place.centerX - w / 2, topY = H * place.centerY - h / 2;
    const Rect R{topX, H - (topY + h), w, h};
    if (!(R.width >= 1) || !(R.height >= 1)) return std::nullopt;

    // Edges extend so resampling leaves no transparent fringe inside R.
    const double s = R.width / pw;
    const double onCanvas = scale > 0 ? s / scale : s;
    std::optional<Image> small;
    if (onCanvas < 1 && reduced && !overlay.crop) small = reduced(s);
    if (small) {
        pic = *small;
    } else if (onCanvas < 1) {
        // The reduction reads each pixel many times; the image context
        // decodes a video frame once for it. Drawn smaller than the canvas,
        // it reads a copy at the drawing scale instead, which costs one
        // small pass and leaves it fewer pixels to read.
        if (scale != 1) pic = drawnOnce(pic.transformed(AffineTransform::scale(scale, scale)));
        pic = image::lanczosScaleTransform(pic.clampedToExtent(), onCanvas, 1.0);
    } else {
        pic = pic.clampedToExtent();
        if (std::abs(s - 1) > 0.0001) pic = pic.transformed(AffineTransform::scale(s, s));
    }
    pic = pic.transformed(AffineTransform::translation(R.minX(), R.minY())).cropped(R);

    const double radius = overlay.cornerRadius(R.width, R.height, H);
    // The border covers the picture's outer band; the overlay does not grow.
    image::Vec4 border, inner;
    double innerRadius = 0;
    if (overlay.border && overlay.border->width > 0) {
        const double bw = H * overlay.border->width;
        const RGBAColor& c = overlay.border->color;
        const image::Color colour = image::colorFromSRGB(c.r, c.g, c.b, c.a);
        border = {colour.r * colour.a, colour.g * colour.a, colour.b * colour.a, colour.a};
        const Rect hole = R.insetBy(bw, bw);
        if (hole.width > 0 && hole.height > 0) inner = corners(hole);
        innerRadius = std::max(radius - bw, 0.0);
    }

    // A plain card (square corners, no border, no shadow, fully opaque) is
    // the placed picture itself: read straight by whatever lays it over the
    // frame, rather than drawn into a pass of its own first.
    const bool bordered = overlay.border && overlay.border->width > 0;
    if (!(radius > 0) && !bordered && !overlay.shadow(H) && opacity == 1) return pic.cropped({0, 0, W, H});

    Image shade = Image::constant({0, 0, 0, 0});
    image::Extent drawn(R);
    if (const auto shadow = overlay.shadow(H)) {
        shade = roundedMask({0, 0, 0, 0.35f}, R, radius).transformed(AffineTransform::translation(0, -shadow->offset));
        shade = image::gaussianBlur(shade, 0.5 * shadow->spread);
        drawn = drawn.unionWith(shade.extent());
    }

    // Masked, bordered and laid over its shadow in one pass.
    auto card = cardKernel.apply(drawn, {pic, shade, corners(R), inner, image::Vec2{float(radius), float(innerRadius)},
                                            border, float(opacity)});
    if (!card) return std::nullopt;
    return card->cropped({0, 0, W, H});
}

} // namespace ravelmoss::OverlayRenderer

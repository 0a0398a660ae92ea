#include "core/transitions/SpinningHeadlineTransition.h"

#include "base/Numeric.h"
#include "core/render/CompositingPrimitives.h"
#include "core/transitions/NewspaperPage.h"
#include "core/transitions/internal/Softened.h"
#include "core/transitions/internal/TransitionBodies.h"
#include "platform/draw/BitmapContext.h"
#include "platform/draw/BitmapImage.h"
#include "platform/foundation/BoundedCache.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace ravelmoss {

using image::Image;

namespace {

using std::numbers::pi;

// The front page's layout in a frame.
struct PageLayout {
    double pageWidth, pageHeight, margin;
    Rect page, photo;

    explicit PageLayout(const Rect& extent)
    {
        const double w = extent.width, h = extent.height, aspect = w / h;
        pageHeight = std::min(0.92 * w / 0.72, 0.88 * h);
        pageWidth = 0.72 * pageHeight;
        page = {extent.midX() - pageWidth / 2, extent.midY() - pageHeight / 2, pageWidth, pageHeight};
        margin = 0.05 * pageWidth;
        const double photoWidth = std::min(0.4 * pageHeight * aspect, pageWidth - 2 * margin);
        const double photoHeight = photoWidth / aspect;
        photo = {page.minX() + margin, page.maxY() - 0.31 * pageHeight - photoHeight, photoWidth, photoHeight};
    }
};

// Pages by frame size. Pages are large pictures (a 4K frame's is about 57
// MB at twice its resolution), so the cache is bounded by their bytes.
foundation::BoundedCache<std::string, Image>& pageCache()
{
    static foundation::BoundedCache<std::string, Image> cache(256u << 20);
    return cache;
}

std::string shortest(double value)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    std::string s(text, end);
    if (s.find_first_of(".eEn") == std::string::npos)
        s += ".0";
    return s;
}

// The page drawn at twice the frame's resolution, in the frame's
// coordinates; nothing when it cannot be drawn.
std::optional<std::pair<Image, std::size_t>> drawPage(const PageLayout& layout)
{
    const Rect canvas = layout.page.insetBy(-0.1 * layout.pageWidth, -0.1 * layout.pageWidth);
    auto context = draw::BitmapContext::make(draw::BitmapContext::Kind::premultiplied, std::ceil(2 * canvas.width),
                                             std::ceil(2 * canvas.height));
    if (!context)
        return std::nullopt;
    context->translateBy(-2 * canvas.minX(), -2 * canvas.minY());
    TransitionRenderer::drawNewspaperPage(*context, {0.9, 0.88, 0.81, 1}, {0.13, 0.12, 0.12, 1}, layout.pageWidth,
                                          layout.page, layout.pageHeight, layout.margin, layout.photo);
    const std::size_t bytes = std::size_t(context->width()) * std::size_t(context->height()) * 4;
    const Image drawn = draw::toImage(context->bitmap(), {2 * canvas.minX(), 2 * canvas.minY()});
    return std::pair{drawn.transformed(AffineTransform::scale(0.5, 0.5)), bytes};
}

Image pageImage(const Rect& extent, const PageLayout& layout)
{
    const std::string key = TransitionRenderer::headlinePageKey(extent);
    if (auto cached = pageCache().value(key))
        return *cached;
    // Two threads that miss together draw the same page; either may stay. A
    // page that could not be drawn is left out, so a later frame tries again.
    auto drawn = drawPage(layout);
    if (!drawn)
        return Image();
    pageCache().insert(key, drawn->first, drawn->second);
    return drawn->first;
}

// The incoming picture as newsprint: a grey dot screen whose black dots
// become the ink and whose white becomes the paper.
Image halftone(const Image& to, const Rect& extent)
{
    const Image grey = image::colorControls(to, 0, 0, 1.1);
    auto screened = image::applyFilter("DotScreen", {{"inputImage", grey},
                                                      {"inputCenter", image::FilterVector{extent.midX(), extent.midY()}},
                                                      {"inputAngle", pi / 4},
                                                      {"inputWidth", extent.width / 75},
                                                      {"inputSharpness", 0.7}});
    image::ColorMatrixVectors m;
    m.r = {0.77, 0, 0, 0};
    m.g = {0, 0.76, 0, 0};
    m.b = {0, 0, 0.69, 0};
    m.bias = {0.13, 0.12, 0.12, 0};
    return image::colorMatrix(screened.value_or(to).cropped(extent), m);
}

// The map that carries rectangle `from` onto rectangle `onto`.
AffineTransform carrying(const Rect& from, const Rect& onto)
{
    return AffineTransform::translation(-from.x, -from.y)
        .then(AffineTransform::scale(onto.width / from.width, onto.height / from.height))
        .then(AffineTransform::translation(onto.x, onto.y));
}

} // namespace

namespace TransitionRenderer {

std::string headlinePageKey(const Rect& extent)
{
    return shortest(extent.width) + "x" + shortest(extent.height);
}

std::size_t headlinePagesCached()
{
    return pageCache().count();
}

double headlineTurns(int frames)
{
    const double step = 1 / ((std::max(frames, 0) + 1.0) * 0.38);
    // Whole half turns: as many as keep the fastest frame within 1.2 radians,
    // at most three turns and never less than half a turn.
    const double turns = std::floor(2 * 1.2 / (4 * pi * step)) / 2;
    return turns >= 0.5 ? std::min(turns, 3.0) : 0.5;
}

Image renderSpinningHeadline(const Image& from, const Image& to, int frames, double progress, const Rect& extent)
{
    const double p = progress;
    const double w = extent.width, h = extent.height, shortSide = std::min(w, h);
    if (extent.isEmpty() || !extent.isFinite())
        return p < 0.5 ? from : to;

    const double q = smoothstep(p / 0.15);
    const Image background =
        ravelmoss::exposureAdjust(transitions::softened(from.clampedToExtent(), q * shortSide * 0.006).cropped(extent),
                                -1.6 * q);
    if (p <= 0.06)
        return background;

    const PageLayout layout(extent);
    const Image page = pageImage(extent, layout);
    const Image photo = halftone(to, extent).transformed(carrying(extent, layout.photo));
    const double t = std::min((p - 0.06) / 0.38, 1.0);

    if (t < 1) {
        const double step = 1 / ((std::max(frames, 0) + 1.0) * 0.38);
        const double turns = headlineTurns(frames);
        const double cx = extent.midX(), cy = extent.midY();
        auto pose = [&](double tau) {
            const double u = tau < 0 ? 1 : 1 - std::min(tau, 1.0);
            const double scale = std::max(1 - u * u, 0.01);
            const AffineTransform spin = AffineTransform::translation(-cx, -cy)
                                             .then(AffineTransform::scale(scale, scale))
                                             .then(AffineTransform::rotation(2 * pi * turns * u * u))
                                             .then(AffineTransform::translation(cx, cy));
            return photo.transformed(spin).compositedOver(page.transformed(spin));
        };
        // A motion blur of one pose per 0.025 radian the page turns in half
        // a frame, at most 24.
        const double turning = (step / 2) * (1 - t) * 4 * pi * turns / 0.025;
        const int n = static_cast<int>(std::min(std::trunc(std::clamp(turning, 0.0, 1e6)) + 1, 24.0));
        if (n <= 1)
            return pose(t).compositedOver(background).cropped(extent);
        // The average of the poses each laid over the still background is
        // the average of the poses alone laid over it once (source-over is
        // linear in the picture laid down), so the sum covers only the
        // spinning page, not the whole frame n times.
        Image sum;
        for (int i = 0; i < n; ++i) {
            const double tau = t + (step / 2) * (double(i) / (n - 1) - 0.5);
            const Image weighted = withAlpha(pose(tau), 1.0 / n);
            sum = i == 0 ? weighted : image::additionCompositing(weighted, sum);
        }
        return sum.compositedOver(background).cropped(extent);
    }

    // At rest, the camera closes in on the photo until it fills the frame.
    const double z = smoothstep((p - 0.66) / (0.97 - 0.66));
    const Rect& ph = layout.photo;
    const Rect view{extent.x + z * (ph.x - extent.x), extent.y + z * (ph.y - extent.y),
                    extent.width + z * (ph.width - extent.width), extent.height + z * (ph.height - extent.height)};
    const AffineTransform zoom = carrying(view, extent);
    Image picture = photo.transformed(zoom).compositedOver(page.transformed(zoom));
    const double fade = smoothstep((p - 0.84) / (0.95 - 0.84));
    if (fade > 0)
        picture = withAlpha(to.transformed(carrying(extent, ph).then(zoom)), fade).compositedOver(picture);
    return picture.compositedOver(background.transformed(zoom)).cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

Drawn drawSpinningHeadline(const TransitionCall& call)
{
    return TransitionRenderer::renderSpinningHeadline(call.from, call.to, call.frames, call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss

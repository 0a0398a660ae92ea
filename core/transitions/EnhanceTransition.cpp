/*
 * Draws one frame of a mock image-analysis screen from the progress and the frame number.
 * renderEnhance first runs detailCentre twice to fix two nested windows, then picks one of four
 * stages and maps its window onto the frame. A fresh enlargement is sharpened by mixing two
 * pixellated copies on either side of a moving line. Grid, crosshair, box and text are drawn over
 * a tinted copy of that view, and this layer is faded over the view itself. The frame number only
 * seeds the jitter and the flickering digits.
 */
#include "core/transitions/EnhanceTransition.h"

#include "base/Numeric.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/DrawnPictures.h"
#include "core/render/kit/PixelFont.h"
#include "core/render/kit/SeededRandoms.h"
#include "core/effects/AnalogueVideoKernels.h"
#include "core/transitions/internal/Softened.h"
#include "core/transitions/internal/TransitionBodies.h"
#include "platform/draw/BitmapContext.h"
#include "platform/draw/Path.h"
#include "platform/image/ImageContext.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace ravelmoss {

using image::Image;

namespace enhanceTransition {
namespace {

// The map that carries rectangle `from` onto rectangle `onto`.
AffineTransform carrying(const Rect& from, const Rect& onto)
{
    // The order matters: the corner goes to the origin first so that scaling does not shift it. A
    // 400-wide window carried onto a 1000-wide frame scales by 2.5. `from` must have a non-zero
    // width and height.
    return AffineTransform::translation(-from.x, -from.y)
        .then(AffineTransform::scale(onto.width / from.width, onto.height / from.height))
        .then(AffineTransform::translation(onto.x, onto.y));
}

// A Core-Image-style linear gradient from (0, 0) in `start` to `end` in
// `finish`, cropped to `rect`; values as given, not colour-managed.
Image linearGradientImage(image::Color start, image::Color finish, Point end, const Rect& rect)
{
    auto gradient = image::linearGradient({0, 0}, {end.x, end.y}, start, finish);
    return gradient ? gradient->cropped(rect) : Image();
}

// The one context that reads back the detail search's averaged pixel.
const image::ImageContext& readbackContext()
{
    static const image::ImageContext context;
    return context;
}

// The same frame and k give the same number, so a frame drawn again looks the same. A frame of −1
// wraps to the largest unsigned value, which is well defined.
double unit(std::int64_t seed, std::uint64_t k) { return seededRandoms(static_cast<std::uint64_t>(seed), k); }

// Pixel text over the picture. The text, its halo and their blur reach no
// more than two cells beyond the text's cells, so only that part of the
// picture goes through the text's masks and blurs; the rest is laid under
// it unchanged.
Image readout(const std::string& text, const Image& picture, image::Color colour, double x, double top, double cell)
{
    const std::vector<Rect> cells = pixelTextCells(text, x, top, cell);
    if (cells.empty() || picture.extent().isInfinite())
        return picture;
    Rect around = cells.front();
    for (const Rect& c : cells)
        around = around.unionWith(c);
    around = around.insetBy(-2 * cell, -2 * cell).integral().intersection(picture.extent().rect());
    if (around.isEmpty())
        return picture;
    return pixelTextOverlay(text, picture.cropped(around), colour, x, top, cell).compositedOver(picture);
}

// One part of the transition: `source` is the area of `picture` that fills the frame from progress
// `start` on. The pointer borrows the caller's picture, so a Stage must not outlive the call that
// made it.
struct Stage {
    const Image* picture;
    Rect source;
    double start;
    const char* zoomLabel;
};

} // namespace
} // namespace enhanceTransition

namespace TransitionRenderer {

Rect zoomWindow(const Rect& rect, Point centre, double zoom)
{
    const double w = rect.width / zoom, h = rect.height / zoom;
    // The upper limit is applied last: in a 1000-wide rectangle at zoom 2.5 the window is 400
    // wide, and a centre at 900 gives a left edge of 700, cut to 600. Zoom must be at least 1, or
    // the window cannot fit.
    return {std::min(std::max(centre.x - w / 2, rect.minX()), rect.maxX() - w),
            std::min(std::max(centre.y - h / 2, rect.minY()), rect.maxY() - h), w, h};
}

Image pixellated(const Image& picture, double size, const Rect& rect)
{
    // Written as a negation so that NaN also returns the picture. The block size 0 that ends the
    // sharpening relies on this.
    if (!(size > 1.5))
        return picture;
    // The filter centres a cell on its centre point; half a cell in from the
    // top-left corner, the grid starts at the corner.
    auto out = image::applyFilter("Pixellate", {{"inputImage", picture.clampedToExtent()},
                                                {"inputCenter", image::FilterVector{rect.minX() + size / 2, rect.maxY() - size / 2}},
                                                {"inputScale", size}});
    return out ? out->cropped(rect) : picture;
}

std::string coordinateReadout(std::int64_t salt, bool locked, std::int64_t frame, double value)
{
    using namespace enhanceTransition;
    // Non-finite values become 0 here because converting them to an integer below would be
    // undefined.
    double n = std::isfinite(value) ? std::trunc(value) : 0;
    if (!locked)
        n += std::trunc(unit(frame, static_cast<std::uint64_t>(salt)) * 90);
    // Keeps the text to eight digits, well within the buffer. A value of 512.7 with a draw of 0.5
    // reads 512 + 45 while tracking, printed 0557.
    n = std::clamp(n, 0.0, 99999999.0);
    char text[16];
    std::snprintf(text, sizeof text, "%04lld", static_cast<long long>(n));
    return text;
}

Point detailCentre(const Image& picture, const Rect& rect)
{
    using namespace enhanceTransition;
    const Point middle{rect.midX(), rect.midY()};
    if (rect.isEmpty() || !rect.isFinite())
        return middle;
    const double h = std::max(std::round(64 * rect.height / rect.width), 1.0);
    const Rect thumbRect{0, 0, 64, h};
    const Image thumb = picture
                            .transformed(AffineTransform::translation(-rect.x, -rect.y)
                                             .then(AffineTransform::scale(64 / rect.width, h / rect.height)))
                            .cropped(thumbRect);
    // The squared edge luminance weighs each pixel's coordinates.
    auto edges = image::applyFilter("Edges", {{"inputImage", thumb.clampedToExtent()}, {"inputIntensity", 4.0}});
    if (!edges)
        return middle;
    image::ColorMatrixVectors grey;
    grey.r = grey.g = grey.b = {0.3, 0.59, 0.11, 0};
    const Image g = image::colorMatrix(edges->cropped(thumbRect), grey);
    const Image weight = image::multiplyCompositing(g, g);
    // Each pixel becomes (1, x / 64, y / h). Multiplied by the weight and averaged, red holds the
    // mean weight and green and blue the weighted coordinates, so dividing by red gives the
    // centroid and the pixel count cancels.
    const Image coordinates =
        image::additionCompositing(linearGradientImage({1, 0, 0, 1}, {1, 1, 0, 1}, {64, 0}, thumbRect),
                                   linearGradientImage({0, 0, 0, 1}, {0, 0, 1, 1}, {0, h}, thumbRect));
    auto average = image::areaAverage(image::multiplyCompositing(coordinates, weight), thumbRect);
    if (!average)
        return middle;
    auto pixel = readbackContext().render(*average, {0, 0, 1, 1}, image::PixelFormat::rgbaFloat,
                                          image::OutputColorSpace::workingValues);
    if (!pixel.ok())
        return middle;
    float rgba[4];
    std::memcpy(rgba, pixel->row(0, 0), sizeof rgba);
    // Too little edge weight would make the division meaningless; NaN fails this test as well.
    if (!(rgba[0] > 0.0005f))
        return middle;
    // Averages of 0.02, 0.015 and 0.01 put the centroid at 0.75 of the width and half the height;
    // over a width of 1000 the pull brings 750 back to 687.5.
    const Point centroid{rect.minX() + rect.width * (rgba[1] / rgba[0]), rect.minY() + rect.height * (rgba[2] / rgba[0])};
    return {centroid.x + 0.25 * (middle.x - centroid.x), centroid.y + 0.25 * (middle.y - centroid.y)};
}

Image renderEnhance(const Image& from, const Image& to, std::int64_t frame, double progress, const Rect& extent)
{
    using namespace enhanceTransition;
    const double p = progress;
    const double w = extent.width, h = extent.height, s = std::min(w, h);
    const Point middle{extent.midX(), extent.midY()};

    // The two searches: the detail of the outgoing picture, then the detail
    // of its first enlargement.
    const Point c1 = detailCentre(from, extent);
    const Rect z1 = zoomWindow(extent, c1, 2.5);
    const AffineTransform t1 = enhanceTransition::carrying(z1, extent);
    // The second search runs on the enlarged view, so its answer is in frame coordinates and goes
    // back through the inverse of t1 before it places a window in the picture. A 1000-wide frame
    // gives windows 400 and then 160 wide. Progress plays no part, so the windows hold still while
    // the outgoing picture does.
    const Point c2 = detailCentre(from.transformed(t1).cropped(extent), extent);
    const Point c2Back = t1.inverted().value_or(AffineTransform{}).apply(c2);
    const Rect z2 = zoomWindow(z1, c2Back, 2.5);

    const std::array<enhanceTransition::Stage, 4> stages{{{&from, extent, 0, "1.0"},
                                       {&from, z1, 0.32, "2.5"},
                                       {&from, z2, 0.5, "6.2"},
                                       {&to, extent, 0.66, "6.2"}}};
    // These limits must equal the starts in the table, since the sharpening below counts from
    // `start`.
    const int index = p >= 0.66 ? 3 : p >= 0.5 ? 2 : p >= 0.32 ? 1 : 0;
    const enhanceTransition::Stage& stage = stages[static_cast<std::size_t>(index)];
    Image view =
        stage.picture->clampedToExtent().transformed(enhanceTransition::carrying(stage.source, extent)).cropped(extent);

    // Each enlargement sharpens from coarse blocks in three scan-line passes.
    if (index > 0) {
        const double blocks[] = {s / 16, s / 38, s / 90, 0};
        const double k = std::min((p - stage.start) / 0.15, 1.0) * 3;
        const int n = static_cast<int>(k);
        const int step = std::min(n, 3);
        if (n < 3) {
            const double line = extent.maxY() - h * (k - step);
            const Image refined = ravelmoss::blendWithMask(pixellated(view, blocks[step + 1], extent),
                                                           pixellated(view, blocks[step], extent),
                                                           belowLineMask(extent, line, w, extent));
            // The glow is black beyond its blur's reach of the 2-pixel line,
            // and a screen of black changes nothing: only that strip of the
            // view is drawn and screened, the rest laid under it as it is.
            const double sigma = s * 0.003;
            const Rect strip = Rect{extent.minX(), line - 1 - 3 * sigma - 2, w, 2 + 6 * sigma + 4}
                                   .integral()
                                   .intersection(extent);
            if (!strip.isEmpty()) {
                const Image glow =
                    transitions::softened(scanLineMask(strip, line, w, extent).clampedToExtent(), sigma).cropped(strip);
                view = screenBlend(glow, refined.cropped(strip), 0.8).compositedOver(refined);
            } else {
                view = refined;
            }
        }
    }

    // Opacity of the whole analysis look: up over the first tenth, down from 0.8 to 0.96, after
    // which the plain view is returned without drawing any of it.
    const double shown = smoothstep(p / 0.1) * (1 - smoothstep((p - 0.8) / (0.96 - 0.8)));
    if (shown <= 0)
        return view.cropped(extent);

    // The analysis look: grey, contrasty and cool.
    image::ColorMatrixVectors cool;
    cool.r = {0.62, 0, 0, 0};
    cool.g = {0, 0.82, 0, 0};
    cool.b = {0, 0, 0.98, 0};
    cool.bias = {0.01, 0.025, 0.05, 0};
    const Image analysed = image::colorMatrix(image::colorControls(view, 0, 0, 1.25), cool);

    // The crosshair hops in four eased steps towards the detail, jittering
    // less as it settles.
    Point cross = middle;
    bool locked = true;
    std::optional<Rect> box;
    if (index < 2) {
        const double u = index == 0 ? smoothstep((p - 0.08) / (0.24 - 0.08)) : smoothstep((p - 0.34) / (0.44 - 0.34));
        // u = 0.4 is 1.6 hops: one done and 0.648 of the next, so 0.412 of the way. The jitter
        // shrinks to nothing at u = 1, leaving the crosshair exactly on its target.
        const double hop = std::min((std::floor(4 * u) + smoothstep(4 * u - std::floor(4 * u))) / 4, 1.0);
        const double jitter = (1 - u) * s * 0.004;
        // In the first enlargement the target is the middle of z2, not c2, because the window may
        // have been shifted to fit; t1 brings it into frame coordinates.
        const Point target = index == 0 ? c1 : t1.apply(Point{z2.midX(), z2.midY()});
        cross = {middle.x + hop * (target.x - middle.x) + (unit(frame, 1) - 0.5) * jitter,
                 middle.y + hop * (target.y - middle.y) + (unit(frame, 2) - 0.5) * jitter};
        locked = u >= 1;
        if (index == 0 && p > 0.25)
            box = z1;
        if (index == 1 && p > 0.45)
            box = t1.apply(z2);
    }

    const Image drawn = grayMaskImage(
        [&](draw::BitmapContext& c) {
            const double spacing = s / 8;
            draw::Path grid;
            // Half the remainder centres the grid: 1920 wide with spacing 135 leaves 30, so the
            // lines run from 15 to 1905.
            for (double x = extent.minX() + std::fmod(w, spacing) / 2; x < extent.maxX(); x += spacing) {
                grid.moveTo({x, extent.minY()});
                grid.lineTo({x, extent.maxY()});
            }
            for (double y = extent.minY() + std::fmod(h, spacing) / 2; y < extent.maxY(); y += spacing) {
                grid.moveTo({extent.minX(), y});
                grid.lineTo({extent.maxX(), y});
            }
            c.setStrokeColor(draw::Color::grey(0.25));
            c.setLineWidth(std::max(s * 0.0015, 1.0));
            c.strokePath(grid);
            if (p >= 0.66)
                return;
            c.setStrokeColor(draw::Color::grey(1));
            c.setLineWidth(std::max(s * 0.002, 1.0));
            draw::Path hair;
            hair.moveTo({cross.x, extent.minY()});
            hair.lineTo({cross.x, extent.maxY()});
            hair.moveTo({extent.minX(), cross.y});
            hair.lineTo({extent.maxX(), cross.y});
            c.strokePath(hair);
            if (!box)
                return;
            c.setLineWidth(std::max(s * 0.003, 1.5));
            c.strokeRect(*box);
            const double tick = s * 0.025;
            draw::Path ticks;
            for (double x : {box->minX(), box->maxX()}) {
                for (double y : {box->minY(), box->maxY()}) {
                    const double outX = x == box->minX() ? -tick : tick;
                    const double outY = y == box->minY() ? -tick : tick;
                    ticks.moveTo({x, y});
                    ticks.lineTo({x + outX, y});
                    ticks.moveTo({x, y});
                    ticks.lineTo({x, y + outY});
                }
            }
            c.strokePath(ticks);
        },
        extent);
    const Image mask = transitions::softened(drawn.clampedToExtent(), s * 0.0008).cropped(extent);

    const image::Color display = image::colorFromSRGB(0.62, 0.95, 1.0);
    const Image black = Image::constant({0, 0, 0, 1}).cropped(extent);
    const Image layer = ravelmoss::blendWithMask(Image::constant(display), black, mask);
    Image screen = screenBlend(layer, analysed, 0.85);

    const double cell = std::max(std::round(s * 0.0042), 1.0);
    // Order decides: ENHANCE from 0.66 on, then TRACK until the crosshair settles, then ZOOM once
    // a box exists. Stage 2 has neither a moving crosshair nor a box and reads LOCK.
    const std::string mode = p >= 0.66 ? "ENHANCE" : !locked ? "TRACK" : box ? "ZOOM" : "LOCK";
    screen = readout(mode + "\nZM " + stage.zoomLabel, screen, display, extent.minX() + s * 0.04,
                     extent.maxY() - s * 0.04, cell);
    // y grows upwards, so the Y readout is measured down from the top edge. Salts 3 and 4 keep the
    // digits apart from the crosshair's draws 1 and 2.
    screen = readout("X " + coordinateReadout(3, locked, frame, cross.x - extent.minX()) + " Y " +
                         coordinateReadout(4, locked, frame, extent.maxY() - cross.y),
                     screen, display, extent.minX() + s * 0.04, extent.minY() + s * 0.04 + 7 * cell, cell);
    // Shown on a flat tube: scan lines, no curvature, mask or corners.
    PictureTubeSettings tube;
    tube.scan = 0.6;
    tube.autoLines = true;
    // The tube comes after the text so that the letters get scan lines too.
    screen = applyPictureTube(screen, tube);
    return withAlpha(screen, shown).compositedOver(view).cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

Drawn drawEnhance(const TransitionCall& call)
{
    return TransitionRenderer::renderEnhance(call.from, call.to, call.frameIndex(), call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss

/*
 * Stages a printer at work and moves the camera around it. renderDotMatrixPrint turns progress
 * into twelve print passes, each a head run followed by a paper feed, and stores the resulting
 * geometry in a Printer that the drawing helpers share. applyDotMatrix renders the paper, and
 * shadow, paper bail, body, head and front panel are laid over it from back to front, an order the
 * overlaps depend on. The view starts close on the first picture's sheet, pulls back to the whole
 * machine and ends close on the printed sheet.
 */
#include "core/transitions/scripted/game/DotMatrixPrint.h"

#include "core/transitions/scripted/PlayKit.h"

#include "core/render/CompositingPrimitives.h"
#include "core/effects/PixelArtLooks.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/DrawnPictures.h"
#include "core/render/kit/SeededRandoms.h"
#include "core/transitions/internal/Softened.h"
#include "platform/draw/BitmapContext.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <numbers>
#include <string>

namespace ravelmoss {

using image::Image;

// This file's own helpers, apart from those of the files compiled beside it.
namespace DotMatrixPrint {

using scripted::f;
using scripted::smooth;
using scripted::source;
using scripted::vec;
using scripted::lerpRect;
using image::Vec4;

namespace {

image::KernelOptions dotMatrixCheck()
{
    // The sample arguments must follow the order of the apply call in applyDotMatrix. They fit a
    // frame 36 high: 26.64 is 0.74 * 36 and 2.16 is 0.06 * 36. Pass 5 is odd, so its direction is
    // -1.
    image::KernelOptions o;
    o.testArguments = [](const Image& picture) {
        const Rect e = picture.extent().rect();
        return std::vector<image::KernelArgument>{picture.clampedToExtent(), picture.clampedToExtent(), vec(e),
                                                  Vec4{0.66f, 26.64f, 2.16f, 10}, Vec4{5, 20, -1, 1},
                                                  Vec4{3, 0, 0, 0}};
    };
    return o;
}

const image::Kernel dotMatrixKernel(image::KernelKind::general, "dotMatrix", source("dotMatrix.glsl"),
                                    dotMatrixCheck());

using draw::Color;

draw::Gradient evenly(std::initializer_list<Color> colours) { return {colours, {}}; }

const draw::Gradient chrome = evenly({{0.45, 0.46, 0.48, 1}, {0.95, 0.96, 0.97, 1}, {0.62, 0.63, 0.65, 1},
                                      {0.30, 0.31, 0.33, 1}});

// A gradient filling `r` from its top down (or from left to right).
void fillWithGradient(draw::BitmapContext& c, const Rect& r, const draw::Gradient& g, bool across = false,
                      std::optional<draw::Path> shape = std::nullopt)
{
    // The gradient spans r even when shape does the clipping. Save and restore keep the clip from
    // reaching whatever is drawn next.
    c.saveState();
    if (shape)
        c.clip(*shape);
    else
        c.clipToRect(r);
    if (across)
        c.drawLinearGradient(g, {r.minX(), r.midY()}, {r.maxX(), r.midY()});
    else
        c.drawLinearGradient(g, {r.midX(), r.maxY()}, {r.midX(), r.minY()});
    c.restoreState();
}

void drawPaperBail(draw::BitmapContext& c, const Rect& bar, const Rect& E)
{
    fillWithGradient(c, bar, chrome);
    const double W = E.width, H = E.height;
    // The outer rollers are centred on the sheet's edges, at 0.17 and 0.83 of the width. Rollers
    // are 0.032 of the height against the bar's 0.013, so they stand out above and below it.
    for (double at : {0.17, 0.39, 0.61, 0.83}) {
        const double x = E.minX() + at * W;
        const Rect roller{x - 0.02 * W, bar.midY() - 0.016 * H, 0.04 * W, 0.032 * H};
        draw::Path shape;
        shape.addRoundedRect(roller, 0.3 * roller.height, 0.3 * roller.height);
        fillWithGradient(c, roller, evenly({{0.32, 0.31, 0.30, 1}, {0.16, 0.15, 0.15, 1}, {0.06, 0.06, 0.06, 1}}),
                         false, shape);
    }
}

// Positions in frame coordinates with y upwards, from low to high: trimY, bandBottom, headLine,
// barY. The band being printed lies between bandBottom and headLine and is bandH high.
struct Printer {
    Rect E;
    double headX, trimY, bandBottom, headLine, bandH, barY;
};

Image printHeadImage(const Printer& q)
{
    // The carriage and barrel reach below trimY on purpose: the front panel is drawn later and
    // hides their lower ends. This picture must therefore go under printerFrontImage.
    return drawnClearImage(q.E, [&](draw::BitmapContext& c) {
        const double W = q.E.width, H = q.E.height, x = q.headX;
        const Rect carriage{x - 0.13 * W, q.bandBottom - 0.13 * H, 0.26 * W, 0.124 * H};
        draw::Path body;
        body.addRoundedRect(carriage, 0.01 * H, 0.01 * H);
        fillWithGradient(c, carriage,
                         evenly({{0.38, 0.38, 0.40, 1}, {0.12, 0.12, 0.13, 1}, {0.06, 0.06, 0.065, 1},
                                 {0.03, 0.03, 0.035, 1}}),
                         false, body);
        const double r = std::min(0.03 * W, 0.3 * carriage.height);
        for (double sx : {x - 0.09 * W, x + 0.09 * W}) {
            const Point centre{sx, carriage.midY() + 0.012 * H};
            c.setFillColor({0.015, 0.015, 0.015, 1});
            c.fillEllipse({centre.x - r, centre.y - r, 2 * r, 2 * r});
            c.setStrokeColor({0.3, 0.3, 0.31, 1});
            c.setLineWidth(std::max(0.15 * r, 1.0));
            c.strokeEllipse({centre.x - 0.45 * r, centre.y - 0.45 * r, 0.9 * r, 0.9 * r});
        }
        const double top = carriage.maxY();
        // The nose narrows from 0.22 of the width at the carriage to 0.12 and ends slightly above
        // the band, so it covers the strip being printed around headX.
        draw::Path nose;
        nose.moveTo({x - 0.11 * W, top});
        nose.lineTo({x - 0.06 * W, q.bandBottom - 0.15 * q.bandH});
        nose.lineTo({x - 0.06 * W, q.headLine + 0.15 * q.bandH});
        nose.lineTo({x + 0.06 * W, q.headLine + 0.15 * q.bandH});
        nose.lineTo({x + 0.06 * W, q.bandBottom - 0.15 * q.bandH});
        nose.lineTo({x + 0.11 * W, top});
        nose.close();
        c.setFillColor({0.035, 0.035, 0.04, 1});
        c.fillPath(nose);
        const double t = std::max(0.002 * H, 1.0);
        c.setFillColor({0.12, 0.12, 0.13, 1});
        c.fillRect({x - 0.06 * W, q.headLine + 0.15 * q.bandH - t, 0.12 * W, t});
        const double barrelBottom = q.trimY - 0.02 * H;
        const Rect barrel{x - 0.03 * W, barrelBottom, 0.06 * W, q.bandBottom + 0.55 * q.bandH - barrelBottom};
        // Shading from left to right makes the barrel look round; the other parts are shaded from
        // top to bottom.
        fillWithGradient(c, barrel,
                         evenly({{0.36, 0.37, 0.39, 1}, {0.62, 0.63, 0.66, 1}, {0.33, 0.34, 0.36, 1},
                                 {0.20, 0.20, 0.22, 1}}),
                         true);
        // The floor of one pixel also guarantees that the rib loop below advances in a tiny frame.
        const double s = std::max(0.005 * H, 1.0);
        c.setFillColor({0.10, 0.10, 0.11, 1});
        for (double y = barrelBottom + s; y < q.bandBottom - s; y += s) c.fillRect({barrel.minX(), y, barrel.width, 0.45 * s});
        const Rect tip{x - 0.012 * W, q.bandBottom - 0.1 * q.bandH, 0.024 * W, 0.65 * q.bandH};
        fillWithGradient(c, tip, evenly({{0.75, 0.76, 0.78, 1}, {0.40, 0.41, 0.43, 1}}));
        c.setFillColor({0.85, 0.86, 0.88, 1});
        c.fillRect({barrel.minX(), barrel.maxY() - t, barrel.width, t});
    });
}

Image printerFrontImage(const Printer& q)
{
    return drawnClearImage(q.E, [&](draw::BitmapContext& c) {
        const Rect& E = q.E;
        const double W = E.width, H = E.height;
        fillWithGradient(c, {E.minX(), E.minY(), W, q.trimY - E.minY()},
                         evenly({{0.88, 0.85, 0.77, 1}, {0.82, 0.79, 0.71, 1}, {0.74, 0.71, 0.63, 1}}));
        const double t3 = std::max(0.003 * H, 1.0);
        c.setFillColor({0.95, 0.93, 0.87, 1});
        c.fillRect({E.minX(), q.trimY - t3, W, t3});
        c.setFillColor({0.6, 0.57, 0.5, 1});
        c.fillRect({E.minX(), q.trimY - 0.016 * H, W, std::max(0.002 * H, 1.0)});
        c.setFillColor({0.7, 0.67, 0.6, 1});
        for (double bx : {E.maxX() - 0.2 * W, E.maxX() - 0.14 * W}) {
            draw::Path button;
            button.addRoundedRect({bx, q.trimY - 0.05 * H, 0.045 * W, 0.022 * H}, 0.004 * H, 0.004 * H);
            c.fillPath(button);
        }
        // The lamp's centre, 0.039 of the height below the trim, is level with the middle of the
        // buttons: 0.05 less half of 0.022.
        const double r = 0.005 * H;
        c.setFillColor({0.35, 0.95, 0.4, 1});
        c.fillEllipse({E.maxX() - 0.06 * W - r, q.trimY - 0.039 * H - r, 2 * r, 2 * r});
    });
}

// The picture over `frame` mapped onto `target`.
Image mappedOnto(const Image& picture, const Rect& frame, const Rect& target)
{
    // Scaling works about the origin, so the frame's corner is moved there first and to the
    // target's corner afterwards. The frame must have a width and height above zero.
    return picture.transformed(AffineTransform::translation(-frame.minX(), -frame.minY())
                                   .then(AffineTransform::scale(target.width / frame.width, target.height / frame.height))
                                   .then(AffineTransform::translation(target.minX(), target.minY())));
}

} // namespace

} // namespace DotMatrixPrint

namespace TransitionRenderer {

Image applyDotMatrix(const Image& from, const Image& to, const DotMatrixRecord& r)
{
    using namespace DotMatrixPrint;
    const image::Extent& e = from.extent();
    // An empty or endless picture gives no usable frame to lay the sheets out in, so it is
    // returned as it came.
    if (e.isEmpty() || e.isInfinite())
        return from;
    const Rect frame = e.rect();
    auto out = dotMatrixKernel.apply(
        frame,
        {from.clampedToExtent(), to.clampedToExtent(), vec(frame), Vec4{f(r.scale), f(r.top), f(r.gap), f(r.feed)},
         Vec4{f(r.band), f(r.head), f(r.direction), f(std::max(r.pitch, 1.0))}, Vec4{f(r.seed), 0, 0, 0}},
        [frame](int, const Rect&) { return frame; });
    return out.value_or(from);
}

Image renderDotMatrixPrint(const Image& from, const Image& to, std::int64_t frames, double p, const Rect& E)
{
    using namespace DotMatrixPrint;
    const double W = E.width, H = E.height;
    // Twelve passes fill progress 0.16 to 0.84. At p = 0.585 lines is 7.5: pass 7, half done. That
    // pass is odd, so the head runs backwards and headFrac is 1 - 0.5 / 0.8 = 0.375.
    const double lines = std::clamp((p - 0.16) / 0.68, 0.0, 1.0) * 12;
    const double band = std::min(std::floor(lines), 12.0);
    const double frac = lines - band;
    const bool even = std::fmod(band, 2.0) == 0;
    const double direction = even ? 1 : -1;
    double headFrac = std::min(frac / 0.8, 1.0);
    if (!even)
        headFrac = 1 - headFrac;
    const double pageH = 0.66 * H, bandH = pageH / 12, pitch = bandH / 8;
    // The head uses the first 0.8 of a pass and the paper moves up one band in the remaining 0.2.
    // After pass twelve the feed equals pageH, one whole sheet.
    const double feed = (band + smooth((frac - 0.8) / 0.2)) * bandH;
    const double head = headFrac * 0.66 * W;
    Printer q;
    q.E = E;
    // Measured from the bottom, headLine is at 0.26 of the height, bandBottom at 0.205, trimY at
    // 0.115 and barY at 0.359. The record's top, 0.74 * H, is the same headLine measured from the
    // top, so the two must change together.
    q.headLine = E.maxY() - 0.74 * H;
    q.bandH = bandH;
    q.bandBottom = q.headLine - bandH;
    q.trimY = q.bandBottom - 0.09 * H;
    q.barY = q.headLine + 1.8 * bandH;
    q.headX = E.minX() + 0.17 * W + head;

    DotMatrixRecord record{0.66, 0.74 * H, 0.06 * H, feed, band, head, direction, pitch, 3.0};
    Image scene = applyDotMatrix(from, to, record);
    const Image throat = drawnClearImage(E, [&](draw::BitmapContext& c) {
        const Rect shade{E.minX(), q.bandBottom, W, 0.05 * H};
        c.saveState();
        c.clipToRect(shade);
        c.drawLinearGradient(evenly({{0, 0, 0, 0}, {0, 0, 0, 0.3}}), {shade.midX(), shade.maxY()},
                             {shade.midX(), shade.minY()});
        c.restoreState();
        c.setFillColor({0, 0, 0, 0.35});
        c.fillRect({E.minX(), q.barY - 0.012 * H, W, 0.014 * H});
    });
    // Clamping first keeps the shadow at full strength at the frame's sides when it is softened.
    scene = transitions::softened(throat.clampedToExtent(), 0.004 * H).cropped(E).compositedOver(scene);
    scene = drawnClearImage(E, [&](draw::BitmapContext& c) { drawPaperBail(c, {E.minX(), q.barY, W, 0.013 * H}, E); })
                .compositedOver(scene);
    // The body covers the paper below the current band. It comes before the head, which has to
    // stand in front of it.
    scene = drawnClearImage(E, [&](draw::BitmapContext& c) {
                fillWithGradient(c, {E.minX(), E.minY(), W, q.bandBottom - E.minY()},
                                 evenly({{0.2, 0.19, 0.18, 1}, {0.1, 0.095, 0.09, 1}}));
                fillWithGradient(c, {E.minX(), q.trimY + 0.004 * H, W, 0.006 * H}, chrome);
            }).compositedOver(scene);
    if (p >= 0.1 && p <= 0.9) {
        Image headPicture = printHeadImage(q);
        // The head's speed in pixels per frame: passes per unit of progress, divided by the frame
        // steps and by the 0.8 of a pass it moves in, times its travel. At 60 steps and a width of
        // 1920 it is about 466, so the cap of 0.006 * W, 11.5 pixels, sets the blur. The head is
        // at rest while the paper feeds and gets none.
        const double v = (12 / 0.68) / double(std::max<std::int64_t>(frames, 0) + 1) / 0.8 * 0.66 * W;
        if (frac < 0.8 && v > 2 && !headPicture.isEmpty())
            headPicture = image::motionBlur(headPicture, std::min(v / 2, 0.006 * W), 0);
        scene = headPicture.compositedOver(scene);
    }
    scene = printerFrontImage(q).compositedOver(scene);

    // Both sheets keep the frame's proportions, so zooming to them does not stretch the picture.
    // The first one sits 0.06 of the height higher, the gap between sheets.
    const Rect pageRect0{E.minX() + 0.17 * W, q.headLine + 0.06 * H, 0.66 * W, 0.66 * H};
    const Rect pageRect1{E.minX() + 0.17 * W, q.headLine, 0.66 * W, 0.66 * H};
    Rect view = E;
    if (p < 0.16) {
        // The plain picture covers its printed version at first, so p = 0 shows it undotted and
        // filling the view. It fades out between 0.03 and 0.12, during the pull back.
        scene = withAlpha(mappedOnto(from, E, pageRect0), 1 - smooth((p - 0.03) / 0.09)).compositedOver(scene);
        view = lerpRect(pageRect0, E, smooth(p / 0.16));
    } else if (p > 0.84) {
        // The clean second picture fades in over its printout from 0.86 to 0.95, before the zoom
        // ends at 0.97.
        scene = withAlpha(mappedOnto(to, E, pageRect1), smooth((p - 0.86) / 0.09)).compositedOver(scene);
        view = lerpRect(E, pageRect1, smooth((p - 0.84) / 0.13));
    }
    // Maps view onto the frame, the reverse of placing a picture on a sheet. The view is never
    // narrower than 0.66 of the frame, so the scale stays between 1 and about 1.52.
    return scene.cropped(E)
        .transformed(AffineTransform::translation(-view.minX(), -view.minY())
                         .then(AffineTransform::scale(W / view.width, H / view.height))
                         .then(AffineTransform::translation(E.minX(), E.minY())))
        .cropped(E);
}

} // namespace TransitionRenderer

namespace transitions {

Drawn drawDotMatrixPrint(const TransitionCall& call)
{
    return TransitionRenderer::renderDotMatrixPrint(call.from, call.to, call.frames, call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss

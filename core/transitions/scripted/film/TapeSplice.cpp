/*
 * Renders one frame of a taped film splice. Progress is cut into coarse steps, and the step's
 * distance from the middle one decides everything: far steps return the plain shot, the five
 * middle ones get tape. For those, renderTapeSplice picks or builds the base picture, yellows it
 * inside the tape's band, lays the marks from drawSpliceTape over it and adds grain last. One seed
 * per step feeds both marks and grain, so they hold still while a step lasts and jump with the
 * next.
 */
#include "core/transitions/scripted/film/TapeSplice.h"

#include "core/effects/EffectRenderer.h"
#include "core/model/Effect.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/DrawnPictures.h"
#include "core/render/kit/FilmDirt.h"
#include "core/render/kit/SeededRandoms.h"
#include "core/transitions/scripted/PropCache.h"
#include "core/transitions/scripted/film/FilmGrain.h"
#include "core/transitions/scripted/film/internal/FilmStock.h"
#include "core/transitions/scripted/internal/TvFilmLensHelpers.h"
#include "platform/draw/BitmapContext.h"
#include "platform/draw/Font.h"
#include "platform/draw/TextLayout.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ravelmoss {

using image::Image;

// This file's own helpers, apart from those of the files compiled beside it.
namespace TapeSplice {

using filmstock::moved;
const auto flat = scripted::flatColour;

} // namespace TapeSplice

namespace TransitionRenderer {

void drawSpliceTape(draw::BitmapContext& context, std::uint64_t seed, double lo, double hi, const Rect& extent,
                    double m, double width, const Rect& band, double height)
{
    using draw::Color;
    // Draws are addressed by index, so a mark keeps its place however many others are drawn before
    // it.
    auto draw = [&](std::uint64_t k) { return seededRandoms(seed, k); };
    // The tape's edges, where they lie inside the frame.
    context.setLineWidth(std::max(0.002 * m, 1.0));
    // An edge needs more than a pixel of frame beyond it, so a band covering the whole frame draws
    // no edge. Edges come before the clip below because their lines straddle the band's border and
    // would lose a half to it.
    for (double y : {lo, hi}) {
        if (!(y > extent.minY() + 1 && y < extent.maxY() - 1))
            continue;
        // A dark line just below the edge and a light one just above make the tape look raised.
        // Both use draws 1 to 16 for their wobble, so they stay parallel.
        for (const auto& [offset, colour] : {std::pair{-0.002 * m, Color::grey(0, 0.5)}, std::pair{0.0015 * m, Color::grey(1, 0.6)}}) {
            draw::Path edge;
            edge.moveTo({extent.minX(), y + offset});
            for (int j = 1; j <= 16; ++j)
                edge.lineTo({extent.minX() + width * j / 16, y + offset + 0.002 * m * (draw(std::uint64_t(j)) - 0.5)});
            context.setStrokeColor(colour);
            context.strokePath(edge);
        }
    }
    context.saveState();
    context.clipToRect(band);
    // Dust, a hair and an air bubble trapped under the tape.
    context.setFillColor(Color::grey(0.05, 0.85));
    // Each speck takes its x, y and size from separate ranges of draws, 10 to 18, 30 to 38 and 50
    // to 58. Places are drawn over the whole frame, so on a partial band some specks fall outside
    // it and the clip drops them.
    for (std::uint64_t i = 0; i < 9; ++i)
        context.fillPath(blobPath(seed + i,
                                  {extent.minX() + width * draw(10 + i), extent.minY() + height * draw(30 + i)},
                                  m * (0.003 + 0.007 * draw(50 + i))));
    context.setStrokeColor(Color::grey(0.05, 0.8));
    strokeHair(hairPoints(seed + 5, 0, true,
                          {extent.minX() + width * (0.2 + 0.6 * draw(70)), extent.minY() + height * (0.2 + 0.6 * draw(71))},
                          0.18 * m),
               context, std::max(0.0018 * m, 1.0));
    const Point c{extent.minX() + width * (0.15 + 0.7 * draw(80)), extent.minY() + height * (0.15 + 0.7 * draw(81))};
    const double r = m * (0.012 + 0.01 * draw(82));
    context.setStrokeColor(Color::grey(0.1, 0.55));
    context.setLineWidth(std::max(0.0025 * m, 1.0));
    context.strokeEllipse({c.x - r, c.y - 0.8 * r, 2 * r, 1.6 * r});
    // The bubble's glint sits up and left of its centre, since y grows upwards here.
    context.setFillColor(Color::grey(1, 0.5));
    context.fillEllipse({c.x - 0.45 * r, c.y + 0.2 * r, 0.35 * r, 0.25 * r});
    context.restoreState();
}

Image renderTapeSplice(const Image& from, const Image& to, std::int64_t frames, double p, const Rect& extent)
{
    using namespace TapeSplice;
    const double w = extent.width, h = extent.height, m = std::min(w, h);
    // At least 7 steps puts the splice at step 3 with three steps on either side, so the first and
    // the last step show an untouched shot.
    const std::int64_t steps = std::max<std::int64_t>(7, std::int64_t(std::round(0.6 * double(frames))));
    // Without the cap, p = 1 would give a step past the end. With 20 frames there are 12 steps and
    // the splice is step 6: p = 0.5 gives step 6, and p = 1 gives 12, capped to 11.
    const std::int64_t k = std::min<std::int64_t>(steps - 1, std::int64_t(std::trunc(p * double(steps))));
    const std::int64_t splice = steps / 2;
    const std::int64_t away = k - splice;
    Image base = k < splice ? from : to;
    if (std::abs(away) >= 3)
        return base.cropped(extent);
    const std::uint64_t seed = std::uint64_t(31 * k + 7919);

    if (away == 0) {
        // The gate shows the frame line between the two shots, brightened,
        // with the end of the splicing tape over it.
        const Image grey = flat(0.015, 0.015, 0.015, extent);
        // The outgoing shot drops until only its top 27.5% is left at the bottom of the frame, and
        // the incoming one rises by 33%. The grey between 0.275 and 0.33 of the height is the
        // frame line.
        const Image lower = moved(ravelmoss::exposureAdjust(from, 0.9), 0, -0.725 * h);
        const Image upper = moved(ravelmoss::exposureAdjust(to, 0.9), 0, 0.33 * h);
        base = upper.compositedOver(lower.compositedOver(grey)).cropped(extent);
        // The tape's end is centred on the frame line, 0.33 - 0.0275 = 0.3025 of the height. It
        // starts 0.1 of the width outside the frame and is 0.13 wide, so only 0.03 shows.
        const Rect tape{extent.minX() - 0.1 * w, extent.minY() + 0.33 * h - 0.0275 * h - 0.135 * h, 0.13 * w, 0.27 * h};
        const Rect area = tape.insetBy(-0.01 * m, -0.01 * m).intersection(extent);
        if (!area.isEmpty()) {
            const Image end = drawnClearImage(area, [&](draw::BitmapContext& context) {
                draw::Path outline;
                outline.addRoundedRect(tape, 0.15 * 0.27 * h, 0.15 * 0.27 * h);
                context.saveState();
                // The cream fill is confined to the frame line; the outlines, stroked after the
                // restore, run on over both shots.
                context.clipToRect({extent.minX(), extent.minY() + 0.275 * h, w, 0.055 * h});
                context.setFillColor({1, 0.95, 0.84, 1});
                context.fillPath(outline);
                context.restoreState();
                context.setStrokeColor(draw::Color::grey(0, 0.5));
                context.setLineWidth(std::max(0.003 * m, 1.0));
                context.strokePath(outline);
                draw::Path inner;
                inner.addRoundedRect(tape.insetBy(0.003 * m, 0.003 * m), 0.13 * 0.27 * h, 0.13 * 0.27 * h);
                context.setStrokeColor(draw::Color::grey(1, 0.6));
                context.setLineWidth(std::max(0.0015 * m, 1.0));
                context.strokePath(inner);
            });
            base = end.compositedOver(base).cropped(extent);
        }
    }

    // The tape covers the bottom 58% two steps before the splice and the top 60% two steps after
    // it. On the three steps between, it covers the whole frame.
    double lo = extent.minY(), hi = extent.maxY();
    if (away == -2)
        hi = extent.minY() + 0.58 * h;
    else if (away == 2)
        lo = extent.minY() + 0.4 * h;
    // Scaling down and adding a bias flattens contrast as well as tinting: white becomes 0.95,
    // 0.925, 0.815 and black lifts to 0.05, 0.045, 0.035.
    image::ColorMatrixVectors yellowed;
    yellowed.r = {0.9, 0, 0, 0};
    yellowed.g = {0, 0.88, 0, 0};
    yellowed.b = {0, 0, 0.78, 0};
    yellowed.bias = {0.05, 0.045, 0.035, 0};
    // Clamping before the blur repeats the edge pixels outwards, so the frame's border does not
    // fade; the crop makes the endless picture finite again.
    const Image copy =
        image::colorMatrix(image::gaussianBlur(base.clampedToExtent(), 0.0015 * m).cropped(extent), yellowed);
    const Rect band{extent.minX(), lo, w, hi - lo};
    const Image mask = flat(1, 1, 1, band).compositedOver(flat(0, 0, 0, extent)).cropped(extent);
    Image spliced = ravelmoss::blendWithMask(copy, base, mask);
    const Image marks = drawnClearImage(extent, [&](draw::BitmapContext& context) {
        drawSpliceTape(context, seed, lo, hi, extent, m, w, band, h);
    });
    spliced = marks.compositedOver(spliced).cropped(extent);
    return applyFilmGrain(spliced, 0.05, m, std::int64_t(seed)).cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

std::optional<Image> drawTapeSplice(const TransitionCall& call)
{
    return TransitionRenderer::renderTapeSplice(call.from, call.to, call.frames, call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss

/*
 * Breaks up the outgoing picture, holds a drawn test card, covers the next change with full snow
 * and lets the incoming picture roll into place. renderTestCard picks the stage: the first ends on
 * a whole frame number, the later ones at progress 0.6 and 0.72. The card comes from
 * cachedTestCard, which calls drawTestCard only to fill its cache, so the drawing cost is not paid
 * per frame. All stages share one settings record whose first values are a baseline that later
 * stages override.
 */
#include "core/transitions/scripted/tv/TestCard.h"

#include "core/transitions/scripted/tv/internal/TvScreens.h"
#include "core/transitions/scripted/internal/TvFilmLensHelpers.h"

#include "core/effects/AnalogueVideoKernels.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/KeyedCache.h"
#include "core/render/kit/DrawnPictures.h"
#include "core/render/kit/PixelFont.h"
#include "core/render/kit/SeededRandoms.h"
#include "platform/draw/BitmapContext.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ravelmoss {

using image::Image;

// This file's own helpers, apart from those of the files compiled beside it.
namespace TestCard {

using tvscreens::opaqueBlack;
using tvscreens::plainSignal;
using scripted::smoothstep;

} // namespace TestCard

namespace TransitionRenderer {

// Paints back to front: grid, dark disc, contents clipped to the disc, then its outline. The bands
// are each 0.45 r high and start at -r, -0.55 r, 0.1 r and 0.55 r from the centre, so they meet
// without overlapping and leave a strip of 0.2 r for the cross. Changing one height or offset
// means moving its neighbours.
void drawTestCard(draw::BitmapContext& context, const Rect& rect, double side, Point centre)
{
    using draw::Color;
    const double cx = centre.x, cy = centre.y, r = 0.44 * side;
    context.setFillColor(Color::grey(0.42));
    context.fillRect(rect);

    const double cell = rect.height / 12;
    // A zero cell would keep the loops below from advancing.
    if (cell > 0) {
        draw::Path grid;
        // Starting at the remainder puts a line exactly through the centre: with cx = 960 and a
        // cell of 90 the first is at 60, and the tenth step after it lands on 960.
        for (double x = std::fmod(cx, cell); x < rect.maxX(); x += cell) {
            grid.moveTo({x, rect.minY()});
            grid.lineTo({x, rect.maxY()});
        }
        for (double y = std::fmod(cy, cell); y < rect.maxY(); y += cell) {
            grid.moveTo({rect.minX(), y});
            grid.lineTo({rect.maxX(), y});
        }
        context.setStrokeColor(Color::grey(0.92));
        context.setLineWidth(std::max(0.004 * side, 1.0));
        context.strokePath(grid);
    }

    const Rect square{cx - r, cy - r, 2 * r, 2 * r};
    draw::Path circle;
    circle.addEllipse(square);
    // The clip confines the square bands to the disc and must be lifted before the outline is
    // stroked, or the outer half of that line would be cut off.
    context.saveState();
    context.clip(circle);
    context.setFillColor(Color::grey(0.05));
    context.fillRect(square);
    // Equal shares of a band, each one point wider so no seam shows.
    auto band = [&](double y, int count, auto colourOf) {
        const double share = square.width / count;
        for (int i = 0; i < count; ++i) {
            context.setFillColor(colourOf(i));
            context.fillRect({square.minX() + i * share, y, share + 1, 0.45 * r});
        }
    };
    band(cy + 0.55 * r, 6, [](int i) { return Color::grey(0.2 * i); });
    static constexpr double bars[8][3] = {{0.75, 0.75, 0.75}, {0.75, 0.75, 0}, {0, 0.75, 0.75}, {0, 0.75, 0},
                                          {0.75, 0, 0.75},    {0.75, 0, 0},    {0, 0, 0.75},    {0, 0, 0}};
    // The count must match the rows of bars, since the index is not checked.
    band(cy + 0.1 * r, 8, [](int i) { return Color{bars[i][0], bars[i][1], bars[i][2], 1}; });
    context.setFillColor(Color::grey(0.95));
    context.fillRect({square.minX(), cy - 0.003 * side, square.width, 0.006 * side});
    context.fillRect({cx - 0.003 * side, cy - 0.1 * r, 0.006 * side, 0.2 * r});
    // Five gratings, finer to the right.
    const double group = square.width / 5;
    context.setFillColor(Color::grey(0.92));
    for (int g = 0; g < 5; ++g) {
        // For a side of 1080 the periods run from 21.6 down to 4.32, with half of each period
        // painted.
        const double period = 0.02 * side / (g + 1);
        const double left = square.minX() + g * group;
        // Written as a negation so that NaN also leaves the loop; a zero period would never
        // advance x.
        if (!(period > 0))
            break;
        for (double x = left; x < left + group; x += period)
            context.fillRect({x, cy - 0.55 * r, period / 2, 0.45 * r});
    }
    context.setFillColor(Color::grey(0.02));
    context.fillRect({square.minX(), cy - r, r + 1, 0.45 * r});
    context.setFillColor(Color::grey(0.95));
    // Drawn after the dark half, whose extra point of width it covers, so the edge falls exactly
    // at cx.
    context.fillRect({cx, cy - r, r + 1, 0.45 * r});
    context.restoreState();
    context.setStrokeColor(Color::grey(0.95));
    context.setLineWidth(std::max(0.006 * side, 1.0));
    context.strokePath(circle);
}

Image cachedTestCard(const Rect& extent)
{
    using namespace TestCard;
    static KeyedCache<Rect, Image> cards(4);
    // Side and centre are derived from the extent, which is why the extent suffices as the key.
    // Anything else that came to influence the drawing would have to join it.
    auto card = cards.value(extent, [&] {
        const double side = std::min(extent.width, extent.height);
        const Point centre{extent.midX(), extent.midY()};
        return std::make_shared<Image>(
            drawnImage(extent, [&](draw::BitmapContext& context) { drawTestCard(context, extent, side, centre); }));
    });
    return card ? *card : opaqueBlack(extent);
}

Image renderTestCard(const Image& from, const Image& to, std::int64_t frame, std::int64_t frames, double p,
                     const Rect& extent)
{
    using namespace TestCard;
    const double w = extent.width, h = extent.height;
    const std::int64_t kick = std::int64_t(std::trunc(0.12 * double(frames)));
    AnalogSignalSettings s = plainSignal(double(1 + 13 * frame));
    s.smear = 0.005 * w;
    s.delay = 0.0015 * w;
    s.sharpen = 0.3;
    if (frame < kick) {
        const double a = p / 0.12;
        s.jitter = 0.006 * w * a;
        s.band1Position = (0.3 + 0.4 * a) * h;
        s.band1Width = 0.06 * h * a;
        s.band1Shift = 0.04 * w * a;
        s.band1Snow = 0.6 * a;
        s.snow = 0.02 + 0.25 * a;
        return applyAnalogSignal(from, s);
    }
    if (p < 0.6) {
        s.snow = 0.02;
        return applyAnalogSignal(cachedTestCard(extent), s);
    }
    if (p < 0.72) {
        // Full snow hides the jump from the card to the incoming picture.
        s.snow = 1.0;
        s.hum = 0.2;
        s.humPhase = 3 * p;
        return applyAnalogSignal(to, s);
    }
    const double b = (p - 0.72) / 0.28;
    const double fade = 1 - smoothstep(0.8, 1.0, b);
    const double rolling = 1 - smoothstep(0, 0.6, b);
    s.jitter = 0.008 * w * (1 - b) * (1 - b);
    // Falls from 1.28 h at b = 0 to 0.32 h at b = 0.3 and stops at b = 0.6, before the colour is
    // fully back at 0.8.
    s.roll = 1.2 * 1.07 * h * rolling * rolling;
    s.smear = 0.005 * w * fade;
    s.delay = 0.0015 * w * fade;
    s.chroma = smoothstep(0.5, 0.8, b);
    s.sharpen = 0.3 * fade;
    s.snow = 0.9 * (1 - smoothstep(0, 0.35, b)) * fade;
    return applyAnalogSignal(to, s);
}

} // namespace TransitionRenderer

namespace transitions {

std::optional<Image> drawTestCard(const TransitionCall& call)
{
    return TransitionRenderer::renderTestCard(call.from, call.to, call.frameIndex(), call.frames, call.progress,
                                              call.extent)
        .cropped(call.extent);
}

} // namespace transitions

} // namespace ravelmoss

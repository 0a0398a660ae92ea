/*
 * Plays a film leader between two pictures: the outgoing one, numbered cards with a turning sweep,
 * a single unswept 2, black, and then the incoming one. countdownLeaderFrame decides from whole
 * frame counts which of these is due, and drawCountdownLeader either returns a picture directly or
 * has renderCountdownLeader paint the card. Dust, flicker and weave take the frame number as their
 * input, so drawing the same frame again repeats them.
 */
#include "core/transitions/scripted/stage/CountdownLeader.h"

#include "core/transitions/scripted/PlayKit.h"
#include "core/transitions/scripted/stage/internal/StagePasses.h"

#include "core/effects/CameraAndCinemaLensKernels.h"
#include "core/render/CompositingPrimitives.h"
#include "platform/foundation/BoundedCache.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/DrawnPictures.h"
#include "core/render/kit/SeededRandoms.h"
#include "core/transitions/internal/Softened.h"
#include "platform/draw/BitmapContext.h"
#include "platform/draw/BitmapImage.h"
#include "platform/draw/TextLayout.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <numbers>
#include <string>

namespace ravelmoss {

using image::Image;

// This file's own helpers, apart from those of the files compiled beside it.
namespace CountdownLeader {

namespace {

Image colourOver(const Rect& rect, double r, double g, double b)
{
    return Image::constant(image::colorFromSRGB(r, g, b)).cropped(rect);
}

// The crosshair and the number in white on black.
Image leaderFigureMask(int number, const Rect& extent, double m)
{
    const Point C{extent.midX(), extent.midY()};
    return drawnMask(extent, [&](draw::BitmapContext& c) {
        c.setLineWidth(std::max(0.004 * m, 1.0));
        draw::Path cross;
        cross.moveTo({extent.minX(), C.y});
        cross.lineTo({extent.maxX(), C.y});
        cross.moveTo({C.x, extent.minY()});
        cross.lineTo({C.x, extent.maxY()});
        c.strokePath(cross);
        // Without this font the mask keeps the crosshair and simply lacks the number.
        auto font = draw::Font::withPostScriptName("HelveticaNeue-Medium", 0.46 * m);
        if (!font)
            return;
        const draw::TextLine line = draw::TextLine::make(draw::AttributedText(std::to_string(number), {*font}));
        const Rect bounds = line.imageBounds();
        // Centres by the bounds of the drawn digit, not by its advance width, so the figure sits
        // on the crosshair.
        c.drawTextLine(line, {C.x - bounds.midX(), C.y - bounds.midY()});
    });
}

// Five specks, with the frame number in the seed, so they jump to new places from frame to frame.
// Sizes run from 0.003 to 0.009 of m, about 3 to 10 pixels at 1080.
Image leaderDustMask(std::int64_t frame, const Rect& extent, double m)
{
    return drawnMask(extent, [&](draw::BitmapContext& c) {
        const auto n = std::uint64_t(frame);
        for (std::uint64_t i = 0; i < 5; ++i) {
            const double size = m * (0.003 + 0.006 * seededRandoms(n + 50, i));
            const double x = extent.minX() + extent.width * seededRandoms(n + 51, i);
            const double y = extent.minY() + extent.height * seededRandoms(n + 52, i);
            c.fillEllipse({x, y, size, size});
        }
    });
}

} // namespace

} // namespace CountdownLeader

namespace TransitionRenderer {

// With 48 frames, lead is 2, end is 41 and each number lasts 12 frames: 5, 4 and 3 fill frames 2
// to 37, the lone 2 is frame 38, black covers 39 and 40, and the incoming picture starts at 41.
LeaderFrame countdownLeaderFrame(std::int64_t frame, std::int64_t frames)
{
    using namespace CountdownLeader;
    const std::int64_t lead = std::max<std::int64_t>(std::int64_t(0.06 * double(frames)), 1);
    // At least three frames between lead and end leave room for one card, the lone 2 and one black
    // frame.
    const std::int64_t end = std::max<std::int64_t>(lead + 3, std::int64_t(0.86 * double(frames)));
    LeaderFrame shown;
    if (frame < lead)
        return shown;
    if (frame >= end) {
        shown.show = LeaderFrame::Show::to;
        return shown;
    }
    const std::int64_t span = end - lead;
    // The 2 taken off the span reserves the lone 2 and a black frame. Short transitions get fewer
    // numbers, but the count still ends on 3.
    const std::int64_t count = std::clamp<std::int64_t>((span - 2) / 3, 1, 3);
    const std::int64_t per = std::max<std::int64_t>((span - 2) / count, 1);
    const std::int64_t local = frame - lead;
    if (local < count * per) {
        shown.show = LeaderFrame::Show::card;
        shown.number = int(count + 2 - local / per);
        // Sampling at mid-frame keeps the sweep off both ends: with 12 frames it goes from 0.042
        // to 0.958.
        shown.sweep = (double(local % per) + 0.5) / double(per);
    } else if (local == count * per) {
        // The sweep stays unset here, so the card is drawn without its darker sector.
        shown.show = LeaderFrame::Show::card;
        shown.number = 2;
    } else {
        shown.show = LeaderFrame::Show::black;
    }
    return shown;
}

Image renderCountdownLeader(int number, std::optional<double> sweep, std::int64_t frame, const Rect& extent)
{
    using namespace CountdownLeader;
    const double W = extent.width, H = extent.height, m = std::min(W, H);
    const Point C{extent.midX(), extent.midY()};
    // Half the diagonal plus two pixels, so the sweep reaches past the corners.
    const double r = std::hypot(W, H) / 2 + 2;
    Image base = colourOver(extent, 0.6, 0.58, 0.54);
    if (sweep)
        base = ravelmoss::blendWithMask(colourOver(extent, 0.38, 0.37, 0.35), base,
                                        clockSweepMask(extent, C, r, *sweep));
    // Layers go on from back to front: rings over the sweep, then crosshair and number, then dust
    // over all of them.
    base = ravelmoss::blendWithMask(colourOver(extent, 0.93, 0.92, 0.88), base, leaderRingsMask(extent, m, C));
    // The crosshair runs to the borders, so the mask is clamped before softening to keep its ends
    // from fading.
    const Image figure = transitions::softened(leaderFigureMask(number, extent, m).clampedToExtent(), m / 900)
                             .cropped(extent);
    base = ravelmoss::blendWithMask(colourOver(extent, 0.06, 0.06, 0.06), base, figure);
    base = ravelmoss::blendWithMask(Image::constant({0, 0, 0, 1}).cropped(extent), base,
                                    scaleRGB(leaderDustMask(frame, extent, m), 0.7));
    // Shifts the exposure by at most 0.06 either way, a new amount for each frame.
    base = ravelmoss::exposureAdjust(base, 0.12 * (seededRandoms(std::uint64_t(frame), 53) - 0.5));
    base = image::vignetteEffect(base, {C.x, C.y, 0, 0}, 0.85 * r, 0.7, 0.5).cropped(extent);
    // The weave comes last so that all layers, the vignette included, move together as one strip
    // of film.
    return filmGateWeave(base, frame).cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

Drawn drawCountdownLeader(const TransitionCall& call)
{
    using namespace CountdownLeader;
    using Show = TransitionRenderer::LeaderFrame::Show;
    const auto shown = TransitionRenderer::countdownLeaderFrame(call.frameIndex(), call.frames);
    switch (shown.show) {
    case Show::from: return call.from;
    case Show::to: return call.to;
    case Show::black: return Image::constant({0, 0, 0, 1}).cropped(call.extent);
    case Show::card: break;
    }
    return TransitionRenderer::renderCountdownLeader(shown.number, shown.sweep, call.frameIndex(), call.extent);
}

} // namespace transitions

} // namespace ravelmoss

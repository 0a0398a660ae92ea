/*
 * Plays a reel change in two parts, split at a cut 60 % of the way through the frames. Before the
 * cut the outgoing picture weaves in the gate and carries the cue dot in two short windows; from
 * the cut on the incoming picture weaves, starts dim, tinted and scratched, and settles. Frame
 * numbers choose the part, the dot and the scratches while progress drives only the tint, so both
 * arguments must describe the same moment.
 */
#include "core/transitions/scripted/film/CueMarks.h"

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
namespace CueMarks {

using filmstock::moved;
using scripted::smooth01;
const auto flat = scripted::flatColour;

} // namespace CueMarks

namespace TransitionRenderer {

Image renderCueMarks(const Image& from, const Image& to, std::int64_t frame, std::int64_t frames, double p,
                     const Rect& extent)
{
    using namespace CueMarks;
    const double w = extent.width, h = extent.height, m = std::min(w, h);
    // For 24 frames the cut is trunc(14.4) = 14: frames 0 to 13 show the outgoing picture, and
    // frame 14 is the first incoming one, with k = 0.
    const std::int64_t cut = std::int64_t(std::trunc(0.6 * double(frames)));
    const std::int64_t k = frame - cut;
    const Image black = Image::constant({0, 0, 0, 1}).cropped(extent);
    if (frame < cut) {
        Image base = filmGateWeave(from, frame);
        // The count given to both windows grows with the transition: 1 up to 15 frames, 24 / 8 = 3
        // for 24, and 4 from 32 on.
        const std::int64_t count = frames <= 7 ? 1 : frames < 32 ? frames / 8 : 4;
        if (!inFrameWindow(count, frame, frames, 0.15) && !inFrameWindow(count, frame, frames, 0.5))
            return base.cropped(extent);
        // The projectionist's cue dot, cream with a dark rim, top right.
        const Point c{extent.maxX() - 0.13 * m, extent.maxY() - 0.13 * m};
        const double r = 0.036 * m, sigma = 0.06 * r;
        // The masks are drawn only around the dot (its rim reaches 1.34 r);
        // beyond them nothing is blended.
        const Rect around = Rect{c.x - 2 * r, c.y - 2 * r, 4 * r, 4 * r}.integral().intersection(extent);
        auto soft = [&](const Image& mask) { return image::gaussianBlur(mask.clampedToExtent(), sigma).cropped(around); };
        // The rim goes down first, black at 70 %, and the cream dot covers its middle; the dot's
        // scale of 1.0 against 1.22 leaves a dark ring.
        const Image rim = scaleRGB(soft(cueDotMask(around, std::uint64_t(frame), r, 1.22, c)), 0.7);
        base = ravelmoss::blendWithMask(black, base, rim);
        const Image dot = soft(cueDotMask(around, std::uint64_t(frame), r, 1.0, c));
        return ravelmoss::blendWithMask(flat(0.97, 0.96, 0.92, extent), base, dot).cropped(extent);
    }
    // The new reel: darker and warmer at first, settling to neutral.
    const double f = 1 - smooth01((p - 0.6) / 0.4);
    image::ColorMatrixVectors warm;
    warm.r = {1 + 0.07 * f, 0, 0, 0};
    warm.b = {0, 0, 1 - 0.1 * f, 0};
    Image img = image::colorMatrix(ravelmoss::exposureAdjust(filmGateWeave(to, frame), -0.25 * f), warm);
    // The first frame lands 7 % of the height low, so black must fill the strip bared at its top
    // before the exposure is raised.
    if (k == 0)
        img = ravelmoss::exposureAdjust(moved(img, 0, -0.07 * h).compositedOver(black).cropped(extent), 1.6);
    else if (k == 1)
        img = ravelmoss::exposureAdjust(img, 0.7);
    if (k <= 3) {
        const Image mask = scratchLinesMask(extent, k, std::uint64_t(frame), extent, w, m);
        img = ravelmoss::blendWithMask(flat(1, 1, 1, extent), img, scaleRGB(mask, 0.75));
    }
    return img.cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

std::optional<Image> drawCueMarks(const TransitionCall& call)
{
    return TransitionRenderer::renderCueMarks(call.from, call.to, call.frameIndex(), call.frames, call.progress,
                                              call.extent);
}

} // namespace transitions

} // namespace ravelmoss

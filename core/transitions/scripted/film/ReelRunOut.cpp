/*
 * Steps through five stages chosen by frame number: the outgoing picture, dark scratched leader,
 * one frame of the leader's tail leaving, the empty lit gate with dirt, and the incoming picture.
 * renderReelRunOut works out the stage limits a, b and c first, and its small lambdas build the
 * weave, the light and the leader from the current frame alone. Progress matters only in the last
 * stage, where it calms the new reel down.
 */
#include "core/transitions/scripted/film/ReelRunOut.h"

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
#include "core/transitions/scripted/wipe/ShapeWipe.h"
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

Image reelTailMask(const Rect& rect, const Rect& area, double height)
{
    return drawnMask(rect, [=](draw::BitmapContext& context) {
        draw::Path tail;
        // Heights are measured upward from the area's bottom: for 1080 the edge runs from 561.6 on
        // the left to 626.4 on the right, and the polygon closes along the top.
        tail.moveTo({area.minX(), area.minY() + 0.52 * height});
        tail.lineTo({area.maxX(), area.minY() + 0.58 * height});
        tail.lineTo({area.maxX(), area.maxY()});
        tail.lineTo({area.minX(), area.maxY()});
        tail.close();
        context.fillPath(tail);
    });
}

// This file's own helpers, apart from those of the files compiled beside it.
namespace ReelRunOut {

using filmstock::u;
using filmstock::moved;
using scripted::smoothstep;
const auto flat = scripted::flatColour;

} // namespace ReelRunOut

namespace TransitionRenderer {

// Sets no colour, so it draws with whatever the context holds. The numbers added to the frame (50,
// 60 and so on) keep the properties drawn in one frame from sharing a random value.
void drawReelScratches(draw::BitmapContext& context, std::int64_t frame, const Rect& rect, double width,
                       double size, double height)
{
    using namespace ReelRunOut;
    // Three scratches that keep their place and only jitter.
    for (std::uint64_t i = 0; i < 3; ++i) {
        // Width and resting place use the fixed seeds 42 and 41, so a scratch is the same in every
        // frame; only the terms seeded with the frame move it. The floor of 1 keeps lines visible
        // in small pictures.
        context.setLineWidth(std::max(0.0018 * size * (0.6 + u(42, i)), 1.0));
        const double x = rect.minX() + width * (0.18 + 0.64 * u(41, i)) + 0.003 * size * (u(frame + 50, i) - 0.5);
        draw::Path line;
        line.moveTo({x, rect.minY()});
        line.lineTo({x + 0.004 * size * (u(frame + 60, i) - 0.5), rect.maxY()});
        context.strokePath(line);
    }
    // Dust that changes every frame.
    for (std::uint64_t j = 0; j < 9; ++j) {
        const double d = 0.005 * size * (0.4 + u(frame + 70, j));
        context.fillEllipse({rect.minX() + width * u(frame + 80, j), rect.minY() + height * u(frame + 90, j), d, d});
    }
}

Image renderReelRunOut(const Image& from, const Image& to, std::int64_t f, std::int64_t frames, double p,
                       const Rect& extent)
{
    using namespace ReelRunOut;
    const double w = extent.width, h = extent.height, size = std::min(w, h);
    // For 24 frames the limits are 3, 7 and 14: outgoing 0 to 2, leader 3 to 6, tail 7, empty gate
    // 8 to 13, incoming from 14. The minimums leave a short transition at least one outgoing
    // frame, two of leader, one of tail and two of empty gate.
    const std::int64_t a = std::max<std::int64_t>(std::int64_t(std::trunc(0.16 * double(frames))), 1);
    const std::int64_t b = std::max<std::int64_t>(a + 2, std::int64_t(std::trunc(0.32 * double(frames))));
    const std::int64_t c = std::max<std::int64_t>(b + 3, std::int64_t(std::trunc(0.62 * double(frames))));

    const Image dark = flat(0.025, 0.022, 0.02, extent);
    auto weave = [&](const Image& picture, double v) {
        // Clamping repeats the edge pixels outward, so the shift never bares a blank border.
        // Vertical play is three times the horizontal.
        return moved(picture.clampedToExtent(), (u(f, 1) - 0.5) * v * 0.002 * size, (u(f, 2) - 0.5) * v * 0.006 * size)
            .cropped(extent);
    };
    auto gateLight = [&] {
        const Image light = image::radialGradient({extent.midX(), extent.midY(), 0, 0}, float(0.15 * size),
                                                  float(0.6 * std::hypot(w, h)), image::colorFromSRGB(1.0, 0.99, 0.96),
                                                  image::colorFromSRGB(0.72, 0.69, 0.63))
                                .value_or(Image::constant({1, 1, 1, 1}))
                                .cropped(extent);
        // The light flickers only downward from its full brightness, with a new value each frame.
        return ravelmoss::exposureAdjust(light, -0.18 * u(f, 4));
    };
    auto leader = [&] {
        const Image marks = drawnMask(extent, [&](draw::BitmapContext& context) {
            drawReelScratches(context, f, extent, w, size, h);
        });
        const Image soft = scaleRGB(image::gaussianBlur(marks.clampedToExtent(), 0.6).cropped(extent), 0.8);
        return ravelmoss::blendWithMask(flat(0.9, 0.92, 0.95, extent), dark, soft);
    };

    // The weave grows from 1 towards 3, the strength the leader then keeps, so the film gets less
    // steady without a jump at the change.
    if (f < a)
        return applyFilmGrain(weave(from, 2.0 * double(f) / double(a) + 1), 0.08, size, f).cropped(extent);
    if (f < b)
        return applyFilmGrain(weave(leader(), 3), 0.06, size, f).cropped(extent);
    // The mask is white above the slanted edge, so the leader stays there and the light shows
    // below. A softness of 0.3 h means a blur of 0.12 h, about 130 pixels for 1080.
    if (f == b)
        return ravelmoss::blendWithMask(leader(), gateLight(), softenMask(reelTailMask(extent, extent, h), 0.3 * h))
            .cropped(extent);
    if (f < c) {
        const Image dirt = reelDirtMask(extent, std::uint64_t(f), size, extent, w, h);
        const Image soft = scaleRGB(image::gaussianBlur(dirt.clampedToExtent(), 0.8).cropped(extent), 0.9);
        // Here the dark colour is the one masked in, so dirt shows as silhouettes against the
        // light, the reverse of the leader's pale marks.
        return ravelmoss::blendWithMask(dark, gateLight(), soft).cropped(extent);
    }
    // The new reel settles.
    const double d = 1 - smoothstep(double(c) / double(std::max<std::int64_t>(frames, 1)), 1, p);
    Image incoming = applyFilmGrain(weave(to, 2 * d), 0.08 * d, size, f);
    // The first incoming frame sits 8 % of the height low, dark filling the bared top, and is
    // strongly overexposed; the next is in place and less bright.
    if (f == c)
        incoming = ravelmoss::exposureAdjust(moved(incoming, 0, -0.08 * h).compositedOver(dark).cropped(extent), 1.5);
    else if (f == c + 1)
        incoming = ravelmoss::exposureAdjust(incoming, 0.6);
    return incoming.cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

std::optional<Image> drawReelRunOut(const TransitionCall& call)
{
    return TransitionRenderer::renderReelRunOut(call.from, call.to, call.frameIndex(), call.frames, call.progress,
                                                call.extent);
}

} // namespace transitions

} // namespace ravelmoss

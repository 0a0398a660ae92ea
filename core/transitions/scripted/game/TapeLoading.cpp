/*
 * Shows the incoming picture loading onto a 4:3 screen that shrinks out of the full frame and at
 * the end grows back to it. The draw entry point unpacks the call, and everything else follows
 * from the progress and the frame number, with no state kept between frames. One rectangle, R,
 * moves between the full extent and the small screen, and both pictures are fitted to it. The
 * layers go down in order: striped border, outgoing picture, partly loaded picture, and last the
 * finished picture fading in.
 */
#include "core/transitions/scripted/game/TapeLoading.h"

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
namespace TapeLoading {

using scripted::f;
using scripted::smooth;
using scripted::lerpRect;
using image::Vec4;

namespace {

// The picture (lying over `frame`) filling `screen`, its aspect kept.
Image fittedTo(const Image& picture, const Rect& frame, const Rect& screen)
{
    // The larger ratio wins, so the picture covers the screen and the surplus is cropped. From
    // 1920×1080 to 1123.2×842.4 the ratios are 0.585 and 0.78; at 0.78 the picture is 1497.6 wide
    // and loses its sides.
    const double k = std::max(screen.width / frame.width, screen.height / frame.height);
    return picture
        .transformed(AffineTransform::translation(-frame.midX(), -frame.midY())
                         .then(AffineTransform::scale(k, k))
                         .then(AffineTransform::translation(screen.midX(), screen.midY())))
        .cropped(screen);
}

} // namespace

} // namespace TapeLoading

namespace TransitionRenderer {

Image renderTapeLoading(const Image& from, const Image& to, std::int64_t frame, double p, const Rect& E)
{
    using namespace TapeLoading;
    const double W = E.width, H = E.height;
    // The height is held by whichever side is tighter, at 4:3. For 1920×1080 that is min(1123.2,
    // 842.4) = 842.4, and the width follows as 1123.2.
    const double sh = std::min(W * 0.78 * 0.75, H * 0.78), sw = sh * 4 / 3;
    const Rect S{E.midX() - sw / 2, E.midY() - sh / 2, sw, sh};
    const double zo = std::clamp((p - 0.88) / (0.98 - 0.88), 0.0, 1.0);
    // Rises to 1 by p = 0.1 and falls back between 0.88 and 0.98, so the shrink and the growth
    // share one value.
    const double z = smooth(std::clamp(p / 0.1, 0.0, 1.0)) * (1 - smooth(zo));
    const Rect R = lerpRect(E, S, z);
    const double cell = R.height / 192;
    const bool pilot = p >= 0.06 && p < 0.26, data = p >= 0.26 && p < 0.85;
    const double L = smooth((p - 0.26) / (0.68 - 0.26)) * 192;
    const double C = smooth((p - 0.7) / 0.14) * 24;
    const double fade = smooth(zo);

    // The border flickers with the pilot tone's and the data's stripes.
    const Image border = drawnImage(E, [&](draw::BitmapContext& c) {
        c.setFillColor({0.84, 0.84, 0.84, 1});
        c.fillRect(E);
        if (!pilot && !data)
            return;
        const auto n = std::uint64_t(frame);
        // The first stripe starts a random way below the bottom edge, so the pattern jumps from
        // frame to frame while the edge stays covered.
        double y = E.minY() - seededRandoms(n, 71) * 40 * (H / 300);
        for (std::uint64_t i = 0; y < E.maxY(); ++i) {
            const bool even = i % 2 == 0;
            double height;
            if (pilot) {
                height = H / 9;
                c.setFillColor(even ? draw::Color{0.84, 0, 0, 1} : draw::Color{0, 0.84, 0.84, 1});
            } else {
                // A random of 0.5 gives 5.5 three-hundredths of the height, 19.8 pixels at 1080.
                height = (H / 300) * (2 + 7 * seededRandoms(n + 72, i));
                c.setFillColor(even ? draw::Color{0.84, 0.84, 0, 1} : draw::Color{0, 0, 0.84, 1});
            }
            // A height of zero, or one that is not a number, would never carry y to the top, and
            // the loop would not end.
            if (!(height > 0))
                break;
            // The extra half pixel runs under the next stripe, so no grey seam shows between them.
            c.fillRect({E.minX(), y, W, height + 0.5});
            y += height;
        }
    });

    Image screen = fittedTo(from, E, R);
    if (L > 0) {
        Image loaded = fittedTo(to, E, R);
        if (!loaded.isEmpty() && !loaded.extent().isInfinite()) {
            const Rect l = loaded.extent().rect();
            const double reach = 8 * cell;
            // The counts are floored so that the kernel gets whole steps, and the region it reads
            // is widened by eight cells on each side. When it gives no result, the fitted picture
            // is used as it is.
            if (auto clashed = colourClashKernel.apply(
                    l,
                    {loaded.clampedToExtent(), Vec4{f(l.minX()), f(l.maxY()), f(std::max(cell, 1.0)), 0},
                     Vec4{f(std::min(std::floor(L), 1e6)), f(std::min(std::floor(C), 1e6)), 0, 0}},
                    [reach](int, const Rect& r) { return r.insetBy(-reach, -reach); }))
                loaded = *clashed;
        }
        screen = loaded.compositedOver(screen).cropped(R);
    }
    // The finished picture fades in with the same curve that widens the screen, so what remains of
    // the loading look is gone when R reaches the full frame.
    if (fade > 0)
        screen = withAlpha(fittedTo(to, E, R), fade).compositedOver(screen).cropped(R);
    return screen.compositedOver(border).cropped(E);
}

} // namespace TransitionRenderer

namespace transitions {

Drawn drawTapeLoading(const TransitionCall& call)
{
    return TransitionRenderer::renderTapeLoading(call.from, call.to, call.frameIndex(), call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss

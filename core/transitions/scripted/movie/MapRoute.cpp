/*
 * Prints the changing shots onto aged paper and draws a red line across it with an aeroplane at
 * its tip. renderMapRoute does all the work from progress alone: it builds the paper, cross-fades
 * the shots and multiplies them in, then adds route, shadow and aeroplane in that order, since
 * each covers the one before. At progress 0 and 1 the map's opacity is zero, leaving the plain
 * outgoing and incoming shots.
 */
#include "core/transitions/scripted/movie/MapRoute.h"

#include "core/transitions/scripted/PlayKit.h"
#include "core/transitions/scripted/movie/internal/MovieScenes.h"

#include "core/effects/AnalogueVideoKernels.h"
#include "core/model/UnicodeText.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/DrawnPictures.h"
#include "core/render/kit/LightningBolts.h"
#include "core/render/kit/PixelFont.h"
#include "core/render/kit/SeededRandoms.h"
#include "core/transitions/internal/Softened.h"
#include "platform/draw/BitmapContext.h"
#include "platform/draw/TextLayout.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <string>
#include <utility>

namespace ravelmoss {

using image::Image;

// This file's own helpers, apart from those of the files compiled beside it.
namespace MapRoute {

using scripted::smoothstep;

} // namespace MapRoute

namespace TransitionRenderer {

Image renderMapRoute(const Image& from, const Image& to, double p, const Rect& extent)
{
    using namespace MapRoute;
    if (extent.isEmpty() || !extent.isFinite())
        return Image();
    const double W = extent.width, H = extent.height, m = std::min(W, H), D = std::hypot(W, H) / 2;
    const Point mid{extent.midX(), extent.midY()};
    // The windows nest: the map is fully in by 0.16 and starts to leave at 0.84, the shots
    // cross-fade between 0.38 and 0.68 behind it, and the line arrives at 0.8 before its fade
    // begins at 0.82.
    const double d = smoothstep(0.38, 0.68, p);
    const double a = smoothstep(0, 0.16, p) * (1 - smoothstep(0.84, 1.0, p));
    const double r = smoothstep(0.14, 0.8, p);
    const double fade = 1 - smoothstep(0.82, 0.96, p);
    const double q = smoothstep(0.1, 0.18, p) * (1 - smoothstep(0.78, 0.84, p));
    auto flat = [&](double red, double green, double blue) {
        return Image::constant(image::colorFromSRGB(red, green, blue)).cropped(extent);
    };
    // A light tone from a noise's red: each channel gain × noise + bias.
    auto tone = [](const Image& noise, double gain, double bias) {
        image::ColorMatrixVectors v;
        v.r = v.g = v.b = {gain, 0, 0, 0};
        v.bias = {bias, bias, bias, 0};
        return image::colorMatrix(noise, v);
    };

    Image paper = flat(0.91, 0.82, 0.62);
    // In both noise layers gain and bias add up to 1, so noise between 0 and 1 can only darken the
    // paper. The coarse layer maps 0.5 to 0.94; the finer one stays between 0.94 and 1.
    paper = multiplyBlend(paper, tone(noiseImage(41, true, m / 40, 1), 0.12, 0.88));
    paper = multiplyBlend(paper, tone(noiseImage(42, true, std::max(m / 600, 1.0), 6), 0.06, 0.94));
    // If a filter returns an empty picture its input is used instead, here and for the sepia print
    // below.
    const Image vignetted = image::vignetteEffect(paper, {mid.x, mid.y, 0, 0}, 0.85 * D, 1.1, 0.5);
    paper = (vignetted.isEmpty() ? paper : vignetted).cropped(extent);
    paper = ravelmoss::blendWithMask(flat(0.35, 0.24, 0.13), paper,
                                     scaleRGB(gridLinesMask(extent, m, mid.x, mid.y, m / 5, extent), 0.5));
    const Image photo = withAlpha(to, d).compositedOver(from).cropped(extent);
    const Image sepia = image::sepiaTone(photo, 1);
    const Image print =
        image::colorControls(sepia.isEmpty() ? photo : sepia, 1, 0.08, 0.75).cropped(extent);
    Image frame = withAlpha(multiplyBlend(paper, print), a).compositedOver(photo).cropped(extent);
    // Nothing of the route exists up to progress 0.14 or from 0.96 on; the aeroplane is skipped
    // along with it.
    if (r <= 0 || fade <= 0)
        return frame;

    // At 1920 by 1080 from the origin the line runs from (384, 324) to (1536, 756), and halfway
    // its tip P is at (960, 540). The vertical offsets use the shorter side, so the ends stay
    // inside tall and wide frames alike.
    const Point S{extent.minX() + 0.2 * W, mid.y - 0.2 * m}, E{extent.minX() + 0.8 * W, mid.y + 0.2 * m};
    const Point P{S.x + r * (E.x - S.x), S.y + r * (E.y - S.y)};
    const double w = std::max(0.012 * m, 2.0);
    const Image route = drawnMask(extent, [&](draw::BitmapContext& c) {
        c.setLineWidth(w);
        c.setLineCap(draw::LineCap::round);
        draw::Path line;
        line.moveTo(S);
        line.lineTo(P);
        c.strokePath(line);
        const double disc = 3.4 * w;
        c.fillEllipse({S.x - disc / 2, S.y - disc / 2, disc, disc});
        // The end disc waits until the line has fully arrived; the start disc shows from the first
        // stroke.
        if (r >= 1)
            c.fillEllipse({E.x - disc / 2, E.y - disc / 2, disc, disc});
    });
    // Fading scales the mask rather than the colour, so the red thins out over the paper without
    // turning dark.
    frame = ravelmoss::blendWithMask(
        flat(0.74, 0.06, 0.04), frame,
        scaleRGB(transitions::softened(route.clampedToExtent(), 0.12 * w).cropped(extent), fade));
    if (q > 0) {
        // The route is straight, so one heading serves the whole flight, about 20.6 degrees in the
        // 1920 by 1080 example.
        const double s = 0.11 * m, A = std::atan2(E.y - S.y, E.x - S.x);
        const Image shadow = aeroplaneMask(extent, P.x + 0.25 * s, P.y - 0.3 * s, A, s);
        frame = ravelmoss::blendWithMask(
            flat(0.35, 0.24, 0.13), frame,
            scaleRGB(transitions::softened(shadow.clampedToExtent(), 0.06 * s).cropped(extent), 0.45 * q));
        const Image body = aeroplaneMask(extent, P.x, P.y, A, s);
        frame = ravelmoss::blendWithMask(
            flat(0.2, 0.17, 0.13), frame,
            scaleRGB(transitions::softened(body.clampedToExtent(), 0.6).cropped(extent), q));
    }
    return frame.cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

Drawn drawMapRoute(const TransitionCall& call)
{
    return TransitionRenderer::renderMapRoute(call.from, call.to, call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss

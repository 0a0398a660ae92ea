/*
 * Builds the transition frames that come from a mask or from light: shape wipes, a bright flash
 * and a closing and reopening iris. For a wipe, drawShapeWipe picks a mask from the transition's
 * kind, softens its edge and blends the incoming picture over the outgoing one where the mask is
 * white. The flash and the iris instead show one picture at a time and swap them at half progress,
 * hidden by a pale veil or by black. Frames are worked out from progress and extent alone, except
 * that the iris steadies its face position through a cache in FaceFinder.
 */
#include "core/transitions/scripted/WipeTransitions.h"

#include "RavelmossRenderersSources.h"
#include "core/transitions/scripted/internal/TvFilmLensHelpers.h"

#include "core/effects/vision/FaceFinder.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/DrawnPictures.h"
#include "platform/draw/BitmapContext.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace ravelmoss {

using image::Image;

namespace {

using std::numbers::pi;

using scripted::smooth01;

// A constant image has no edges, so it is cropped here to give later steps a finite extent.
Image black(const Rect& extent) { return Image::constant({0, 0, 0, 1}).cropped(extent); }

// Sets only the red, green and blue rows, each with a single diagonal factor, so channels are
// scaled without mixing. Factors above 1 brighten, which the flash's glow relies on.
image::Image scaledColour(const Image& picture, double r, double g, double b)
{
    image::ColorMatrixVectors m;
    m.r = {r, 0, 0, 0};
    m.g = {0, g, 0, 0};
    m.b = {0, 0, b, 0};
    return image::colorMatrix(picture, m);
}

} // namespace

// The kernel may be unavailable at run time, so callers check available() before applying it.
const image::Kernel raysKernel(image::KernelKind::general, "rays",
                               embedded::RavelmossRenderersSources("core/transitions/kernels/rays.glsl"));

// A band centred across `area` that grows sideways from the middle. The overhang extends it past
// the top and bottom, keeping those edges out of the frame.
Image barnDoorMask(const Rect& rect, const Rect& area, double bandWidth, double overhang, double bandHeight)
{
    return drawnMask(rect, [=](draw::BitmapContext& context) {
        context.fillRect({area.midX() - bandWidth / 2, area.minY() - overhang, bandWidth, bandHeight + 2 * overhang});
    });
}

// Ten corners, 36 degrees apart, alternate between the outer and inner radius to give five points.
// With no rotation the first point sits at 90 degrees, straight above the centre.
Image starMask(const Rect& rect, double outer, double inner, double rotation, Point centre)
{
    return drawnMask(rect, [=](draw::BitmapContext& context) {
        draw::Path path;
        for (int k = 0; k < 10; ++k) {
            const double angle = rotation + pi / 2 + k * pi / 5;
            const double r = k % 2 == 0 ? outer : inner;
            const Point p{centre.x + r * std::cos(angle), centre.y + r * std::sin(angle)};
            if (k == 0)
                path.moveTo(p);
            else
                path.lineTo(p);
        }
        path.close();
        context.fillPath(path);
    });
}

// Squares of one colour fill during the first half and the others during the second, each growing
// from its left edge. At progress 0.25 the even squares are half wide and the odd ones absent; at
// 0.75 the even are full and the odd half wide.
Image checkerboardMask(int rows, int columns, const Rect& rect, double progress, const Rect& area, double size)
{
    return drawnMask(rect, [=](draw::BitmapContext& context) {
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                const double delay = (r + c) % 2 == 0 ? 0.0 : 0.5;
                const double f = std::min(2 * (progress - delay), 1.0);
                // Written as a negation so that a NaN width is skipped along with zero and
                // negative ones.
                if (!(f > 0))
                    continue;
                // y grows upwards, so row 0 hangs from maxY and later rows step down.
                context.fillRect({area.minX() + c * size, area.maxY() - (r + 1) * size, size * f, size});
            }
        }
    });
}

// Ten slats each grow downwards from their own top edge. At progress 1 each slat is as tall as its
// spacing, so they meet and cover the frame.
Image blindsMask(const Rect& rect, double progress)
{
    return drawnMask(rect, [=](draw::BitmapContext& context) {
        const double slat = rect.height / 10;
        for (int i = 0; i < 10; ++i) {
            const double top = rect.maxY() - i * slat;
            context.fillRect({rect.minX(), top - progress * slat, rect.width, progress * slat});
        }
    });
}

Image softenMask(const Image& mask, double softness)
{
    // A softness of 1 or less, or NaN, leaves the edge hard. Infinite and empty masks are returned
    // early because the crop below needs a real rectangle.
    if (!(softness > 1) || mask.extent().isInfinite() || mask.isEmpty())
        return mask;
    // Clamping repeats the border pixels outwards first; otherwise the blur would mix in
    // transparency and fade the mask along the frame's edges. A softness of 10 gives a blur radius
    // of 4.
    return image::gaussianBlur(mask.clampedToExtent(), softness / 2.5).cropped(mask.extent().rect());
}

namespace TransitionRenderer {

Image renderFlash(const Image& from, const Image& to, double progress, const Rect& extent)
{
    const double m = std::min(extent.width, extent.height);
    // Strength of the flash: a straight rise to 1 at half progress, then a curved fall. Progress
    // 0.25 gives 0.5, while 0.75 gives about 0.38, so the light drops faster than it came.
    const double e = progress < 0.5 ? 2 * progress : std::pow(2 * (1 - progress), 1.4);
    const Image& picture = progress < 0.5 ? from : to;

    image::ColorMatrixVectors cooler;
    cooler.b = {0, 0, 1 - 0.12 * e, 0};
    const Image base = image::colorMatrix(ravelmoss::exposureAdjust(picture, 2.6 * e * e * e), cooler).cropped(extent);
    // Highlights are taken from a separately, more gently exposed picture than the base, so that
    // the glow does not start from an already burnt-out frame.
    const Image bright = brightPass(ravelmoss::exposureAdjust(picture, 1.2 * e * e), extent, 0.85 - 0.3 * e);

    // A near-white tight glow under two wider orange ones.
    struct GlowRow {
        double spread, r, g, b;
    };
    constexpr GlowRow rows[] = {{0.008, 1.0, 0.98, 0.94}, {0.035, 1.0, 0.78, 0.5}, {0.11, 0.9, 0.5, 0.25}};
    Image glow = black(extent);
    for (const GlowRow& row : rows) {
        // Radii follow the short side, so the glow looks alike at any resolution. At full strength
        // on a 1080-pixel side they are about 9, 38 and 119 pixels.
        const Image blurred = image::gaussianBlur(bright.clampedToExtent(), (0.4 + 0.6 * e) * m * row.spread).cropped(extent);
        glow = screenBlend(scaledColour(blurred, 1.6 * row.r, 1.6 * row.g, 1.6 * row.b), glow, 1);
    }

    image::ColorMatrixVectors warm;
    warm.g = {0, 0.9, 0, 0};
    warm.b = {0, 0, 0.75, 0};
    const Image tinted = image::colorMatrix(bright, warm);
    const double reach = 0.15 + 0.6 * e;
    // Black adds nothing in a screen blend, so the flash still works without rays when the kernel
    // is unavailable or there are no highlights.
    Image rays = black(extent);
    if (!tinted.isEmpty() && !tinted.extent().isInfinite() && reach > 0 && raysKernel.available()) {
        const Rect r = tinted.extent().rect();
        auto out = raysKernel.apply(
            r,
            {tinted.clampedToExtent(), image::Vec4{float(extent.midX()), float(extent.midY()), float(reach), float(6 * progress)}},
            [r](int, const Rect&) { return r; });
        rays = out ? *out : tinted;
    }

    Image lit = screenBlend(rays, screenBlend(glow, base, 0.3 + 0.7 * e), 3 * e);
    if (e > 0.05)
        lit = rgbSplit(lit, 0.004 * m * e, 0);
    const Image veil = scripted::flatColour(1.0, 0.95, 0.85, extent);
    // The veil's ramp runs from strength 0.8 to 0.94. Progress from about 0.47 to 0.52 lies beyond
    // its end, which hides the change of picture at 0.5.
    return withAlpha(veil, smooth01((e - 0.8) / (0.94 - 0.8))).compositedOver(lit).cropped(extent);
}

Image renderIrisIn(const Image& from, const Image& to, double progress, const Rect& extent)
{
    // Fully closed around the midpoint, returning before the costlier face search.
    if (progress >= 0.45 && progress <= 0.55)
        return black(extent);
    const bool closing = progress < 0.5;
    const Image& picture = closing ? from : to;
    const double h = extent.height;
    // Runs the opening half backwards through the closing formulas: progress 0.7 gives q = 0.3,
    // the same stage as progress 0.3.
    const double q = closing ? progress : 1 - progress;

    // The closing and the opening halves each steady their own face.
    std::optional<FaceFinder::Face> face;
    if (auto found = FaceFinder::faces(picture, false); !found.empty())
        face = found.front();
    // The half and the extent are part of the key so that a face found in one picture does not
    // pull on the position in the other.
    const std::string key = std::string("iris ") + (closing ? "true" : "false") + " " + std::to_string(extent.x) + " " +
                            std::to_string(extent.y) + " " + std::to_string(extent.width) + " " +
                            std::to_string(extent.height);
    face = FaceFinder::cachedFaces(face, key, progress, 0.12);

    const Point c = face ? Point{face->bounds.midX(), face->bounds.midY()} : Point{extent.midX(), extent.midY()};
    // The starting radius is the distance to the farthest corner, so an off-centre iris still
    // begins around the whole frame. Centred in 1920 by 1080 it is about 1101.
    double r0 = 0;
    for (Point corner : {Point{extent.minX(), extent.minY()}, Point{extent.maxX(), extent.minY()},
                         Point{extent.minX(), extent.maxY()}, Point{extent.maxX(), extent.maxY()}})
        r0 = std::max(r0, std::hypot(corner.x - c.x, corner.y - c.y));
    const double larger = face ? std::max(face->bounds.width, face->bounds.height) : 0.3 * h;
    // The floor keeps a small or distant face from shrinking the hole too far. At height 1080 a
    // 100-pixel face asks for 85 but gets 129.6; with no face the radius is 275.4.
    const double target = std::max(0.85 * larger, 0.12 * h);
    const double s1 = smooth01(q / 0.28), s2 = smooth01((q - 0.34) / 0.11);
    // Two stages: the circle shrinks to the target by q = 0.28, holds there until 0.34, then
    // closes to nothing at 0.45, where the black interval takes over.
    const double radius = (1 - s2) * (r0 + s1 * (target - r0));
    if (!(radius > 0.5))
        return black(extent);

    const double w = 0.015 * h;
    const image::FilterVector centre{c.x, c.y, 0, 0};
    const Image white = Image::constant({1, 1, 1, 1});
    // The edge fades mostly inwards, and the inner radius is held at zero once the circle is
    // narrower than the fade. If no gradient can be made, white leaves the picture unmasked.
    const Image mask = image::radialGradient(centre, float(std::max(radius - w, 0.0)), float(radius + 0.3 * w),
                                             {1, 1, 1, 1}, {0, 0, 0, 1})
                           .value_or(white)
                           .cropped(extent);
    // Darkens the picture towards the rim as the iris settles, down to 70 per cent brightness at
    // the edge.
    const double g = 1 - 0.3 * s1;
    const Image shading = image::radialGradient(centre, float(0.3 * radius), float(radius), {1, 1, 1, 1},
                                                {float(g), float(g), float(g), 1})
                              .value_or(white)
                              .cropped(extent);
    const Image lit = multiplyBlend(picture, shading);
    return ravelmoss::blendWithMask(lit, black(extent), mask).cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

std::optional<Image> drawFlash(const TransitionCall& call)
{
    return TransitionRenderer::renderFlash(call.from, call.to, call.progress, call.extent);
}

std::optional<Image> drawShapeWipe(const TransitionCall& call)
{
    const Rect& e = call.extent;
    const double p = call.progress, s = call.softness;
    const double w = e.width, h = e.height;
    const Point centre{e.midX(), e.midY()};
    // Half the diagonal plus two pixels, so a shape of this radius about the centre clears the
    // corners.
    const double reach = std::hypot(w, h) / 2 + 2;
    Image mask;
    switch (call.kind) {
    case TransitionKind::clockWipe: mask = clockSweepMask(e, centre, reach, p); break;
    // Adding the softness to the width carries the blurred sides past the frame at the end: with
    // width 1920 and softness 40, the band finishes 1960 wide.
    case TransitionKind::barnDoor: mask = barnDoorMask(e, e, p * (w + s), s, h); break;
    case TransitionKind::starWipe: {
        // At progress 1 the notches between the points, at half the outer radius, lie at 1.05
        // times reach, so even they are beyond the corners.
        const double outer = p * 2.1 * reach;
        mask = starMask(e, outer, outer / 2, 0.4 * p, centre);
        break;
    }
    case TransitionKind::checkerboard: {
        // A 1920 by 1080 frame gives squares of 180, in 6 rows and 11 columns, the last column
        // overhanging the right edge.
        const double size = std::min(w, h) / 6;
        // Six squares along the short side; the count across is bounded so
        // that a frame of absurd proportions cannot ask for millions.
        const int columns = int(std::min(std::ceil(w / size), 4096.0));
        const int rows = int(std::min(std::ceil(h / size), 4096.0));
        mask = checkerboardMask(rows, columns, e, p, e, size);
        break;
    }
    case TransitionKind::blinds: mask = blindsMask(e, p); break;
    // The remaining kinds are spelled out instead of using a default, so a compiler can warn when
    // a new kind is not handled here. They return no image, before the blend is reached.
    case TransitionKind::crossDissolve: case TransitionKind::fadeThroughBlack: case TransitionKind::fadeThroughWhite:
    case TransitionKind::blurDissolve: case TransitionKind::zoomBlur: case TransitionKind::mosaic:
    case TransitionKind::zoomIn: case TransitionKind::zoomOut: case TransitionKind::wipeLeft:
    case TransitionKind::wipeRight: case TransitionKind::wipeUp: case TransitionKind::wipeDown:
    case TransitionKind::wipeBottomLeft: case TransitionKind::wipeBottomRight: case TransitionKind::circleOpen:
    case TransitionKind::circleClose: case TransitionKind::slideLeft: case TransitionKind::slideRight:
    case TransitionKind::slideUp: case TransitionKind::slideDown: case TransitionKind::cube:
    case TransitionKind::flip: case TransitionKind::doorway: case TransitionKind::copyMachine:
    case TransitionKind::barsSwipe: case TransitionKind::pageCurl: case TransitionKind::pageCurlRight:
    case TransitionKind::ripple: case TransitionKind::flash: case TransitionKind::swipe:
    case TransitionKind::hyperspace: case TransitionKind::timeJump: case TransitionKind::mapRoute:
    case TransitionKind::filmBurn: case TransitionKind::tvOff: case TransitionKind::channelChange:
    case TransitionKind::vhsRewind: case TransitionKind::digitalRain: case TransitionKind::machineVision:
    case TransitionKind::dreamSequence: case TransitionKind::pencilSketch: case TransitionKind::enhance:
    case TransitionKind::spinningHeadline: case TransitionKind::cueMarks: case TransitionKind::camcorder:
    case TransitionKind::vcrBlueScreen: case TransitionKind::lightLeak: case TransitionKind::countdownLeader:
    case TransitionKind::slideProjector: case TransitionKind::instantPhoto: case TransitionKind::reelRunOut:
    case TransitionKind::lostLoop: case TransitionKind::contactSheet: case TransitionKind::degauss:
    case TransitionKind::testCard: case TransitionKind::splitFlap: case TransitionKind::videoWall:
    case TransitionKind::morph: case TransitionKind::battleSwirl: case TransitionKind::tapeLoading:
    case TransitionKind::laserShow: case TransitionKind::screenMelt: case TransitionKind::dotMatrixPrint:
    case TransitionKind::mode7Floor: case TransitionKind::explosion: case TransitionKind::smokePuff:
    case TransitionKind::cinemaCurtain: case TransitionKind::tapeSplice: case TransitionKind::inTheCinema:
    case TransitionKind::flatbedEditor: case TransitionKind::opticalDissolve: case TransitionKind::silentFilm:
    case TransitionKind::whipPan: case TransitionKind::rackFocus: case TransitionKind::leafShutter:
    case TransitionKind::windscreenWiper: case TransitionKind::rearProjection: case TransitionKind::digitized:
    case TransitionKind::dominoes: case TransitionKind::shatteredGlass: case TransitionKind::jigsaw:
    case TransitionKind::flood: case TransitionKind::trailerCard: case TransitionKind::computerTerminal:
    case TransitionKind::clapperboard: case TransitionKind::overheadProjector: case TransitionKind::irisIn:
    case TransitionKind::facialRecognition: case TransitionKind::sunFlare: case TransitionKind::stickerPeel:
    case TransitionKind::sitcomCredits:
        return std::nullopt;
    }
    return ravelmoss::blendWithMask(call.to, call.from, softenMask(mask, s)).cropped(e);
}

// The call's softness is not used; the iris takes its edge width from the frame's height.
std::optional<Image> drawIrisIn(const TransitionCall& call)
{
    return TransitionRenderer::renderIrisIn(call.from, call.to, call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss

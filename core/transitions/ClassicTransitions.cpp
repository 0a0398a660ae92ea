#include "core/transitions/ClassicTransitions.h"

#include "base/Numeric.h"
#include "base/Unreachable.h"
#include "core/render/CompositingPrimitives.h"
#include "core/transitions/internal/Softened.h"
#include "core/transitions/internal/TransitionBodies.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ravelmoss {

using image::FilterVector;
using image::Image;

// This file's own helpers, apart from those of the files compiled beside it.
namespace ClassicTransitions {

namespace {

using std::numbers::pi;

// The picture with its edge pixels repeated endlessly, so that blurs have
// no dark border.
Image clamped(const Image& picture) { return picture.clampedToExtent(); }

// The filtered incoming picture at alpha `a` over the filtered outgoing one,
// each filter reading its picture with the edges repeated. At alpha 0 the
// outgoing picture is all there is to see, and at alpha 1 an incoming
// picture opaque all over is. The blurs are linear and read the pictures
// they are given once decoded, so where the incoming picture is opaque all
// over, the mix of the two blurred pictures is the blurred mix of the two:
// one blur, not two; otherwise the alpha is laid on the incoming picture
// before its blur, in the pass that decodes it, which the blur would
// otherwise make of its own. That pays where the filter reads every pixel
// of the frame many times, as the zoom blur does (`mixedFirst` true). The
// Gaussian works at reduced size from a reduction it makes of each
// picture, which costs less than a full-size mix of the two before it; the
// cells read a Y'CbCr picture between its pixels as the sampler blends its
// codes: both keep to the pictures as given (`mixedFirst` false).
template <class Filter>
Image dissolvedThrough(const Filter& filter, const Image& from, const Image& to, double a, bool mixedFirst)
{
    if (!(a > 0))
        return filter(from);
    const image::Extent& covered = to.extent();
    const bool opaque = !covered.isInfinite() && to.isOpaqueWithin(covered.rect());
    if (a >= 1 && opaque)
        return filter(to);
    if (!mixedFirst)
        return withAlpha(filter(to), a).compositedOver(filter(from));
    if (opaque) {
        if constexpr (requires { filter.over(to, from, a); })
            return filter.over(clamped(to), clamped(from), a);
        else
            return filter(withAlpha(clamped(to), a).compositedOver(clamped(from)));
    }
    return filter(a < 1 ? withAlpha(to, a) : to).compositedOver(filter(from));
}

// A named filter of one picture with one extra input, or the picture itself
// when the filter yields nothing.
Image filteredOr(const Image& picture, std::string_view name, std::string_view key, image::FilterValue value,
                 std::string_view key2, image::FilterValue value2, const Rect& extent)
{
    auto out = image::applyFilter(name, {{"inputImage", clamped(picture)}, {key, value}, {key2, value2}});
    return out ? out->cropped(extent) : picture;
}

Image scaledAbout(const Image& picture, double cx, double cy, double factor)
{
    return picture.transformed(AffineTransform::translation(-cx, -cy)
                                   .then(AffineTransform::scale(factor, factor))
                                   .then(AffineTransform::translation(cx, cy)));
}

Image shaded(const Image& face, double k)
{
    if (k >= 0.999)
        return face;
    image::ColorMatrixVectors m;
    m.r = {k, 0, 0, 0};
    m.g = {0, k, 0, 0};
    m.b = {0, 0, k, 0};
    return image::colorMatrix(face, m);
}

// The pinhole camera the three perspective kinds share: focal distance F, a
// point at offset x from the centre and depth z (away from the viewer)
// drawn at cx + x F / (F + z), a vertical edge there (H/2) F / (F + z) high
// about cy.
struct Camera {
    double cx, cy, halfHeight, focal;

    struct Edge {
        double x, halfHeight;
    };
    Edge project(double x, double z) const
    {
        const double k = focal / (focal + z);
        return {cx + x * k, halfHeight * k};
    }

    // The picture's extent mapped onto the quadrilateral between two
    // projected vertical edges; empty when the face is edge-on or turned
    // away (its right edge not at least half a pixel right of its left).
    Image face(const Image& picture, Edge left, Edge right, const Rect& extent) const
    {
        if (!(right.x - left.x > 0.5))
            return Image();
        const Image source = picture.extent().isInfinite() ? picture.cropped(extent) : picture;
        auto mapped = image::perspectiveTransform(source, FilterVector{left.x, cy + left.halfHeight},
                                                  FilterVector{right.x, cy + right.halfHeight},
                                                  FilterVector{right.x, cy - right.halfHeight},
                                                  FilterVector{left.x, cy - left.halfHeight});
        return mapped.value_or(Image());
    }
};

} // namespace

} // namespace ClassicTransitions

namespace TransitionRenderer {

CubeFaces cubeFaces(double progress, const Rect& extent)
{
    using namespace ClassicTransitions;
    const double w = extent.width, h = extent.height;
    const Camera camera{extent.midX(), extent.midY(), h / 2, 1.5 * std::max(w, h)};
    const double theta = progress * pi / 2, half = w / 2;
    const double c = std::cos(theta), sn = std::sin(theta);
    auto face = [&](Camera::Edge left, Camera::Edge right, double shade) {
        // Edge-on or turned away: its right edge not at least half a pixel right of its left.
        return CubeFace{left.x, left.halfHeight, right.x, right.halfHeight, shade, right.x - left.x > 0.5};
    };
    return {face(camera.project(-half * (c + sn), half * (1 + sn - c)), camera.project(half * (c - sn), half * (1 - sn - c)),
                 0.45 + 0.55 * std::clamp(c, 0.0, 1.0)),
            face(camera.project(half * (c - sn), half * (1 - sn - c)), camera.project(half * (c + sn), half * (1 + c - sn)),
                 0.45 + 0.55 * std::clamp(sn, 0.0, 1.0))};
}

Image renderClassic(TransitionKind kind, const Image& from, const Image& to, double progress, const Rect& extent,
                    double softness)
{
    using namespace ClassicTransitions;
    const double p = progress, s = softness;
    const double w = extent.width, h = extent.height, m = std::min(w, h);
    const double cx = extent.midX(), cy = extent.midY();
    const Image black = Image::constant({0, 0, 0, 1}).cropped(extent);
    const double bell = std::sin(pi * p);
    const Image cut = p < 0.5 ? from : to;

    switch (kind) {
    case TransitionKind::blurDissolve: {
        const double sigma = static_cast<float>(bell * m * 0.04);
        auto blur = [&](const Image& picture) { return transitions::softened(clamped(picture), sigma).cropped(extent); };
        return dissolvedThrough(blur, from, to, p, false);
    }
    case TransitionKind::zoomBlur: {
        const FilterVector centre{static_cast<float>(cx), static_cast<float>(cy)};
        const double amount = static_cast<float>(bell * m * 0.12);
        struct Blur {
            FilterVector centre;
            double amount;
            const Rect& extent;
            Image operator()(const Image& picture) const
            {
                return filteredOr(picture, "ZoomBlur", "inputCenter", centre, "inputAmount", amount, extent);
            }
            // The blur of the two pictures mixed, without a pass of their own.
            Image over(const Image& top, const Image& under, double a) const
            {
                return image::zoomBlurOver(top, under, a, centre, amount).cropped(extent);
            }
        };
        return dissolvedThrough(Blur{centre, amount, extent}, from, to, smoothstep(0.3, 0.7, p), true);
    }
    case TransitionKind::mosaic: {
        const FilterVector centre{static_cast<float>(cx), static_cast<float>(cy)};
        const double scale = static_cast<float>(std::max(bell * m * 0.1, 1.0));
        auto cells = [&](const Image& picture) {
            return filteredOr(picture, "Pixellate", "inputCenter", centre, "inputScale", scale, extent);
        };
        return dissolvedThrough(cells, from, to, smoothstep(0.35, 0.65, p), false);
    }
    case TransitionKind::zoomIn:
        return withAlpha(scaledAbout(from, cx, cy, 1 + 0.6 * p).cropped(extent), 1 - p).compositedOver(to);
    case TransitionKind::zoomOut:
        return withAlpha(scaledAbout(to, cx, cy, 1 + 0.6 * (1 - p)).cropped(extent), p).compositedOver(from);

    case TransitionKind::circleOpen:
    case TransitionKind::circleClose: {
        const bool open = kind == TransitionKind::circleOpen;
        const double halfDiagonal = std::hypot(w, h) / 2;
        const double t = open ? p : 1 - p;
        const Image& inner = open ? to : from;
        const Image& outer = open ? from : to;
        const double r1 = t * (s + halfDiagonal);
        const double r0 = std::max(r1 - s, 0.0);
        if (r1 <= 0)
            return outer;
        // While the circle is smaller than the rim its centre is only
        // partly the inner picture.
        const float g = static_cast<float>(std::min(r1 / s, 1.0));
        auto gradient = image::radialGradient(FilterVector{cx, cy}, static_cast<float>(r0), static_cast<float>(r1),
                                              {g, g, g, 1}, {0, 0, 0, 1});
        if (!gradient)
            return cut;
        auto blended = image::applyFilter("BlendWithMask", {{"inputImage", inner},
                                                            {"inputBackgroundImage", outer},
                                                            {"inputMaskImage", gradient->cropped(extent)}});
        return blended ? blended->cropped(extent) : cut;
    }

    case TransitionKind::cube: {
        const Camera camera{cx, cy, h / 2, 1.5 * std::max(w, h)};
        const CubeFaces faces = cubeFaces(p, extent);
        auto drawn = [&](const Image& picture, const CubeFace& face) {
            if (!face.shown)
                return Image();
            return shaded(camera.face(picture, {face.leftX, face.leftHalfHeight}, {face.rightX, face.rightHalfHeight},
                                      extent),
                          face.shade);
        };
        return drawn(to, faces.incoming).compositedOver(drawn(from, faces.outgoing).compositedOver(black)).cropped(extent);
    }
    case TransitionKind::flip: {
        const Camera camera{cx, cy, h / 2, 1.5 * std::max(w, h)};
        const double a = p <= 0.5 ? p * pi : p * pi - pi;
        const double c = std::cos(a);
        if (std::abs(c) <= 0.01)
            return black;
        const double half = w / 2;
        const Image card = camera.face(p <= 0.5 ? from : to, camera.project(-c * half, -std::sin(a) * half),
                                       camera.project(c * half, std::sin(a) * half), extent);
        return shaded(card, 0.45 + 0.55 * std::min(std::abs(c), 1.0)).compositedOver(black).cropped(extent);
    }
    case TransitionKind::doorway: {
        const double focal = 1.5 * std::max(w, h);
        const Camera camera{cx, cy, h / 2, focal};
        const Image grown = scaledAbout(to, cx, cy, 0.8 + 0.2 * p).cropped(extent);
        const Image background = withAlpha(grown, std::min(1.5 * p, 1.0)).compositedOver(black);
        const double phi = p * pi / 2, c = std::cos(phi), sn = std::sin(phi), hw = w / 2;
        if (c <= 0.01)
            return background.cropped(extent);
        const double k = focal / (focal + sn * hw);
        const Camera::Edge hingeLeft{cx - hw, h / 2}, hingeRight{cx + hw, h / 2};
        const Camera::Edge swungLeft{cx + (c * hw - hw) * k, (h / 2) * k};
        const Camera::Edge swungRight{cx + (hw - c * hw) * k, (h / 2) * k};
        const double shade = 0.45 + 0.55 * std::min(c, 1.0);
        const Image leftDoor =
            shaded(camera.face(from.cropped({extent.minX(), extent.minY(), hw, h}), hingeLeft, swungLeft, extent), shade);
        const Image rightDoor =
            shaded(camera.face(from.cropped({cx, extent.minY(), hw, h}), swungRight, hingeRight, extent), shade);
        return rightDoor.compositedOver(leftDoor.compositedOver(background)).cropped(extent);
    }
    case TransitionKind::crossDissolve: case TransitionKind::fadeThroughBlack: case TransitionKind::fadeThroughWhite:
    case TransitionKind::wipeLeft: case TransitionKind::wipeRight: case TransitionKind::wipeUp:
    case TransitionKind::wipeDown: case TransitionKind::wipeBottomLeft: case TransitionKind::wipeBottomRight:
    case TransitionKind::slideLeft: case TransitionKind::slideRight: case TransitionKind::slideUp:
    case TransitionKind::slideDown: case TransitionKind::copyMachine: case TransitionKind::barsSwipe:
    case TransitionKind::pageCurl: case TransitionKind::pageCurlRight: case TransitionKind::ripple:
    case TransitionKind::flash: case TransitionKind::swipe: case TransitionKind::clockWipe:
    case TransitionKind::barnDoor: case TransitionKind::starWipe: case TransitionKind::checkerboard:
    case TransitionKind::blinds: case TransitionKind::hyperspace: case TransitionKind::timeJump:
    case TransitionKind::mapRoute: case TransitionKind::filmBurn: case TransitionKind::tvOff:
    case TransitionKind::channelChange: case TransitionKind::vhsRewind: case TransitionKind::digitalRain:
    case TransitionKind::machineVision: case TransitionKind::dreamSequence: case TransitionKind::pencilSketch:
    case TransitionKind::enhance: case TransitionKind::spinningHeadline: case TransitionKind::cueMarks:
    case TransitionKind::camcorder: case TransitionKind::vcrBlueScreen: case TransitionKind::lightLeak:
    case TransitionKind::countdownLeader: case TransitionKind::slideProjector: case TransitionKind::instantPhoto:
    case TransitionKind::reelRunOut: case TransitionKind::lostLoop: case TransitionKind::contactSheet:
    case TransitionKind::degauss: case TransitionKind::testCard: case TransitionKind::splitFlap:
    case TransitionKind::videoWall: case TransitionKind::morph: case TransitionKind::battleSwirl:
    case TransitionKind::tapeLoading: case TransitionKind::laserShow: case TransitionKind::screenMelt:
    case TransitionKind::dotMatrixPrint: case TransitionKind::mode7Floor: case TransitionKind::explosion:
    case TransitionKind::smokePuff: case TransitionKind::cinemaCurtain: case TransitionKind::tapeSplice:
    case TransitionKind::inTheCinema: case TransitionKind::flatbedEditor: case TransitionKind::opticalDissolve:
    case TransitionKind::silentFilm: case TransitionKind::whipPan: case TransitionKind::rackFocus:
    case TransitionKind::leafShutter: case TransitionKind::windscreenWiper: case TransitionKind::rearProjection:
    case TransitionKind::digitized: case TransitionKind::dominoes: case TransitionKind::shatteredGlass:
    case TransitionKind::jigsaw: case TransitionKind::flood: case TransitionKind::trailerCard:
    case TransitionKind::computerTerminal: case TransitionKind::clapperboard: case TransitionKind::overheadProjector:
    case TransitionKind::irisIn: case TransitionKind::facialRecognition: case TransitionKind::sunFlare:
    case TransitionKind::stickerPeel: case TransitionKind::sitcomCredits:
        return cut;
    }
    unreachable();
}

} // namespace TransitionRenderer

namespace transitions {

Drawn drawClassic(const TransitionCall& call)
{
    return TransitionRenderer::renderClassic(call.kind, call.from, call.to, call.progress, call.extent, call.softness);
}

} // namespace transitions

} // namespace ravelmoss

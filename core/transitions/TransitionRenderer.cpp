/*
 * Turns a pair of pictures, a kind and a progress into one transition frame. Control runs from
 * renderLit, when glow is wanted, into render, which cleans the progress, looks up the kind's row,
 * fills in defaults and calls the row's function; the dissolve, fades, soft wipes and slides
 * defined here are such functions. They take their numbers from JoinGeometry and answer with no
 * value when a step fails, which render turns into a cut at the midpoint. Nothing is kept between
 * calls.
 */
#include "core/transitions/TransitionRenderer.h"

#include "core/effects/vision/PersonMask.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/JoinGeometry.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/transitions/internal/TransitionBodies.h"
#include "platform/image/RenderHeadroom.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

using image::Image;

// With 30 frames, frame 4 has progress 5/31; times 31 that is 5, and less one it is 4 again.
// Rounding absorbs the small error of the division. Progress 0 gives -1 and progress 1 gives 30,
// one step outside the frames on either side.
std::int64_t TransitionCall::frameIndex() const
{
    // Progress reaches the routes that ask strictly inside 0...1, so the
    // product is small; 64 bits keep a very long transition exact.
    const double n = std::round(progress * (static_cast<double>(frames) + 1.0));
    // Converting a NaN or an infinity to an integer is undefined, so these take the value that
    // progress 0 would give.
    if (!std::isfinite(n))
        return -1;
    // The bound lies just under 2^53, where a double still holds each whole number exactly, and
    // well inside 64 bits, so the conversion is defined.
    return static_cast<std::int64_t>(std::clamp(n, -9.0e15, 9.0e15)) - 1;
}

namespace transitions {

namespace {

// The two ends of the wipe's mask: white selects the incoming picture, black the outgoing one.
const image::Color white{1, 1, 1, 1};
const image::Color black{0, 0, 0, 1};

} // namespace

Drawn drawCrossDissolve(const TransitionCall& call)
{
    const auto mix = JoinGeometry::mix(call.kind, call.progress);
    if (!mix)
        return std::nullopt;
    return withAlpha(call.to, mix->to).compositedOver(call.from);
}

// Uses one picture at a time over the tint: the outgoing one in the first half, the incoming one
// from 0.5 on. The change is hidden only as far as the weights near the midpoint let the tint
// cover the picture.
Drawn drawFadeThroughColor(const TransitionCall& call)
{
    const auto mix = JoinGeometry::mix(call.kind, call.progress);
    if (!mix)
        return std::nullopt;
    // A constant picture has no edges of its own, so it is cropped to the frame before anything is
    // laid on it.
    const Image colour = Image::constant(mix->tint).cropped(call.extent);
    if (call.progress < 0.5)
        return withAlpha(call.from, mix->from).compositedOver(colour);
    return withAlpha(call.to, mix->to).compositedOver(colour);
}

// Builds a mask from a gradient between two points and blends through it. Any step that gives no
// value ends the function with none, and render then cuts.
Drawn drawSoftWipe(const TransitionCall& call)
{
    const auto wipe = JoinGeometry::softWipe(call.kind, call.progress, call.softness, call.extent);
    if (!wipe)
        return std::nullopt;
    const Point opaque = wipe->opaque(), clear = wipe->clear();
    // White stands at the opaque point and black at the clear one, so the incoming picture shows
    // on the opaque side and the ramp between the points is the soft edge.
    const auto gradient = image::linearGradient(image::FilterVector{opaque.x, opaque.y},
                                                image::FilterVector{clear.x, clear.y}, white, black);
    if (!gradient)
        return std::nullopt;
    const auto blended = image::applyFilter("BlendWithMask", {{"inputImage", call.to},
                                                              {"inputBackgroundImage", call.from},
                                                              {"inputMaskImage", gradient->cropped(call.extent)}});
    if (!blended)
        return std::nullopt;
    return blended->cropped(call.extent);
}

// Moves both pictures by their own offsets and adds them. Say the outgoing one moves left by
// 100.25 in a frame 400 wide and the incoming one starts where it ends, at 299.75: column 299 is
// then covered 0.75 by one and 0.25 by the other. Added, the alpha is 1; laid over, it would be
// 0.8125.
Drawn drawSlide(const TransitionCall& call)
{
    const auto slide = JoinGeometry::slide(call.kind, call.progress, call.extent.size());
    if (!slide)
        return std::nullopt;
    // At a fractional offset the two pictures share a column (or row) that
    // each covers in part, the two parts adding up to the whole pixel: laid
    // one over the other they would leave it part transparent, a dark seam
    // over black; added, they fill it with their mix. Nowhere else do they
    // meet, so adding costs no more than laying over.
    const Image from = call.from.transformed(AffineTransform::translation(slide->outgoing.x, slide->outgoing.y));
    const Image to = call.to.transformed(AffineTransform::translation(slide->incoming.x, slide->incoming.y));
    return image::additionCompositing(to, from).cropped(call.extent);
}

} // namespace transitions

namespace TransitionRenderer {

namespace {

// The kind's setting when the transition stores none.
double defaultSetting(TransitionKind kind)
{
    // A kind may have no parameter at all, so the result is tested before its default is read.
    if (auto parameter = kind.settingParameter())
        return parameter->defaultValue;
    return 1.0;
}

} // namespace

// The order of the tests matters: the progress is made finite first, since the tests after it
// compare it, and the plain ends are returned before the extent is looked at.
Image render(const Image& from, const Image& to, TransitionKind kind, double progress, const Rect& extent,
             std::optional<int> frames, std::optional<double> softness, std::optional<double> setting,
             const std::optional<std::vector<std::string>>& script, const std::optional<Image>& matte)
{
    // A progress that is not a number stands at the start; endless ones at
    // the ends. Every route then sees a finite progress.
    double p = progress;
    // A NaN fails both end tests below, so without this it would travel on into the drawing
    // function.
    if (std::isnan(p))
        p = 0;
    else if (std::isinf(p))
        p = p > 0 ? 1 : 0;

    const TransitionBody body = transitionBody(kind);
    // Rows with the flag off skip this and may receive a progress such as -0.2 as it stands.
    if (body.boundsFirst) {
        if (p <= 0)
            return from;
        if (p >= 1)
            return to;
    }
    // Nothing can be drawn into a frame without area; the plain pictures
    // stand in, changing at the midpoint.
    if (extent.isEmpty() || !extent.isFinite())
        return p < 0.5 ? from : to;

    double s = softness.value_or(50);
    // A softness of 0.4 or -3 becomes 1, while NaN or an infinity becomes 50, the same as an
    // absent one.
    s = std::isfinite(s) ? std::max(s, 1.0) : 50;
    // The call holds references to the arguments, so it is good only until render returns. A
    // negative length becomes 0; the setting goes through as given.
    const TransitionCall call{kind,  from, to, p, extent, std::max(frames.value_or(30), 0),
                              s,     setting.value_or(defaultSetting(kind)), script, matte};
    // A row without a function and a function without an answer end the same way, in the cut
    // below.
    if (body.draw) {
        if (auto drawn = body.draw(call))
            return *drawn;
    }
    return call.cut();
}

// Draws the frame as render does, then passes it to applyLit with the brighter of the two pictures
// as reference. At headroom 3 the amount is 0.5 for flash, 1.0 for hyperspace and 0 for a wipe.
Image renderLit(const Image& from, const Image& to, TransitionKind kind, double progress, const Rect& extent,
                std::optional<int> frames, std::optional<double> softness, std::optional<double> setting,
                const std::optional<std::vector<std::string>>& script, const std::optional<Image>& matte)
{
    const Image drawn = render(from, to, kind, progress, extent, frames, softness, setting, script, matte);
    const double headroom = image::renderHeadroom();
    // Written as a negation so that a NaN headroom also returns the plain frame.
    if (!(headroom > 1))
        return drawn;
    const Image under = image::maximumCompositing(to, from);
    double weight = 0;
    // The kinds without glow are listed by name instead of under a default label, so a compiler
    // that checks enum switches can point out a new kind left out here. Such a kind would keep
    // weight 0.
    switch (kind) {
    case TransitionKind::flash:
    case TransitionKind::filmBurn:
    case TransitionKind::lightLeak:
    case TransitionKind::explosion:
    case TransitionKind::sunFlare: weight = 0.5; break;
    case TransitionKind::hyperspace:
    case TransitionKind::laserShow: weight = 1.0; break;
    case TransitionKind::crossDissolve: case TransitionKind::fadeThroughBlack: case TransitionKind::fadeThroughWhite:
    case TransitionKind::blurDissolve: case TransitionKind::zoomBlur: case TransitionKind::mosaic:
    case TransitionKind::zoomIn: case TransitionKind::zoomOut: case TransitionKind::wipeLeft:
    case TransitionKind::wipeRight: case TransitionKind::wipeUp: case TransitionKind::wipeDown:
    case TransitionKind::wipeBottomLeft: case TransitionKind::wipeBottomRight: case TransitionKind::circleOpen:
    case TransitionKind::circleClose: case TransitionKind::slideLeft: case TransitionKind::slideRight:
    case TransitionKind::slideUp: case TransitionKind::slideDown: case TransitionKind::cube:
    case TransitionKind::flip: case TransitionKind::doorway: case TransitionKind::copyMachine:
    case TransitionKind::barsSwipe: case TransitionKind::pageCurl: case TransitionKind::pageCurlRight:
    case TransitionKind::ripple: case TransitionKind::swipe: case TransitionKind::clockWipe:
    case TransitionKind::barnDoor: case TransitionKind::starWipe: case TransitionKind::checkerboard:
    case TransitionKind::blinds: case TransitionKind::timeJump: case TransitionKind::mapRoute:
    case TransitionKind::tvOff: case TransitionKind::channelChange: case TransitionKind::vhsRewind:
    case TransitionKind::digitalRain: case TransitionKind::machineVision: case TransitionKind::dreamSequence:
    case TransitionKind::pencilSketch: case TransitionKind::enhance: case TransitionKind::spinningHeadline:
    case TransitionKind::cueMarks: case TransitionKind::camcorder: case TransitionKind::vcrBlueScreen:
    case TransitionKind::countdownLeader: case TransitionKind::slideProjector: case TransitionKind::instantPhoto:
    case TransitionKind::reelRunOut: case TransitionKind::lostLoop: case TransitionKind::contactSheet:
    case TransitionKind::degauss: case TransitionKind::testCard: case TransitionKind::splitFlap:
    case TransitionKind::videoWall: case TransitionKind::morph: case TransitionKind::battleSwirl:
    case TransitionKind::tapeLoading: case TransitionKind::screenMelt: case TransitionKind::dotMatrixPrint:
    case TransitionKind::mode7Floor: case TransitionKind::smokePuff: case TransitionKind::cinemaCurtain:
    case TransitionKind::tapeSplice: case TransitionKind::inTheCinema: case TransitionKind::flatbedEditor:
    case TransitionKind::opticalDissolve: case TransitionKind::silentFilm: case TransitionKind::whipPan:
    case TransitionKind::rackFocus: case TransitionKind::leafShutter: case TransitionKind::windscreenWiper:
    case TransitionKind::rearProjection: case TransitionKind::digitized: case TransitionKind::dominoes:
    case TransitionKind::shatteredGlass: case TransitionKind::jigsaw: case TransitionKind::flood:
    case TransitionKind::trailerCard: case TransitionKind::computerTerminal: case TransitionKind::clapperboard:
    case TransitionKind::overheadProjector: case TransitionKind::irisIn: case TransitionKind::facialRecognition:
    case TransitionKind::stickerPeel: case TransitionKind::sitcomCredits:
        break;
    }
    // Called at weight 0 as well, because the kinds without glow are to be held at the reference.
    return applyLit(drawn, under, (headroom - 1) * 0.5 * weight);
}

// Falls back to solid black, meaning no person, so callers get a usable matte either way. The
// rectangle is asked for only when the extent is finite; a boundless picture gets a boundless
// black.
Image personMatte(const Image& picture)
{
    if (auto found = PersonMask::mask(picture))
        return *found;
    const Image black = Image::constant({0, 0, 0, 1});
    return picture.extent().isInfinite() ? black : black.cropped(picture.extent().rect());
}

} // namespace TransitionRenderer

} // namespace ravelmoss

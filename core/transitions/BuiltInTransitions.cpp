/*
 * Draws the transitions that come ready-made as named filters of the image library. Control starts
 * in drawBuiltIn, which has renderBuiltInTransition look up the filter for the kind and give it
 * both pictures and its parameters; the two shading helpers paint the light pictures that the page
 * curls and the ripple need. drawBuiltIn then sets the time, and only after that asks for the
 * output, lays it on black and crops it to the frame. A kind not handled here, a filter that can't
 * be found or one without output each end as an empty result for the caller to deal with. Nothing
 * is kept between calls.
 */
#include "core/transitions/BuiltInTransitions.h"

#include "base/Unreachable.h"
#include "core/render/JoinGeometry.h"
#include "core/transitions/internal/TransitionBodies.h"

#include <algorithm>

namespace ravelmoss {

using image::FilterVector;
using image::Image;

namespace TransitionRenderer {

std::optional<image::Filter> renderBuiltInTransition(TransitionKind kind, const Image& from, const Image& to,
                                                      const Rect& extent)
{
    // Sizes and angles in single precision, as the filters take them.
    const float w = static_cast<float>(extent.width);
    // Bars and ripple scale with the shorter side, so they keep their proportions in portrait and
    // landscape frames alike.
    const float m = static_cast<float>(std::min(extent.width, extent.height));
    // This literal is the float just below π (about 3.14159250); the nearest float, 3.14159274,
    // lies above it. Angles made from it therefore stay under a half turn.
    const float pi = 3.1415925f;
    const FilterVector rect{extent.x, extent.y, extent.width, extent.height};
    const image::Color white{1, 1, 1, 1};

    std::optional<image::Filter> filter;
    // Looks the filter up by name and, when it exists, gives it the outgoing picture as input and
    // the incoming one as target. The result must be tested before set is used.
    auto make = [&](std::string_view name, const Image& input, const Image& target) {
        filter = image::Filter::named(name);
        if (filter) {
            filter->setValue("inputImage", input);
            filter->setValue("inputTargetImage", target);
        }
        return filter.has_value();
    };
    // Dereferences the optional without a check, so it may run only after make has returned true.
    auto set = [&](std::string_view key, image::FilterValue value) { filter->setValue(key, std::move(value)); };

    switch (kind) {
    // The product is taken in float and then widened: a frame 1920 wide gives a width of about
    // 288.
    case TransitionKind::copyMachine:
        if (!make("CopyMachineTransition", from, to))
            return std::nullopt;
        set("inputExtent", rect);
        set("inputWidth", double(0.15f * w));
        set("inputOpacity", 1.3);
        set("inputColor", image::colorFromSRGB(0.6, 1.0, 0.8));
        return filter;
    // With a shorter side of 1080 the bars are 90 wide and their offset is 30, a third of that. No
    // extent is set here, so the crop in drawBuiltIn is what bounds the picture.
    case TransitionKind::barsSwipe:
        if (!make("BarsSwipeTransition", from, to))
            return std::nullopt;
        set("inputAngle", double(pi));
        set("inputWidth", double(m / 12));
        set("inputBarOffset", double(m / 36));
        return filter;
    case TransitionKind::pageCurl:
    case TransitionKind::pageCurlRight: {
        // Both curls share this branch; the kind matters only to JoinGeometry, which supplies
        // angle and radius. Without a geometry the filter isn't even looked up. The outgoing
        // picture also serves as the back of the page.
        const auto curl = JoinGeometry::pageCurl(kind, extent);
        if (!curl || !make("PageCurlTransition", from, to))
            return std::nullopt;
        set("inputExtent", rect);
        set("inputBacksideImage", from);
        set("inputShadingImage", linearShadingImage(extent));
        set("inputAngle", curl->angle);
        set("inputRadius", curl->radius);
        return filter;
    }
    // Edge pixels are repeated outwards so that a ripple reading past the frame's border finds
    // picture there, not transparency. The pictures no longer end at the frame, which makes the
    // later crop necessary.
    case TransitionKind::ripple:
        if (!make("RippleTransition", from.clampedToExtent(), to.clampedToExtent()))
            return std::nullopt;
        set("inputCenter", FilterVector{extent.midX(), extent.midY()});
        set("inputExtent", rect);
        set("inputShadingImage", radialShadingImage());
        set("inputWidth", double(0.25f * m));
        set("inputScale", 50.0);
        return filter;
    case TransitionKind::swipe:
        if (!make("SwipeTransition", from, to))
            return std::nullopt;
        set("inputExtent", rect);
        set("inputColor", white);
        set("inputAngle", double(pi));
        set("inputWidth", double(0.3f * w));
        set("inputOpacity", 0.0);
        return filter;
    // The remaining kinds are named one by one, without a default label, so that compilers with
    // switch warnings can point here when a kind is added.
    case TransitionKind::crossDissolve: case TransitionKind::fadeThroughBlack: case TransitionKind::fadeThroughWhite:
    case TransitionKind::blurDissolve: case TransitionKind::zoomBlur: case TransitionKind::mosaic:
    case TransitionKind::zoomIn: case TransitionKind::zoomOut: case TransitionKind::wipeLeft:
    case TransitionKind::wipeRight: case TransitionKind::wipeUp: case TransitionKind::wipeDown:
    case TransitionKind::wipeBottomLeft: case TransitionKind::wipeBottomRight: case TransitionKind::circleOpen:
    case TransitionKind::circleClose: case TransitionKind::slideLeft: case TransitionKind::slideRight:
    case TransitionKind::slideUp: case TransitionKind::slideDown: case TransitionKind::cube:
    case TransitionKind::flip: case TransitionKind::doorway: case TransitionKind::flash:
    case TransitionKind::clockWipe: case TransitionKind::barnDoor: case TransitionKind::starWipe:
    case TransitionKind::checkerboard: case TransitionKind::blinds: case TransitionKind::hyperspace:
    case TransitionKind::timeJump: case TransitionKind::mapRoute: case TransitionKind::filmBurn:
    case TransitionKind::tvOff: case TransitionKind::channelChange: case TransitionKind::vhsRewind:
    case TransitionKind::digitalRain: case TransitionKind::machineVision: case TransitionKind::dreamSequence:
    case TransitionKind::pencilSketch: case TransitionKind::enhance: case TransitionKind::spinningHeadline:
    case TransitionKind::cueMarks: case TransitionKind::camcorder: case TransitionKind::vcrBlueScreen:
    case TransitionKind::lightLeak: case TransitionKind::countdownLeader: case TransitionKind::slideProjector:
    case TransitionKind::instantPhoto: case TransitionKind::reelRunOut: case TransitionKind::lostLoop:
    case TransitionKind::contactSheet: case TransitionKind::degauss: case TransitionKind::testCard:
    case TransitionKind::splitFlap: case TransitionKind::videoWall: case TransitionKind::morph:
    case TransitionKind::battleSwirl: case TransitionKind::tapeLoading: case TransitionKind::laserShow:
    case TransitionKind::screenMelt: case TransitionKind::dotMatrixPrint: case TransitionKind::mode7Floor:
    case TransitionKind::explosion: case TransitionKind::smokePuff: case TransitionKind::cinemaCurtain:
    case TransitionKind::tapeSplice: case TransitionKind::inTheCinema: case TransitionKind::flatbedEditor:
    case TransitionKind::opticalDissolve: case TransitionKind::silentFilm: case TransitionKind::whipPan:
    case TransitionKind::rackFocus: case TransitionKind::leafShutter: case TransitionKind::windscreenWiper:
    case TransitionKind::rearProjection: case TransitionKind::digitized: case TransitionKind::dominoes:
    case TransitionKind::shatteredGlass: case TransitionKind::jigsaw: case TransitionKind::flood:
    case TransitionKind::trailerCard: case TransitionKind::computerTerminal: case TransitionKind::clapperboard:
    case TransitionKind::overheadProjector: case TransitionKind::irisIn: case TransitionKind::facialRecognition:
    case TransitionKind::sunFlare: case TransitionKind::stickerPeel: case TransitionKind::sitcomCredits:
        return std::nullopt;
    }
    // Each case above returns, so only a value that no label names could get here.
    unreachable();
}

Image linearShadingImage(const Rect& extent)
{
    const JoinGeometry::PageCurlShading shading = JoinGeometry::pageCurlShading(extent);
    // Both ends are white and differ only in alpha. The crop limits the gradient to the page.
    auto gradient = image::linearGradient(FilterVector{shading.start.x, shading.start.y},
                                          FilterVector{shading.end.x, shading.end.y},
                                          {1, 1, 1, float(shading.alpha)}, {1, 1, 1, 0});
    // Without a gradient the curl still gets a shading picture of the same extent, fully clear.
    if (!gradient)
        return Image::constant({0, 0, 0, 0}).cropped(extent);
    return gradient->cropped(extent);
}

Image radialShadingImage()
{
    // The outer circle touches the middle of each side of the square; the corners, about 71 from
    // the centre, lie beyond it and hold the outer colour.
    auto gradient = image::radialGradient(FilterVector{50, 50}, 20, 50, {0, 0, 0, 0}, {1, 1, 1, 0.6f});
    if (!gradient)
        return Image::constant({0, 0, 0, 0});
    return gradient->cropped({0, 0, 100, 100});
}

} // namespace TransitionRenderer

namespace transitions {

Drawn drawBuiltIn(const TransitionCall& call)
{
    auto filter = TransitionRenderer::renderBuiltInTransition(call.kind, call.from, call.to, call.extent);
    if (!filter)
        return std::nullopt;
    // Progress is rounded to single precision, like the sizes, before it becomes the filter's
    // time.
    filter->setValue("inputTime", double(static_cast<float>(call.progress)));
    auto output = filter->outputImage();
    if (!output)
        return std::nullopt;
    // Black goes underneath first, so that pixels the filter leaves clear come out opaque;
    // cropping last cuts the filter's output and the backdrop alike to the frame.
    return output->compositedOver(Image::constant({0, 0, 0, 1})).cropped(call.extent);
}

} // namespace transitions

} // namespace ravelmoss

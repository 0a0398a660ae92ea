/*
 * Each wipe is a mask drawn for the current progress, softened, then used to blend the incoming
 * picture over the outgoing one. The dispatch function picks the mask by kind and sizes it so that
 * the shape covers the frame when progress reaches 1. The mask functions only draw and know
 * nothing of the pictures. Kinds that are not drawn here give an empty result.
 */
#include "core/transitions/scripted/wipe/ShapeWipe.h"

#include "core/transitions/scripted/internal/TvFilmLensHelpers.h"

#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/DrawnPictures.h"
#include "platform/draw/BitmapContext.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ravelmoss {

using image::Image;

// This file's own helpers, apart from those of the files compiled beside it.
namespace ShapeWipe {

using std::numbers::pi;

} // namespace ShapeWipe

Image barnDoorMask(const Rect& rect, const Rect& area, double bandWidth, double overhang, double bandHeight)
{
    return drawnMask(rect, [=](draw::BitmapContext& context) {
        context.fillRect({area.midX() - bandWidth / 2, area.minY() - overhang, bandWidth, bandHeight + 2 * overhang});
    });
}

Image starMask(const Rect& rect, double outer, double inner, double rotation, Point centre)
{
    using namespace ShapeWipe;
    return drawnMask(rect, [=](draw::BitmapContext& context) {
        draw::Path path;
        for (int k = 0; k < 10; ++k) {
            // A corner every 36 degrees starting from straight up: k = 0 is a tip at 90 degrees, k
            // = 1 a notch at 126, before the rotation is added.
            const double angle = rotation + pi / 2 + k * pi / 5;
            const double r = k % 2 == 0 ? outer : inner;
            const Point p{centre.x + r * std::cos(angle), centre.y + r * std::sin(angle)};
            if (k == 0)
                path.moveTo(p);
            else
                path.lineTo(p);
        }
        // Joins the tenth corner, a notch, back to the first tip.
        path.close();
        context.fillPath(path);
    });
}

Image checkerboardMask(int rows, int columns, const Rect& rect, double progress, const Rect& area, double size)
{
    return drawnMask(rect, [=](draw::BitmapContext& context) {
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                // Colours the board like chess squares: row 0, column 0 starts at once, row 0,
                // column 1 waits for the halfway point.
                const double delay = (r + c) % 2 == 0 ? 0.0 : 0.5;
                // Doubled because each set has only half the time. At progress 0.25 the even
                // squares are half filled and the odd ones at -0.5; at 0.75 the even ones are held
                // at 1 and the odd ones are half filled.
                const double f = std::min(2 * (progress - delay), 1.0);
                // Squares whose turn has not come have a zero or negative width and must not be
                // drawn.
                if (!(f > 0))
                    continue;
                // Y grows upwards, so row 0 hangs from the top edge and its rectangle starts one
                // size below it. Squares past the right or bottom edge are simply cut off by the
                // frame.
                context.fillRect({area.minX() + c * size, area.maxY() - (r + 1) * size, size * f, size});
            }
        }
    });
}

Image blindsMask(const Rect& rect, double progress)
{
    return drawnMask(rect, [=](draw::BitmapContext& context) {
        const double slat = rect.height / 10;
        for (int i = 0; i < 10; ++i) {
            const double top = rect.maxY() - i * slat;
            // The rectangle's origin is its lower edge, which moves down as the slat fills. At
            // height 1080 and progress 0.5 each 108 high slat has its upper 54 filled; at 1 the
            // slats meet and leave no gap.
            context.fillRect({rect.minX(), top - progress * slat, rect.width, progress * slat});
        }
    });
}

Image softenMask(const Image& mask, double softness)
{
    // Written as a negation so that a softness that is not a number also returns the mask
    // untouched. An infinite mask has no border to extend or crop back to.
    if (!(softness > 1) || mask.extent().isInfinite() || mask.isEmpty())
        return mask;
    // Repeating the border pixels outwards first stops the blur from mixing in emptiness and
    // fading the mask along the frame's edge. That makes the picture endless, hence the crop back.
    // A softness of 10 blurs by a sigma of 4.
    return image::gaussianBlur(mask.clampedToExtent(), softness / 2.5).cropped(mask.extent().rect());
}

namespace transitions {

std::optional<Image> drawShapeWipe(const TransitionCall& call)
{
    const Rect& e = call.extent;
    const double p = call.progress, s = call.softness;
    const double w = e.width, h = e.height;
    const Point centre{e.midX(), e.midY()};
    // Half the diagonal, the distance from the centre to a corner, plus two pixels to spare: about
    // 1103.5 for 1920 x 1080.
    const double reach = std::hypot(w, h) / 2 + 2;
    Image mask;
    switch (call.kind) {
    case TransitionKind::clockWipe: mask = clockSweepMask(e, centre, reach, p); break;
    // The band grows to the width plus the softness, so at the end it overshoots each side by half
    // the softness: 20 pixels for a softness of 40.
    case TransitionKind::barnDoor: mask = barnDoorMask(e, e, p * (w + s), s, h); break;
    case TransitionKind::starWipe: {
        // The notches, at half the outer radius, are the last part to clear the frame. At progress
        // 1 they stand at 1.05 times the reach, beyond the corners, so a smaller factor than 2
        // would leave gaps.
        const double outer = p * 2.1 * reach;
        mask = starMask(e, outer, outer / 2, 0.4 * p, centre);
        break;
    }
    case TransitionKind::checkerboard: {
        const double size = std::min(w, h) / 6;
        // Six squares along the short side; the count across is bounded so
        // that a frame of absurd proportions cannot ask for millions.
        const int columns = int(std::min(std::ceil(w / size), 4096.0));
        const int rows = int(std::min(std::ceil(h / size), 4096.0));
        mask = checkerboardMask(rows, columns, e, p, e, size);
        break;
    }
    case TransitionKind::blinds: mask = blindsMask(e, p); break;
    // The remaining kinds are spelled out instead of using a default, so a compiler that checks
    // switches over enums can point out a newly added kind. Returning here also means the blend
    // below runs only with a mask that was assigned.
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
    // White in the mask shows the first picture, so the incoming one comes first; swapping the two
    // would run the wipe backwards.
    return ravelmoss::blendWithMask(call.to, call.from, softenMask(mask, s)).cropped(e);
}

} // namespace transitions

} // namespace ravelmoss

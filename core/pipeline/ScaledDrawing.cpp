/*
 * Decides, by table lookup alone, whether a transition or an effect can be drawn directly at a
 * reduced frame size. Each of the two enums has its own constant table, and a kind missing from
 * its table gets false, which is the answer that leads to full-size drawing. The same tables are
 * handed out as spans, so whoever walks a span sees exactly the kinds the lookup accepts. No state
 * changes here, so calls may come in any order.
 */
#include "core/pipeline/ScaledDrawing.h"

#include <algorithm>

namespace ravelmoss::FrameRenderer {

namespace {

// Kinds whose sizes are fractions of the frame or that work pixel by pixel.
const TransitionKind transitions[] = {
    TransitionKind::crossDissolve, TransitionKind::fadeThroughBlack, TransitionKind::fadeThroughWhite,
    TransitionKind::blurDissolve, TransitionKind::zoomBlur, TransitionKind::zoomIn, TransitionKind::zoomOut,
    TransitionKind::wipeLeft, TransitionKind::wipeRight, TransitionKind::wipeUp, TransitionKind::wipeDown,
    TransitionKind::wipeBottomLeft, TransitionKind::wipeBottomRight, TransitionKind::circleOpen,
    TransitionKind::circleClose, TransitionKind::flash, TransitionKind::swipe, TransitionKind::clockWipe,
    TransitionKind::barnDoor, TransitionKind::starWipe, TransitionKind::checkerboard, TransitionKind::blinds,
    TransitionKind::dreamSequence, TransitionKind::lightLeak, TransitionKind::smokePuff,
    TransitionKind::tapeSplice, TransitionKind::whipPan, TransitionKind::irisIn, TransitionKind::mosaic,
    TransitionKind::slideLeft, TransitionKind::slideRight, TransitionKind::slideUp, TransitionKind::slideDown,
    TransitionKind::flip, TransitionKind::doorway, TransitionKind::copyMachine,
    TransitionKind::barsSwipe, TransitionKind::pageCurl,
    TransitionKind::rackFocus,
    TransitionKind::leafShutter,
};

// Order has no meaning here, as the lookup may scan the whole table. A new kind left out still
// compiles and answers false.
const EffectKind effects[] = {
    EffectKind::exposure, EffectKind::saturation, EffectKind::contrast, EffectKind::temperature, EffectKind::vibrance,
    EffectKind::highlightsShadows, EffectKind::hue, EffectKind::tint, EffectKind::vignette, EffectKind::mono,
    EffectKind::noir, EffectKind::chrome, EffectKind::instant, EffectKind::fade, EffectKind::process,
    EffectKind::tonal, EffectKind::transfer, EffectKind::sepia, EffectKind::invert, EffectKind::blur,
    EffectKind::zoomBlur, EffectKind::tiltShift, EffectKind::sharpen, EffectKind::bloom, EffectKind::gloom,
    EffectKind::pixellate, EffectKind::hexagons, EffectKind::crystallize, EffectKind::twirl, EffectKind::bump,
    EffectKind::kaleidoscope, EffectKind::rgbSplit, EffectKind::synthwave, EffectKind::starFilter,
    EffectKind::anamorphicFlare, EffectKind::softFocus, EffectKind::bleachBypass, EffectKind::crossProcess,
    EffectKind::dayForNight, EffectKind::halation, EffectKind::threeStrip, EffectKind::splitDiopter,
    EffectKind::spectralStar, EffectKind::lightShafts, EffectKind::prismFilter,
    EffectKind::scopeLetterbox,
};

} // namespace

// The argument's type picks the table, so TransitionKind::zoomBlur and EffectKind::zoomBlur are
// listed and looked up separately.
bool scalesWithCanvas(TransitionKind kind)
{
    return std::find(std::begin(transitions), std::end(transitions), kind) != std::end(transitions);
}

bool scalesWithCanvas(EffectKind kind)
{
    // The scan stops at the first match: EffectKind::blur is found at index 19, while an unlisted
    // kind reaches the end and gives false.
    return std::find(std::begin(effects), std::end(effects), kind) != std::end(effects);
}

// The span views the static table without copying it, so it stays valid after the call.
std::span<const TransitionKind> scaleFreeTransitions() { return transitions; }

std::span<const EffectKind> scaleFreeEffects() { return effects; }

} // namespace ravelmoss::FrameRenderer

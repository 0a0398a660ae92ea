#include "core/transitions/TransitionDispatch.h"

#include "core/transitions/internal/TransitionBodies.h"
#include "core/transitions/scripted/GameTransitions.h"
#include "core/transitions/scripted/MovieTransitions.h"
#include "core/transitions/scripted/PlayCinema.h"
#include "core/transitions/scripted/PlayTransitions.h"
#include "core/transitions/scripted/StageTransitions.h"

namespace ravelmoss {

namespace {

using namespace transitions;

// One row per kind, in catalogue order (see DispatchTable.h for how a body
// joins): what draws it, and whether the plain pictures are returned first
// at progress 0 and below and 1 and above. The dissolve, the fades, the
// slides and the built-in filters draw whatever progress they are given.
constexpr DispatchTable<TransitionKind, TransitionBody> bodies{{{
    {TransitionKind::crossDissolve, {drawCrossDissolve, false}},
    {TransitionKind::fadeThroughBlack, {drawFadeThroughColor, false}},
    {TransitionKind::fadeThroughWhite, {drawFadeThroughColor, false}},
    {TransitionKind::blurDissolve, {drawClassic, true}},
    {TransitionKind::zoomBlur, {drawClassic, true}},
    {TransitionKind::mosaic, {drawClassic, true}},
    {TransitionKind::zoomIn, {drawClassic, true}},
    {TransitionKind::zoomOut, {drawClassic, true}},
    {TransitionKind::wipeLeft, {drawSoftWipe, true}},
    {TransitionKind::wipeRight, {drawSoftWipe, true}},
    {TransitionKind::wipeUp, {drawSoftWipe, true}},
    {TransitionKind::wipeDown, {drawSoftWipe, true}},
    {TransitionKind::wipeBottomLeft, {drawSoftWipe, true}},
    {TransitionKind::wipeBottomRight, {drawSoftWipe, true}},
    {TransitionKind::circleOpen, {drawClassic, true}},
    {TransitionKind::circleClose, {drawClassic, true}},
    {TransitionKind::slideLeft, {drawSlide, false}},
    {TransitionKind::slideRight, {drawSlide, false}},
    {TransitionKind::slideUp, {drawSlide, false}},
    {TransitionKind::slideDown, {drawSlide, false}},
    {TransitionKind::cube, {drawClassic, true}},
    {TransitionKind::flip, {drawClassic, true}},
    {TransitionKind::doorway, {drawClassic, true}},
    {TransitionKind::copyMachine, {drawBuiltIn, false}},
    {TransitionKind::barsSwipe, {drawBuiltIn, false}},
    {TransitionKind::pageCurl, {drawBuiltIn, false}},
    {TransitionKind::pageCurlRight, {drawBuiltIn, false}},
    {TransitionKind::ripple, {drawBuiltIn, false}},
    {TransitionKind::flash, {drawNotYetBuilt, true}},
    {TransitionKind::swipe, {drawBuiltIn, false}},
    {TransitionKind::clockWipe, {drawNotYetBuilt, true}},
    {TransitionKind::barnDoor, {drawNotYetBuilt, true}},
    {TransitionKind::starWipe, {drawNotYetBuilt, true}},
    {TransitionKind::checkerboard, {drawNotYetBuilt, true}},
    {TransitionKind::blinds, {drawNotYetBuilt, true}},
    {TransitionKind::hyperspace, {drawHyperspace, true}},
    {TransitionKind::timeJump, {drawTimeJump, true}},
    {TransitionKind::mapRoute, {drawMapRoute, true}},
    {TransitionKind::filmBurn, {drawNotYetBuilt, true}},
    {TransitionKind::tvOff, {drawNotYetBuilt, true}},
    {TransitionKind::channelChange, {drawNotYetBuilt, true}},
    {TransitionKind::vhsRewind, {drawNotYetBuilt, true}},
    {TransitionKind::digitalRain, {drawDigitalRain, true}},
    {TransitionKind::machineVision, {drawMachineVision, true}},
    {TransitionKind::dreamSequence, {drawDreamSequence, true}},
    {TransitionKind::pencilSketch, {drawPencilSketch, true}},
    {TransitionKind::enhance, {drawEnhance, true}},
    {TransitionKind::spinningHeadline, {drawSpinningHeadline, true}},
    {TransitionKind::cueMarks, {drawNotYetBuilt, true}},
    {TransitionKind::camcorder, {drawNotYetBuilt, true}},
    {TransitionKind::vcrBlueScreen, {drawNotYetBuilt, true}},
    {TransitionKind::lightLeak, {drawNotYetBuilt, true}},
    {TransitionKind::countdownLeader, {drawCountdownLeader, true}},
    {TransitionKind::slideProjector, {drawSlideProjector, true}},
    {TransitionKind::instantPhoto, {drawInstantPhoto, true}},
    {TransitionKind::reelRunOut, {drawNotYetBuilt, true}},
    {TransitionKind::lostLoop, {drawNotYetBuilt, true}},
    {TransitionKind::contactSheet, {drawContactSheet, true}},
    {TransitionKind::degauss, {drawNotYetBuilt, true}},
    {TransitionKind::testCard, {drawNotYetBuilt, true}},
    {TransitionKind::splitFlap, {drawSplitFlap, true}},
    {TransitionKind::videoWall, {drawVideoWall, true}},
    {TransitionKind::morph, {drawMorph, true}},
    {TransitionKind::battleSwirl, {drawBattleSwirl, true}},
    {TransitionKind::tapeLoading, {drawTapeLoading, true}},
    {TransitionKind::laserShow, {drawLaserShow, true}},
    {TransitionKind::screenMelt, {drawScreenMelt, true}},
    {TransitionKind::dotMatrixPrint, {drawDotMatrixPrint, true}},
    {TransitionKind::mode7Floor, {drawMode7Floor, true}},
    {TransitionKind::explosion, {drawExplosion, true}},
    {TransitionKind::smokePuff, {drawSmokePuff, true}},
    {TransitionKind::cinemaCurtain, {drawCinemaCurtain, true}},
    {TransitionKind::tapeSplice, {drawNotYetBuilt, true}},
    {TransitionKind::inTheCinema, {drawInTheCinema, true}},
    {TransitionKind::flatbedEditor, {drawFlatbedEditor, true}},
    {TransitionKind::opticalDissolve, {drawNotYetBuilt, true}},
    {TransitionKind::silentFilm, {drawNotYetBuilt, true}},
    {TransitionKind::whipPan, {drawNotYetBuilt, true}},
    {TransitionKind::rackFocus, {drawNotYetBuilt, true}},
    {TransitionKind::leafShutter, {drawNotYetBuilt, true}},
    {TransitionKind::windscreenWiper, {drawWindscreenWiper, true}},
    {TransitionKind::rearProjection, {drawNotYetBuilt, true}},
    {TransitionKind::digitized, {drawNotYetBuilt, true}},
    {TransitionKind::dominoes, {drawNotYetBuilt, true}},
    {TransitionKind::shatteredGlass, {drawShatteredGlass, true}},
    {TransitionKind::jigsaw, {drawNotYetBuilt, true}},
    {TransitionKind::flood, {drawFlood, true}},
    {TransitionKind::trailerCard, {drawTrailerCard, true}},
    {TransitionKind::computerTerminal, {drawComputerTerminal, true}},
    {TransitionKind::clapperboard, {drawClapperboard, true}},
    {TransitionKind::overheadProjector, {drawOverheadProjector, true}},
    {TransitionKind::irisIn, {drawNotYetBuilt, true}},
    {TransitionKind::facialRecognition, {drawNotYetBuilt, true}},
    {TransitionKind::sunFlare, {drawNotYetBuilt, true}},
    {TransitionKind::stickerPeel, {drawNotYetBuilt, true}},
    {TransitionKind::sitcomCredits, {drawNotYetBuilt, true}},
}}};

} // namespace

TransitionBody transitionBody(TransitionKind kind)
{
    return bodies[kind];
}

} // namespace ravelmoss

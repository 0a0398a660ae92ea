/*
 * Maps each transition kind to the function that draws it and to a flag saying whether the plain
 * pictures are handed back at the ends before that function is asked. The table is a compile-time
 * constant with no mutable state, so lookups need no set-up and no lock.
 * TransitionRenderer::render reads a row first, tests the flag against the progress, and only then
 * fills in a TransitionCall and calls the row's function. Several kinds share one function, such
 * as the six wipes on drawSoftWipe, so such a function must tell them apart by the kind in the
 * call. A row marked false sends its function progress of 0 and below and of 1 and above too.
 */
#include "core/transitions/TransitionDispatch.h"

#include "core/transitions/internal/TransitionBodies.h"
#include "core/transitions/scripted/CubePuzzle.h"
#include "core/transitions/scripted/CutoutSitcom.h"
#include "core/transitions/scripted/CutoutSticker.h"
#include "core/transitions/scripted/DupeLook.h"
#include "core/transitions/scripted/FaceRecognitionTransition.h"
#include "core/transitions/scripted/film/CueMarks.h"
#include "core/transitions/scripted/film/FilmBurn.h"
#include "core/transitions/scripted/film/LostLoop.h"
#include "core/transitions/scripted/film/ReelRunOut.h"
#include "core/transitions/scripted/film/SilentFilm.h"
#include "core/transitions/scripted/film/TapeSplice.h"
#include "core/transitions/scripted/game/BattleSwirl.h"
#include "core/transitions/scripted/game/DotMatrixPrint.h"
#include "core/transitions/scripted/game/Mode7Floor.h"
#include "core/transitions/scripted/game/ScreenMelt.h"
#include "core/transitions/scripted/game/TapeLoading.h"
#include "core/transitions/scripted/lens/LeafShutter.h"
#include "core/transitions/scripted/lens/LightLeak.h"
#include "core/transitions/scripted/lens/RackFocus.h"
#include "core/transitions/scripted/lens/SunFlare.h"
#include "core/transitions/scripted/lens/WhipPan.h"
#include "core/transitions/scripted/movie/ComputerTerminal.h"
#include "core/transitions/scripted/movie/DigitalRain.h"
#include "core/transitions/scripted/movie/Hyperspace.h"
#include "core/transitions/scripted/movie/MapRoute.h"
#include "core/transitions/scripted/movie/TimeJump.h"
#include "core/transitions/scripted/movie/TrailerCard.h"
#include "core/transitions/scripted/PlayCinema.h"
#include "core/transitions/scripted/play/ContactSheet.h"
#include "core/transitions/scripted/play/FlatbedEditor.h"
#include "core/transitions/scripted/play/InstantPhoto.h"
#include "core/transitions/scripted/play/LaserShow.h"
#include "core/transitions/scripted/play/OverheadProjector.h"
#include "core/transitions/scripted/play/SlideProjector.h"
#include "core/transitions/scripted/play/SplitFlap.h"
#include "core/transitions/scripted/play/VideoWall.h"
#include "core/transitions/scripted/play/WindscreenWiper.h"
#include "core/transitions/scripted/RearProjectionTransition.h"
#include "core/transitions/scripted/stage/CinemaCurtain.h"
#include "core/transitions/scripted/stage/Clapperboard.h"
#include "core/transitions/scripted/stage/CountdownLeader.h"
#include "core/transitions/scripted/stage/Digitized.h"
#include "core/transitions/scripted/stage/Dominoes.h"
#include "core/transitions/scripted/stage/Explosion.h"
#include "core/transitions/scripted/stage/SmokePuff.h"
#include "core/transitions/scripted/tv/Camcorder.h"
#include "core/transitions/scripted/tv/ChannelChange.h"
#include "core/transitions/scripted/tv/Degauss.h"
#include "core/transitions/scripted/tv/TestCard.h"
#include "core/transitions/scripted/tv/TvOff.h"
#include "core/transitions/scripted/tv/VcrBlueScreen.h"
#include "core/transitions/scripted/tv/VhsRewind.h"
#include "core/transitions/scripted/wipe/Flash.h"
#include "core/transitions/scripted/wipe/IrisIn.h"
#include "core/transitions/scripted/wipe/ShapeWipe.h"

namespace ravelmoss {

// Nested in transitions so that the table names the bodies as they stand,
// with no using-directive to reach the files compiled after this one.
namespace transitions::transitionDispatch {
namespace {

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
    {TransitionKind::flash, {drawFlash, true}},
    {TransitionKind::swipe, {drawBuiltIn, false}},
    {TransitionKind::clockWipe, {drawShapeWipe, true}},
    {TransitionKind::barnDoor, {drawShapeWipe, true}},
    {TransitionKind::starWipe, {drawShapeWipe, true}},
    {TransitionKind::checkerboard, {drawShapeWipe, true}},
    {TransitionKind::blinds, {drawShapeWipe, true}},
    {TransitionKind::hyperspace, {drawHyperspace, true}},
    {TransitionKind::timeJump, {drawTimeJump, true}},
    {TransitionKind::mapRoute, {drawMapRoute, true}},
    {TransitionKind::filmBurn, {drawFilmBurn, true}},
    {TransitionKind::tvOff, {drawTvOff, true}},
    {TransitionKind::channelChange, {drawChannelChange, true}},
    {TransitionKind::vhsRewind, {drawVhsRewind, true}},
    {TransitionKind::digitalRain, {drawDigitalRain, true}},
    {TransitionKind::machineVision, {drawMachineVision, true}},
    {TransitionKind::dreamSequence, {drawDreamSequence, true}},
    {TransitionKind::pencilSketch, {drawPencilSketch, true}},
    {TransitionKind::enhance, {drawEnhance, true}},
    {TransitionKind::spinningHeadline, {drawSpinningHeadline, true}},
    {TransitionKind::cueMarks, {drawCueMarks, true}},
    {TransitionKind::camcorder, {drawCamcorder, true}},
    {TransitionKind::vcrBlueScreen, {drawVcrBlueScreen, true}},
    {TransitionKind::lightLeak, {drawLightLeak, true}},
    {TransitionKind::countdownLeader, {drawCountdownLeader, true}},
    {TransitionKind::slideProjector, {drawSlideProjector, true}},
    {TransitionKind::instantPhoto, {drawInstantPhoto, true}},
    {TransitionKind::reelRunOut, {drawReelRunOut, true}},
    {TransitionKind::lostLoop, {drawLostLoop, true}},
    {TransitionKind::contactSheet, {drawContactSheet, true}},
    {TransitionKind::degauss, {drawDegauss, true}},
    {TransitionKind::testCard, {drawTestCard, true}},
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
    {TransitionKind::tapeSplice, {drawTapeSplice, true}},
    {TransitionKind::inTheCinema, {drawInTheCinema, true}},
    {TransitionKind::flatbedEditor, {drawFlatbedEditor, true}},
    {TransitionKind::opticalDissolve, {drawOpticalDissolve, true}},
    {TransitionKind::silentFilm, {drawSilentFilm, true}},
    {TransitionKind::whipPan, {drawWhipPan, true}},
    {TransitionKind::rackFocus, {drawRackFocus, true}},
    {TransitionKind::leafShutter, {drawLeafShutter, true}},
    {TransitionKind::windscreenWiper, {drawWindscreenWiper, true}},
    {TransitionKind::rearProjection, {drawRearProjection, true}},
    {TransitionKind::digitized, {drawDigitized, true}},
    {TransitionKind::dominoes, {drawDominoes, true}},
    {TransitionKind::shatteredGlass, {drawShatteredGlass, true}},
    {TransitionKind::jigsaw, {drawJigsaw, true}},
    {TransitionKind::flood, {drawFlood, true}},
    {TransitionKind::trailerCard, {drawTrailerCard, true}},
    {TransitionKind::computerTerminal, {drawComputerTerminal, true}},
    {TransitionKind::clapperboard, {drawClapperboard, true}},
    {TransitionKind::overheadProjector, {drawOverheadProjector, true}},
    {TransitionKind::irisIn, {drawIrisIn, true}},
    {TransitionKind::facialRecognition, {drawFacialRecognition, true}},
    {TransitionKind::sunFlare, {drawSunFlare, true}},
    {TransitionKind::stickerPeel, {drawStickerPeel, true}},
    {TransitionKind::sitcomCredits, {drawSitcomCredits, true}},
}}};

} // namespace
} // namespace transitions::transitionDispatch

// Indexes the table by kind and returns the row by value, so the caller holds its own copy of a
// function pointer and a flag. For wipeUp that is drawSoftWipe with true: at progress 0 render
// returns the outgoing picture and drawSoftWipe is not called. For slideUp it is drawSlide with
// false: at progress 0 drawSlide still runs, with whatever offsets the geometry gives there, as
// long as the frame has an area. Changing a flag to false therefore needs a function that copes
// with progress outside 0 to 1.
TransitionBody transitionBody(TransitionKind kind)
{
    // The table sits in an unnamed namespace, so it can be named in this source file alone; its
    // members are still reachable through the enclosing namespace, hence the qualified name. This
    // function itself has to stay directly in ravelmoss to match its declaration in the header.
    return transitions::transitionDispatch::bodies[kind];
}

} // namespace ravelmoss

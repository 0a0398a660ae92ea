/*
 * Maps an effect kind to the plain function that draws it, so that the renderer needs no knowledge
 * of the single drawings. The table is a compile-time constant with no mutable state, and
 * `effectBody` is the one way into it from outside. Several kinds can share a body: the `look`
 * rows all lead to one function, and lensFlare, spectralStar, lightShafts and prismFilter to
 * another. A function pointer carries no kind, so a shared body can tell its kinds apart only by
 * the effect inside the `EffectCall` it is given. Nothing is drawn here; `EffectRenderer::render`
 * makes the call.
 */
#include "core/effects/EffectDispatch.h"

#include "core/effects/internal/EffectBodies.h"
#include "core/effects/internal/LightBodies.h"
#include "core/effects/internal/ParticleBodies.h"
#include "core/effects/internal/VisionBodies.h"

namespace ravelmoss {

namespace {

// One row per kind, in catalogue order (see DispatchTable.h for how a body
// joins). An empty body draws nothing yet and leaves the picture as it was:
// the vision, particle, light and weather kinds join with their drawings.
constexpr DispatchTable<EffectKind, EffectBody> bodies{{{
    {EffectKind::exposure, effectBodies::exposure},
    {EffectKind::saturation, effectBodies::saturation},
    {EffectKind::contrast, effectBodies::contrast},
    {EffectKind::temperature, effectBodies::temperature},
    {EffectKind::vibrance, effectBodies::vibrance},
    {EffectKind::highlightsShadows, effectBodies::highlightsShadows},
    {EffectKind::hue, effectBodies::hue},
    {EffectKind::tint, effectBodies::tint},
    {EffectKind::vignette, effectBodies::vignette},
    {EffectKind::mono, effectBodies::mono},
    {EffectKind::noir, effectBodies::noir},
    {EffectKind::chrome, effectBodies::chrome},
    {EffectKind::instant, effectBodies::instant},
    {EffectKind::fade, effectBodies::fade},
    {EffectKind::process, effectBodies::process},
    {EffectKind::tonal, effectBodies::tonal},
    {EffectKind::transfer, effectBodies::transfer},
    {EffectKind::sepia, effectBodies::sepia},
    {EffectKind::invert, effectBodies::invert},
    {EffectKind::posterize, effectBodies::posterize},
    {EffectKind::thermal, effectBodies::thermal},
    {EffectKind::machineVision, effectBodies::machineVision},
    {EffectKind::motionTracker, effectBodies::motionTracker},
    {EffectKind::glowingFingertip, particleBodies::glowingFingertip},
    {EffectKind::electricPower, effectBodies::electricPower},
    {EffectKind::spellSparks, particleBodies::spellSparks},
    {EffectKind::voiceprint, particleBodies::voiceprint},
    {EffectKind::xRay, effectBodies::xRay},
    {EffectKind::blur, effectBodies::blur},
    {EffectKind::zoomBlur, effectBodies::zoomBlur},
    {EffectKind::motionBlur, effectBodies::motionBlur},
    {EffectKind::bokeh, effectBodies::bokeh},
    {EffectKind::tiltShift, effectBodies::tiltShift},
    {EffectKind::sharpen, effectBodies::sharpen},
    {EffectKind::bloom, effectBodies::bloom},
    {EffectKind::gloom, effectBodies::gloom},
    {EffectKind::comic, effectBodies::comic},
    {EffectKind::pixellate, effectBodies::pixellate},
    {EffectKind::hexagons, effectBodies::hexagons},
    {EffectKind::crystallize, effectBodies::crystallize},
    {EffectKind::pointillize, effectBodies::pointillize},
    {EffectKind::edges, effectBodies::edges},
    {EffectKind::halftone, effectBodies::halftone},
    {EffectKind::twirl, effectBodies::twirl},
    {EffectKind::bump, effectBodies::bump},
    {EffectKind::kaleidoscope, effectBodies::kaleidoscope},
    {EffectKind::vhs, effectBodies::look},
    {EffectKind::crtTV, effectBodies::look},
    {EffectKind::scanlines, effectBodies::look},
    {EffectKind::rgbSplit, effectBodies::look},
    {EffectKind::filmGrain, effectBodies::look},
    {EffectKind::oldFilm, effectBodies::look},
    {EffectKind::hologram, effectBodies::look},
    {EffectKind::neon, effectBodies::look},
    {EffectKind::synthwave, effectBodies::look},
    {EffectKind::super8, effectBodies::look},
    {EffectKind::starFilter, effectBodies::look},
    {EffectKind::anamorphicFlare, effectBodies::look},
    {EffectKind::softFocus, effectBodies::look},
    {EffectKind::camcorder, effectBodies::look},
    {EffectKind::nightVision, effectBodies::look},
    {EffectKind::securityCamera, effectBodies::look},
    {EffectKind::gameBoy, effectBodies::look},
    {EffectKind::bleachBypass, effectBodies::look},
    {EffectKind::crossProcess, effectBodies::look},
    {EffectKind::disposableCamera, effectBodies::look},
    {EffectKind::dayForNight, effectBodies::look},
    {EffectKind::mirrorBall, effectBodies::mirrorBall},
    {EffectKind::colourClash, effectBodies::look},
    {EffectKind::cga, effectBodies::look},
    {EffectKind::halation, effectBodies::look},
    {EffectKind::threeStrip, effectBodies::look},
    {EffectKind::scopeLetterbox, effectBodies::look},
    {EffectKind::splitDiopter, effectBodies::look},
    {EffectKind::inTheCinema, effectBodies::look},
    {EffectKind::holoprojector, effectBodies::holoprojector},
    {EffectKind::spotlight, effectBodies::spotlight},
    {EffectKind::kineticWall, effectBodies::kineticWall},
    {EffectKind::confettiDrop, particleBodies::confettiDrop},
    {EffectKind::snowfall, particleBodies::snowfall},
    {EffectKind::cherryBlossom, particleBodies::cherryBlossom},
    {EffectKind::fallingLeaves, particleBodies::fallingLeaves},
    {EffectKind::bubbles, particleBodies::bubbles},
    {EffectKind::fireworks, particleBodies::fireworks},
    {EffectKind::sandstorm, effectBodies::sandstorm},
    {EffectKind::rainfall, effectBodies::rainfall},
    {EffectKind::embers, particleBodies::embers},
    {EffectKind::fireflies, particleBodies::fireflies},
    {EffectKind::sunlitDust, particleBodies::sunlitDust},
    {EffectKind::groundFog, effectBodies::groundFog},
    {EffectKind::stageSmoke, particleBodies::stageSmoke},
    {EffectKind::goldenHour, effectBodies::goldenHour},
    {EffectKind::coldBreath, effectBodies::coldBreath},
    {EffectKind::clones, effectBodies::clones},
    {EffectKind::lensFlare, effectBodies::lensFlare},
    {EffectKind::spectralStar, effectBodies::lensFlare},
    {EffectKind::lightShafts, effectBodies::lensFlare},
    {EffectKind::prismFilter, effectBodies::lensFlare},
}}};

} // namespace

// Looking up a body neither draws nor allocates, so it can be done for each effect of each frame.
// For example, snowfall gives `particleBodies::snowfall`, while cga and halation both give
// `effectBodies::look`. The result has to be tested before it is called, because calling a null
// function pointer is undefined; `render` does this with `!body`. Two different outcomes therefore
// leave the picture as it was: a null pointer here, and a body that runs but returns no value.
// `render` answers both with the request's own picture.
EffectBody effectBody(EffectKind kind)
{
    // The kind itself is the key, so a new kind needs its own row in the table. It also needs a
    // case in `wantsFastMatte` and in `litRoom` in EffectRenderer.cpp, whose switches have no
    // default and end in `unreachable()`. `needsPrevious` is different: it quietly answers false
    // for a kind it does not name, so a kind that reads the previous frame has to be added there
    // by hand.
    return bodies[kind];
}

} // namespace ravelmoss

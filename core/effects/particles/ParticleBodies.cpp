// The particle kinds as the effect dispatch calls them: each reads its
// parameters, the person matte (the caller's, else the person found in the
// picture) and the layer's identity, which keys the state it keeps.

#include "core/effects/internal/ParticleBodies.h"

#include "core/model/EffectParameter.h"

#include <limits>

#include "core/effects/particles/Confetti.h"
#include "core/effects/particles/Dust.h"
#include "core/effects/particles/Meadow.h"
#include "core/effects/particles/Fire.h"
#include "core/effects/particles/Fireworks.h"
#include "core/effects/particles/Soap.h"
#include "core/effects/particles/SpellSparks.h"
#include "core/effects/particles/StageSmoke.h"
#include "core/effects/particles/Voiceprint.h"
#include "core/effects/vision/HandPose.h"

namespace ravelmoss::particleBodies {

namespace {

Output fall(const EffectCall& c, Confetti::Look look, double size)
{
    return Confetti::render(c.image, c.subjectMask(), look, c.rect, c.time, c.value("mix"), size, c.effect.enlarge(),
                            c.effect.id);
}

} // namespace

Output confettiDrop(const EffectCall& c) { return fall(c, {Confetti::Look::Kind::confetti, 0}, c.value("size")); }
Output snowfall(const EffectCall& c) { return fall(c, {Confetti::Look::Kind::snow, 0}, 0.5); }
Output cherryBlossom(const EffectCall& c) { return fall(c, {Confetti::Look::Kind::blossom, 0}, 0.5); }
Output fallingLeaves(const EffectCall& c)
{
    return fall(c, {Confetti::Look::Kind::leaves, float(c.value("autumn"))}, 0.5);
}

Output bubbles(const EffectCall& c)
{
    return Soap::render(c.image, c.subjectMask(), c.rect, c.time, c.value("mix"), c.value("size"), c.effect.enlarge(),
                        c.effect.id);
}

Output fireworks(const EffectCall& c)
{
    return Display::render(c.image, c.subjectMask(), c.rect, c.time, c.value("shells"), c.value("darkness"),
                           c.effect.enlarge());
}

Output embers(const EffectCall& c)
{
    return Fire::render(c.image, c.subjectMask(), c.rect, c.time, c.value("embers"), c.value("heat"),
                        c.effect.enlarge(), c.effect.id);
}

Output fireflies(const EffectCall& c)
{
    return Meadow::render(c.image, c.subjectMask(), c.rect, c.time, c.value("fireflies"), c.value("dusk"),
                          c.effect.enlarge(), c.effect.id);
}

Output sunlitDust(const EffectCall& c)
{
    return Dust::render(c.image, c.subjectMask(), c.rect, c.time, c.value("motes"), c.value("beam"),
                        c.effect.enlarge(), c.effect.id);
}

Output glowingFingertip(const EffectCall& c)
{
    const auto finder = c.request.handFinder ? c.request.handFinder : HandPoseFinder::standard();
    return Fingertip::render(c.image, c.rect, c.time, c.value("intensity"), c.value("size"), *finder);
}

Output spellSparks(const EffectCall& c)
{
    std::optional<SpellSparks::LayerHands> layer;
    if (c.request.listening && c.request.listening->hands)
        layer = SpellSparks::LayerHands{*c.request.listening->hands, c.request.listening->seconds};
    // The library's icons ask for an enlarged drawing: they show the figure.
    const auto stored = c.effect.parameters.find(std::string(EffectParameter::enlargeKey));
    const bool demo = stored != c.effect.parameters.end() && stored->second > 1;
    const auto finder = c.request.handFinder ? c.request.handFinder : HandPoseFinder::standard();
    return SpellSparks::render(c.image, layer, demo, c.rect, c.time, c.value("amount"), c.value("linger"),
                               c.effect.enlarge(), *finder);
}

Output voiceprint(const EffectCall& c)
{
    const auto& listening = c.request.listening;
    // A layer over silent footage, or whose sound is still being analysed,
    // has no heard sound but still its own span: the console grows from the
    // layer's start and closes at its end. The previews' empty record (no
    // sound, no span) and no record at all run on the caller's clock without
    // an end, so the library's icon and the viewer's sample show the console.
    if (listening && listening->heard)
        return Voiceprint::render(c.image, true, listening->heard->words, listening->heard->levels, listening->seconds,
                                  listening->length, c.rect, c.value("size"));
    if (listening && listening->length > 0)
        return Voiceprint::render(c.image, false, {}, {}, listening->seconds, listening->length, c.rect,
                                  c.value("size"));
    return Voiceprint::render(c.image, false, {}, {}, c.time, std::numeric_limits<double>::infinity(), c.rect,
                              c.value("size"));
}

Output stageSmoke(const EffectCall& c)
{
    return StageSmoke::render(c.image, c.subjectMask(), c.rect, c.time, c.value("smoke"), c.value("colour"), c.effect.id);
}

} // namespace ravelmoss::particleBodies

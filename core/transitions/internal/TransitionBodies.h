#pragma once

// The draw functions of the dispatch table's rows, one per route.

#include "core/transitions/TransitionDispatch.h"

namespace ravelmoss::transitions {

using Drawn = std::optional<image::Image>;

// Drawn by the dispatch itself.
Drawn drawCrossDissolve(const TransitionCall& call);
Drawn drawFadeThroughColor(const TransitionCall& call);
Drawn drawSoftWipe(const TransitionCall& call);
Drawn drawSlide(const TransitionCall& call);

// The bodies.
Drawn drawClassic(const TransitionCall& call);
Drawn drawBuiltIn(const TransitionCall& call);
Drawn drawFlood(const TransitionCall& call);
Drawn drawDreamSequence(const TransitionCall& call);
Drawn drawPencilSketch(const TransitionCall& call);
Drawn drawEnhance(const TransitionCall& call);
Drawn drawSpinningHeadline(const TransitionCall& call);
Drawn drawShatteredGlass(const TransitionCall& call);
Drawn drawMorph(const TransitionCall& call);
Drawn drawMachineVision(const TransitionCall& call);

} // namespace ravelmoss::transitions

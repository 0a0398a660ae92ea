// The machine-vision transition: the outgoing picture scanned in the first
// half, the incoming one in the second, with the display flickering in and
// out at the ends.

#include "core/effects/vision/MachineVision.h"
#include "core/transitions/internal/TransitionBodies.h"

namespace ravelmoss::transitions {

Drawn drawMachineVision(const TransitionCall& call)
{
    return MachineVision::transition(call.from, call.to, call.frameIndex(), call.frames, call.progress, call.extent);
}

} // namespace ravelmoss::transitions

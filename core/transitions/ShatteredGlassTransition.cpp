#include "core/render/stage/ShatteredGlass.h"
#include "core/transitions/internal/TransitionBodies.h"

namespace ravelmoss::transitions {

// The pane is built and drawn by the 3-D stage; the dispatch only hands it the pictures.
Drawn drawShatteredGlass(const TransitionCall& call)
{
    return TransitionRenderer::renderShatteredGlass(call.from, call.to, call.progress, call.extent);
}

} // namespace ravelmoss::transitions

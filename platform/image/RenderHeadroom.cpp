/*
 * Keeps one number per thread, which nested scopes replace and then restore.
 */
#include "platform/image/RenderHeadroom.h"

namespace ravelmoss::image {

namespace {
thread_local double headroom = 1.0;
}

double renderHeadroom() { return headroom; }

RenderHeadroomScope::RenderHeadroomScope(double h) : previous_(headroom) { headroom = h; }
// Must run on the constructing thread, innermost scope first.
RenderHeadroomScope::~RenderHeadroomScope() { headroom = previous_; }

} // namespace ravelmoss::image

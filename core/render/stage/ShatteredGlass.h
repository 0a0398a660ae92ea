#pragma once

// The shattered-glass transition: the outgoing picture becomes a pane of
// glass; a blow cracks it in a spider-web, the shards tilt as the cracks
// reach them, a fine bright line runs along each crack, then the shards fly
// off, the nearest first, tumbling and falling, until the incoming picture
// behind them is clear. Drawn on the stage; the pane comes from the shared
// pane cache. Stateless; any render thread.

#include "platform/image/Image.h"

namespace ravelmoss::TransitionRenderer {

// `progress` runs 0…1 over the transition. Without a graphics device, for an
// extent under one pixel or not finite, or when the stage cannot draw: a
// cut (the outgoing picture below 0.5, the incoming one from 0.5). A
// progress that is not a number gives the outgoing picture unchanged.
image::Image renderShatteredGlass(const image::Image& from, const image::Image& to, double progress,
                                  const Rect& extent);

} // namespace ravelmoss::TransitionRenderer

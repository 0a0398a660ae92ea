#pragma once

// A wall of television monitors that switch one by one, in a snake, from
// the outgoing picture to the incoming one.

#include "core/transitions/internal/TransitionBodies.h"
#include "platform/image/Image.h"

#include <cstdint>
#include <vector>

namespace ravelmoss::transitions {
Drawn drawVideoWall(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

// One monitor of the video wall: what it shows (0 its piece of the outgoing
// picture, 1 the whole incoming picture, 2 its piece of the incoming one),
// how far its picture rolls and how much snow covers it.
struct WallMonitor {
    double content = 0, roll = 0, snow = 0;
    bool operator==(const WallMonitor&) const = default;
};
struct WallLayout {
    int columns = 2, rows = 3;
    bool operator==(const WallLayout&) const = default;
};
WallLayout videoWallLayout(const Rect& extent);
// The monitors, row by row from the top, at this frame and progress.
std::vector<WallMonitor> videoWallStates(std::int64_t frame, std::int64_t frames, double progress,
                                         const WallLayout& layout);
// One pixel per monitor, read exactly by the wall's kernel.
image::Image wallMonitorTable(const std::vector<WallMonitor>& monitors);
image::Image renderVideoWall(const image::Image& from, const image::Image& to, std::int64_t frame,
                             std::int64_t frames, double progress, const Rect& extent);

} // namespace ravelmoss::TransitionRenderer

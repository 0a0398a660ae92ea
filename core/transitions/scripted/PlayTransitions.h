#pragma once

// The playful transitions: concert lasers through haze, a station's
// split-flap board, a wall of television monitors and a slide projector. Each body is a pure function of its arguments (the
// letters' atlas is drawn once and kept) and returns a picture cropped to
// the extent.

#include "core/transitions/internal/TransitionBodies.h"
#include "platform/image/Image.h"

#include <cstdint>
#include <vector>

namespace ravelmoss {

namespace TransitionRenderer {

// `frames` is the transition's length; the beams move with p × (frames + 1).
image::Image renderLaserShow(const image::Image& from, const image::Image& to, std::int64_t frames, double progress,
                             const Rect& extent);

// The board's modules, their timing and how much of the board shows.
struct SplitFlapSettings {
    double columns = 1, rows = 1, clock = 0, flap = 0.1, steps = 2, shutter = 0, shown = 0, seed = 21;
    bool operator==(const SplitFlapSettings&) const = default;
};
SplitFlapSettings splitFlapSettings(double progress, std::int64_t frames, const Rect& extent);
image::Image renderSplitFlap(const image::Image& from, const image::Image& to, const SplitFlapSettings& settings);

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

// The slide moved up by `offset` and smeared vertically by `blur`.
image::Image moveSlide(const image::Image& image, double offset, double blur);
image::Image renderSlideProjector(const image::Image& from, const image::Image& to, double progress,
                                  const Rect& extent);

} // namespace TransitionRenderer

namespace transitions {

Drawn drawLaserShow(const TransitionCall& call);
Drawn drawSplitFlap(const TransitionCall& call);
Drawn drawVideoWall(const TransitionCall& call);
Drawn drawSlideProjector(const TransitionCall& call);

} // namespace transitions

} // namespace ravelmoss

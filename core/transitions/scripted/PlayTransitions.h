#pragma once

// The playful transitions: concert lasers through haze, a station's
// split-flap board, a wall of television monitors, a slide projector, an
// instant photo, a windscreen wiper in the rain, a contact sheet, an overhead
// projector and a flatbed editing table. Each body is a pure function of its arguments (the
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

// A flash, then an instant print of the incoming picture develops over the
// outgoing one and the view zooms into it.
image::Image renderInstantPhoto(const image::Image& from, const image::Image& to, double progress,
                                const Rect& extent);

// A rivulet of rain running down the glass in jerks: its track, where it
// started and where its head is now (head ≤ top, y up).
struct WiperRunner {
    double x = 0, top = 0, head = 0;
    bool operator==(const WiperRunner&) const = default;
};
// The wiper blade turning about `pivot`, the share of the glass holding beads
// and the runners.
struct Wiper {
    Point pivot;
    double angle = 0, rain = 0;
    std::vector<WiperRunner> runners;
    double seed = 13;
};
// The runners that have started by `t` (progress / 0.8), at most eight.
std::vector<WiperRunner> wiperRunners(double t, const Rect& extent);
// Rain on the glass over `outside`, the glass behind the blade showing `swept`.
image::Image renderWindscreenRain(const image::Image& outside, const image::Image& blurred,
                                  const image::Image& swept, const Wiper& wiper);

// The outgoing frame pulls back into a contact sheet of film strips; a
// grease pencil rings the next frame and a loupe pushes into it.
image::Image renderContactSheet(const image::Image& from, const image::Image& to, double progress,
                                const Rect& extent);

// Transparencies swapped by hand on an overhead projector's lit stage.
image::Image renderOverheadProjector(const image::Image& from, const image::Image& to, double progress,
                                     const Rect& extent);

// The picture in a film-editing table's viewer: the view pulls back to the
// table, the spliced strip races through the gate, and pushes in again.
image::Image renderFlatbedEditor(const image::Image& from, const image::Image& to, std::int64_t frame,
                                 std::int64_t frames, double progress, const Rect& extent);
// The picture resized to exactly width × height with its corner at the
// origin, through a Lanczos reduction: the editor's strip and viewer frames
// are a tenth of the picture or less, where a bilinear one aliases detail.
// Empty for an empty or endless picture or a size without area.
image::Image lanczosResize(const image::Image& picture, double width, double height);

} // namespace TransitionRenderer

namespace transitions {

Drawn drawLaserShow(const TransitionCall& call);
Drawn drawSplitFlap(const TransitionCall& call);
Drawn drawVideoWall(const TransitionCall& call);
Drawn drawSlideProjector(const TransitionCall& call);
Drawn drawInstantPhoto(const TransitionCall& call);
Drawn drawWindscreenWiper(const TransitionCall& call);
Drawn drawContactSheet(const TransitionCall& call);
Drawn drawOverheadProjector(const TransitionCall& call);
Drawn drawFlatbedEditor(const TransitionCall& call);

} // namespace transitions

} // namespace ravelmoss

#pragma once

// The smoke, fire and stage transitions: puffs of smoke, an explosion, the
// cinema curtains, the clapperboard and the countdown leader. Each body is a
// pure function of its arguments (the slate is drawn once per size and kept)
// and returns a picture cropped to the extent.

#include "core/transitions/internal/TransitionBodies.h"
#include "platform/image/Image.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ravelmoss {

namespace RetroKernels {

// One puff of smoke in the coordinates of the pass it is drawn in.
struct Puff {
    Point centre;
    double radius = 0;
    double seed = 0;
    bool operator==(const Puff&) const = default;
};

// The smoke of up to 20 puffs alone, premultiplied, over `extent`: look =
// (time, thin, scale, count), air = (haze, field centre x, field centre y,
// spread). Nothing without the kernel, for an empty list or one of more
// than 20 puffs.
std::optional<image::Image> smokePuffsImage(const Rect& extent, const std::vector<Puff>& puffs, double time,
                                            double thin, double scale, double haze, Point fieldCentre,
                                            double spread);

} // namespace RetroKernels

namespace TransitionRenderer {

image::Image renderSmokePuff(const image::Image& from, const image::Image& to, double progress, const Rect& extent);
image::Image renderExplosion(const image::Image& from, const image::Image& to, std::int64_t frame, double progress,
                             const Rect& extent);
image::Image renderCinemaCurtain(const image::Image& from, const image::Image& to, double progress,
                                 const Rect& extent, double projection);

// The slate of the clapperboard, drawn once per size s and kept: the board
// with its fixed stick, the hinged stick closed, the hinge it turns about and
// the canvas both lie on (origin at the canvas's lower-left corner).
struct SlateParts {
    image::Image board;
    image::Image top;
    Point hinge;
    Size size;
};
SlateParts slateParts(double s);
image::Image renderClapperboard(const image::Image& from, const image::Image& to, std::int64_t frame,
                                std::int64_t frames, double progress, const Rect& extent);

// One card of the film leader: the number with the clock swept to `sweep`
// (none on the last card), dust, flicker, vignette, weave and grain of frame.
image::Image renderCountdownLeader(int number, std::optional<double> sweep, std::int64_t frame, const Rect& extent);

// What the leader shows on a frame of a transition `frames` long.
struct LeaderFrame {
    enum class Show { from, card, black, to } show = Show::from;
    int number = 0;
    std::optional<double> sweep;
    bool operator==(const LeaderFrame&) const = default;
};
LeaderFrame countdownLeaderFrame(std::int64_t frame, std::int64_t frames);

} // namespace TransitionRenderer

namespace transitions {

Drawn drawSmokePuff(const TransitionCall& call);
Drawn drawExplosion(const TransitionCall& call);
Drawn drawCinemaCurtain(const TransitionCall& call);
Drawn drawClapperboard(const TransitionCall& call);
Drawn drawCountdownLeader(const TransitionCall& call);

} // namespace transitions

} // namespace ravelmoss

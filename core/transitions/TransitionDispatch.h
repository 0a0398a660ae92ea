#pragma once

#include "core/model/TransitionKind.h"
#include "core/render/DispatchTable.h"
#include "platform/image/Image.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ravelmoss {

// What one transition frame is drawn from, with the defaults filled in.
struct TransitionCall {
    TransitionKind kind;
    const image::Image& from; // the outgoing clip's picture
    const image::Image& to;   // the incoming clip's picture
    double progress;          // 0 at the transition's start, 1 at its end
    Rect extent;              // the frame's rectangle, finite and not empty
    int frames;               // the transition's length in frames
    double softness;          // soft-edge width in pixels, at least 1
    double setting;           // the kind's extra setting
    const std::optional<std::vector<std::string>>& script; // written lines, when there are any
    const std::optional<image::Image>& matte; // person matte of the outgoing picture

    // The frame within the transition, round(p (N + 1)) - 1: the frame
    // renderer passes p = (i + 1) / (N + 1) for frame i, so this is i again.
    std::int64_t frameIndex() const;
    // The outgoing picture below progress 0.5, else the incoming one.
    const image::Image& cut() const { return progress < 0.5 ? from : to; }
};

// Draws one kind. No value means the body could not draw this frame; the
// dispatch then cuts at progress 0.5.
using TransitionDraw = std::optional<image::Image> (*)(const TransitionCall&);

// One row of the dispatch: what draws the kind, and whether the plain
// pictures are returned first for progress at or below 0 and at or above 1.
struct TransitionBody {
    TransitionDraw draw = nullptr;
    bool boundsFirst = true;
};

// The row of a kind.
TransitionBody transitionBody(TransitionKind kind);

} // namespace ravelmoss

#pragma once

#include "core/model/TransitionKind.h"
#include "core/render/DispatchTable.h"
#include "platform/image/Image.h"

#include <optional>
#include <string>
#include <vector>

namespace ravelmoss {

// What one transition frame is drawn from.
struct TransitionCall {
    TransitionKind kind;
    const image::Image& from; // the outgoing clip's picture
    const image::Image& to;   // the incoming clip's picture
    double progress;          // 0 at the transition's start, 1 at its end
    Rect extent;              // the frame's rectangle
    int frames;               // the transition's length in frames
    double softness;          // soft-edge width in pixels, at least 1
    double setting;           // the kind's extra setting
    const std::optional<std::vector<std::string>>& script; // written lines, when there are any
    const std::optional<image::Image>& matte; // person matte of the outgoing picture
};

// Draws one kind. No value means the body could not draw this frame.
using TransitionBody = std::optional<image::Image> (*)(const TransitionCall&);

// The body that draws a kind; empty for a kind that draws nothing yet.
TransitionBody transitionBody(TransitionKind kind);

} // namespace ravelmoss

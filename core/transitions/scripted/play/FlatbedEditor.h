#pragma once

// The picture in a film-editing table's viewer: the view pulls back to the
// table, the spliced strip races through the gate, and pushes in again.

#include "core/transitions/internal/TransitionBodies.h"
#include "platform/image/Image.h"

#include <cstdint>

namespace ravelmoss::transitions {
Drawn drawFlatbedEditor(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

image::Image renderFlatbedEditor(const image::Image& from, const image::Image& to, std::int64_t frame,
                                 std::int64_t frames, double progress, const Rect& extent);
// The picture resized to exactly width × height with its corner at the
// origin, through a Lanczos reduction: the editor's strip and viewer frames
// are a tenth of the picture or less, where a bilinear one aliases detail.
// Empty for an empty or endless picture or a size without area.
image::Image lanczosResize(const image::Image& picture, double width, double height);

} // namespace ravelmoss::TransitionRenderer

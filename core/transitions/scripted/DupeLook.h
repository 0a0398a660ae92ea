#pragma once

// The optical duplicate print: a picture re-photographed onto a new strip of
// film, so a touch larger and not quite centred, slightly softer, more
// contrasty and saturated, warmer and grainier. The frame renderer gives it
// to the clips around an optical dissolve; the dissolve itself blends two
// such prints. Stateless: any thread may call it.

#include "core/transitions/TransitionDispatch.h"
#include "platform/image/Image.h"

#include <cstdint>
#include <optional>

namespace ravelmoss {

// The picture as a duplicate print for `frame` (the grain follows the frame
// and repeats every 997 frames), cropped to `rect`. `jump` drops the whole
// picture by 0.003 of the rectangle's shorter side: the splice of a
// duplicate section. The picture's edges repeat outward, so the enlarged,
// moved print always covers `rect`. A rectangle that is empty or not
// finite gives the picture cropped to it.
image::Image dupeLook(const image::Image& picture, std::int64_t frame, bool jump, const Rect& rect);

namespace transitions {

// The optical dissolve: both pictures as duplicate prints of the frame
// within the transition, the incoming one laid over the outgoing one at the
// progress; the outgoing print jumps on the first frame, the incoming one
// on the last.
std::optional<image::Image> drawOpticalDissolve(const TransitionCall& call);

} // namespace transitions

} // namespace ravelmoss

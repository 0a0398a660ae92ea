#pragma once

// The one entry point of every picture drawn between two clips.
//
// `render` fills in the defaults of a transition's optional settings, tests
// the progress and sends the kind down its row of the dispatch table
// (TransitionDispatch.cpp): the dissolve, the fades, the soft wipes and the
// slides are drawn here, the rest by their bodies. It never fails: a body
// that cannot draw becomes a cut at progress 0.5. Stateless; any thread (the
// bodies guard their own caches).

#include "core/model/TransitionKind.h"
#include "platform/image/Image.h"

#include <optional>
#include <string>
#include <vector>

namespace ravelmoss::TransitionRenderer {

// `extent` is the frame's rectangle; `frames` the transition's length (30
// when absent); `softness` the wipes' soft edge in pixels (50 when absent,
// at least 1); `setting` the kind's extra setting (its parameter's default
// when absent, 1.0 for a kind without one); `script` the lines written for
// the transition; `matte` the outgoing picture's person matte.
image::Image render(const image::Image& from, const image::Image& to, TransitionKind kind, double progress,
                    const Rect& extent, std::optional<int> frames = std::nullopt,
                    std::optional<double> softness = std::nullopt, std::optional<double> setting = std::nullopt,
                    const std::optional<std::vector<std::string>>& script = std::nullopt,
                    const std::optional<image::Image>& matte = std::nullopt);

// As `render`, then, in frames drawn with headroom above 1, the glowing
// kinds may rise above the brighter of the two pictures (or white) by a
// share of the headroom; every other kind is held at it.
image::Image renderLit(const image::Image& from, const image::Image& to, TransitionKind kind, double progress,
                       const Rect& extent, std::optional<int> frames = std::nullopt,
                       std::optional<double> softness = std::nullopt, std::optional<double> setting = std::nullopt,
                       const std::optional<std::vector<std::string>>& script = std::nullopt,
                       const std::optional<image::Image>& matte = std::nullopt);

// The person matte of a picture for previews that have no matte movie:
// white where a person is, over the picture's extent; solid black when
// nobody is found.
image::Image personMatte(const image::Image& picture);

} // namespace ravelmoss::TransitionRenderer

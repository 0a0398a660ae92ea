#pragma once

// A green computer terminal types the script's lines between the two
// shots.

#include "core/transitions/TransitionDispatch.h"
#include "core/transitions/internal/TransitionBodies.h"
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <cstdint>

namespace ravelmoss::transitions {
Drawn drawComputerTerminal(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

image::Image renderComputerTerminal(const image::Image& from, const image::Image& to,
                                    const std::vector<std::string>& lines, std::int64_t frame, std::int64_t frames,
                                    double progress, const Rect& extent);
// A script line broken at spaces into screen lines of at most `columns`
// characters; a longer word is cut.
std::vector<std::string> wrapTerminalLine(std::string_view line, std::size_t columns);

} // namespace ravelmoss::TransitionRenderer

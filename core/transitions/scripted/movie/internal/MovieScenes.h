#pragma once

// What several of the movie transitions share: a radial glow over an
// extent, a script line split into words and the script's lines.

#include "core/transitions/TransitionDispatch.h"
#include "platform/image/Image.h"
#include "platform/image/filters/Filters.h"

#include <string>
#include <string_view>
#include <vector>

namespace ravelmoss::moviescenes {

// A radial gradient from `inner` at r0 to `outer` at r1 about `c`, over the
// extent; plain `outer` without the generator.
inline image::Image radial(Point c, double r0, double r1, image::Color inner, image::Color outer, const Rect& extent)
{
    if (auto g = image::radialGradient({c.x, c.y, 0, 0}, r0, r1, inner, outer))
        return g->cropped(extent);
    return image::Image::constant(outer).cropped(extent);
}

// The words of a line, split at spaces (runs of them count as one).
inline std::vector<std::string> splitWords(std::string_view line)
{
    std::vector<std::string> words;
    std::string word;
    for (char ch : line) {
        if (ch == ' ') {
            if (!word.empty())
                words.push_back(std::move(word));
            word.clear();
        } else {
            word += ch;
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

// The script's lines, or none for the built-in ones.
inline std::vector<std::string> linesOf(const TransitionCall& call)
{
    return call.script ? *call.script : std::vector<std::string>{};
}

} // namespace ravelmoss::moviescenes

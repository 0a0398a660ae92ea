/*
 * Joins the shared GLSL helpers and the named filters' programs into one source text, in the order
 * the names are given.
 */
#include "platform/image/filters/FilterProgramText.h"

#include "platform/image/filters/internal/FilterSupport.h"

#include <stdexcept>

namespace ravelmoss::image {

std::string filterProgramText(std::initializer_list<std::string_view> files)
{
    std::string text = std::string(embedded::RavelmossImageSources("platform/image/filters/FilterCommon.glsl")) + "\n";
    for (std::string_view file : files) {
        const std::string path = "platform/image/filters/" + std::string(file) + ".glsl";
        const std::string_view program = embedded::RavelmossImageSources(path);
        // An empty text counts as a missing file, so a mistyped name fails here with its path.
        if (program.empty())
            throw std::logic_error("no filter program " + path);
        text += std::string(program) + "\n";
    }
    return text;
}

} // namespace ravelmoss::image

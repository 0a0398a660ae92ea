#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ravelmoss::render {

// The text's user-perceived characters (a carriage return and line feed, a
// letter with its accents: one each), each as the scalars it holds.
std::vector<std::u32string> userCharacters(std::string_view utf8);

} // namespace ravelmoss::render

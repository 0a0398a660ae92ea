#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace ravelmoss {

// Text from outside (a file's name, a text read from a file) as a message or
// a label may show it: what would act on the text around it instead of
// showing escaped as "\n", "\r", "\t" or "\u" and four hexadecimal digits
// ("\u202E") — C0 and C1 controls and
// DEL (a line break, a terminal's escape), the line and paragraph separators,
// and the bidirectional marks, embeddings, overrides and isolates (U+202E
// would turn the rest of our own sentence around, and a name's ".exe" into
// "exe."); each ill-formed UTF-8 sequence shown as U+FFFD. Cut where a
// character begins after at most `longest` characters (an escape counts its
// letters), with an ellipsis where it was cut.
std::string showable(std::string_view text, std::size_t longest = std::numeric_limits<std::size_t>::max());

} // namespace ravelmoss

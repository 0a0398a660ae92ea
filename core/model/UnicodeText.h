#pragma once

#include "base/UTF8.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ravelmoss {

// Unicode text services of the model, on UTF-8 texts. Letters are grapheme
// clusters (CR LF is one, an emoji with its modifiers is one); white space and
// line breaks are those of the Unicode character properties. The title
// renderer counts letters, words and lines with the same functions, so the
// model and the picture agree. Reading UTF-8 itself (scalars, well-formedness,
// the readable form of a name that isn't UTF-8) is base's, shared with the
// file layer.

// Calls `visit` with each grapheme cluster of the text, in order.
void forEachGrapheme(std::string_view text, const std::function<void(std::string_view)>& visit);

// A cluster is white space when its first scalar has the White_Space property
// (space, tab, the line breaks, no-break and ideographic spaces…).
bool isWhitespace(std::string_view cluster);
// A cluster ends with a line break when its last scalar is one of
// U+000A … U+000D, U+0085, U+2028, U+2029 (so CR LF is one break): the
// breaks at which the drawing layer starts a new line of a title.
bool endsWithLineBreak(std::string_view cluster);

// The full Unicode upper-case mapping, the same on every machine (no locale's
// special rules): "straße" becomes "STRASSE".
std::string uppercased(std::string_view text);

} // namespace ravelmoss

#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace ravelmoss {

// UTF-8 as text from outside comes: file names on Linux are bytes, and a
// project file or a media file's tags may hold anything. Every layer that
// shows such text reads it through these, so a name reads the same in a
// message from the file layer, the model and the windows.

// Well-formed UTF-8: no overlong forms, no surrogates, nothing beyond U+10FFFF.
bool isWellFormedUTF8(std::string_view text);
// How many bytes at the start of the text are well-formed UTF-8, up to the
// first byte that begins no well-formed sequence.
std::size_t wellFormedUTF8Prefix(std::string_view text);

// Code points of the text's scalars, in order. An ill-formed sequence counts
// as one U+FFFD for each maximal part of a sequence that could have begun
// well (a lead byte and the continuation bytes it allows), or for a lone
// byte: the practice Unicode recommends, which ICU and Qt follow, so that a
// name shows the same number of U+FFFD here as in the windows.
void forEachScalar(std::string_view text, const std::function<void(char32_t)>& visit);

// Appends the UTF-8 form of a scalar.
void appendUTF8(std::string& out, char32_t scalar);

// The text as it would be shown: each ill-formed UTF-8 sequence becomes
// U+FFFD; well-formed text comes back unchanged. File names on Linux are
// bytes, and this is the readable name of one that is not UTF-8.
std::string readableText(std::string_view text);

} // namespace ravelmoss

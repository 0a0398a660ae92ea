#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ravelmoss::draw {

// How a text divides into characters and words, the one rule for the whole
// system: the model's letter and word counts and the glyph runs use it alike.
//
// A character is a user-perceived character (an extended grapheme cluster,
// found by ICU). A character is white space when its first scalar has the
// White_Space property; a word is a maximal run of characters that are not
// white space. The model's letter and word counts (core/model/UnicodeText)
// follow the same two rules.
struct TextSegments {
    // UTF-16 offset of each character's start, then the text's length.
    std::vector<int> characterStarts;
    // The word of each character, counted from 0, or −1 for white space.
    std::vector<int> wordOfCharacter;
    int wordCount = 0;

    int characterCount() const { return static_cast<int>(wordOfCharacter.size()); }
};

TextSegments segmentText(std::u16string_view text);

// Whether the character joins the next one cursively (Arabic, Syriac, N'Ko,
// Mongolian…): its last joining scalar can join forwards and the next
// character's first can join backwards; marks are transparent to joining.
// Letter spacing never goes between two such characters.
bool joinsNext(std::u16string_view text, const TextSegments& segments, int character);

// UTF-8 to UTF-16; malformed sequences become U+FFFD.
std::u16string toUTF16(std::string_view text);

} // namespace ravelmoss::draw

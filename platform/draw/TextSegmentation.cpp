/*
 * Splits UTF-16 text into grapheme clusters and numbers the words they form, with ICU's break
 * iterator and character properties doing the Unicode work. segmentText builds the table of
 * offsets and joinsNext reads it back, so both must be given the same text. toUTF16 produces the
 * form of text the other two take, and their offsets count its code units.
 */
#include "platform/draw/TextSegmentation.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <memory>

namespace ravelmoss::draw {

namespace {

bool isWhiteSpace(std::u16string_view text, int start, int end)
{
    if (start >= end)
        return false;
    UChar32 c;
    // Reads a surrogate pair as one scalar; start is a by-value copy, so the caller's offset stays
    // put.
    U16_NEXT(text.data(), start, end, c);
    return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

} // namespace

TextSegments segmentText(std::u16string_view text)
{
    TextSegments result;
    int length = static_cast<int>(text.size());
    // Aliases the caller's buffer without copying it; false says the buffer need not be
    // NUL-terminated, as a string_view's may not be.
    icu::UnicodeString string(false, reinterpret_cast<const UChar*>(text.data()), length);
    // Break iterators keep state: each thread keeps its own.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            made.reset();
        return made;
    }();
    icu::BreakIterator* characters = iterator.get();
    if (!characters) {
        // Without ICU's data every code unit stands alone: degraded, not lost.
        for (int i = 0; i <= length; ++i)
            result.characterStarts.push_back(i);
        result.wordOfCharacter.assign(length, 0);
        result.wordCount = length ? 1 : 0;
        return result;
    }
    characters->setText(string);

    int word = -1;
    bool inWord = false;
    for (int32_t start = characters->first(), end = characters->next(); end != icu::BreakIterator::DONE;
         start = end, end = characters->next()) {
        result.characterStarts.push_back(start);
        // White space closes the current word and the next other character opens a new one: "a
        // bc" gives the words 0, −1, −1, 1, 1 and a count of 2.
        if (isWhiteSpace(text, start, end)) {
            inWord = false;
            result.wordOfCharacter.push_back(-1);
            continue;
        }
        if (!inWord)
            ++word;
        inWord = true;
        result.wordOfCharacter.push_back(word);
    }
    // The closing offset lets character c span starts[c] to starts[c + 1] even when it is the
    // last; an empty text yields just {0}.
    result.characterStarts.push_back(length);
    result.wordCount = word + 1;
    characters->setText(icu::UnicodeString()); // let go of the caller's text
    return result;
}

bool joinsNext(std::u16string_view text, const TextSegments& segments, int character)
{
    const auto& starts = segments.characterStarts;
    if (character < 0 || character + 1 >= segments.characterCount())
        return false;
    // The joining type of the last (forwards) or first (backwards) scalar of
    // the character that is not transparent.
    auto joiningType = [&](int c, bool last) {
        // Stays as it is when every scalar is transparent, so such a character joins nothing.
        int type = U_JT_NON_JOINING;
        for (int i = starts[c], end = starts[c + 1]; i < end;) {
            UChar32 scalar;
            U16_NEXT(text.data(), i, end, scalar);
            const int t = u_getIntPropertyValue(scalar, UCHAR_JOINING_TYPE);
            if (t == U_JT_TRANSPARENT)
                continue;
            // Looking forwards, later scalars overwrite earlier ones, while a skipped mark leaves
            // the type of the letter before it.
            type = t;
            if (!last)
                break;
        }
        return type;
    };
    const int before = joiningType(character, true);
    if (before != U_JT_DUAL_JOINING && before != U_JT_LEFT_JOINING && before != U_JT_JOIN_CAUSING)
        return false;
    const int after = joiningType(character + 1, false);
    return after == U_JT_DUAL_JOINING || after == U_JT_RIGHT_JOINING || after == U_JT_JOIN_CAUSING;
}

std::u16string toUTF16(std::string_view text)
{
    icu::UnicodeString string = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    return std::u16string(reinterpret_cast<const char16_t*>(string.getBuffer()), string.length());
}

} // namespace ravelmoss::draw

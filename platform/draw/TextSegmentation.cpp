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
    for (int i = start; i < end;) {
        UChar32 c;
        U16_NEXT(text.data(), i, end, c);
        if (!u_hasBinaryProperty(c, UCHAR_WHITE_SPACE))
            return false;
    }
    return true;
}

bool spacelessScript(int32_t status)
{
    return (status >= UBRK_WORD_KANA && status < UBRK_WORD_KANA_LIMIT) ||
           (status >= UBRK_WORD_IDEO && status < UBRK_WORD_IDEO_LIMIT);
}

} // namespace

TextSegments segmentText(std::u16string_view text)
{
    TextSegments result;
    int length = static_cast<int>(text.size());
    icu::UnicodeString string(false, reinterpret_cast<const UChar*>(text.data()), length);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::unique_ptr<icu::BreakIterator> words(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !characters || !words) {
        // Without ICU's data every code unit stands alone: degraded, not lost.
        for (int i = 0; i <= length; ++i)
            result.characterStarts.push_back(i);
        result.wordOfCharacter.assign(length, 0);
        result.wordCount = length ? 1 : 0;
        return result;
    }
    characters->setText(string);
    words->setText(string);

    // Boundaries between two word segments of spaceless scripts.
    std::vector<bool> spacelessBreak(length + 1, false);
    int32_t previousStatus = -1;
    for (int32_t start = words->first(), end = words->next(); end != icu::BreakIterator::DONE;
         start = end, end = words->next()) {
        int32_t ruleStatus = words->getRuleStatus();
        if (previousStatus >= 0 && (spacelessScript(previousStatus) || spacelessScript(ruleStatus)))
            spacelessBreak[start] = true;
        previousStatus = ruleStatus;
    }

    int word = -1;
    bool inWord = false;
    for (int32_t start = characters->first(), end = characters->next(); end != icu::BreakIterator::DONE;
         start = end, end = characters->next()) {
        result.characterStarts.push_back(start);
        if (isWhiteSpace(text, start, end)) {
            inWord = false;
            result.wordOfCharacter.push_back(-1);
            continue;
        }
        if (!inWord || spacelessBreak[start])
            ++word;
        inWord = true;
        result.wordOfCharacter.push_back(word);
    }
    result.characterStarts.push_back(length);
    result.wordCount = word + 1;
    return result;
}

std::u16string toUTF16(std::string_view text)
{
    icu::UnicodeString string = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    return std::u16string(reinterpret_cast<const char16_t*>(string.getBuffer()), string.length());
}

} // namespace ravelmoss::draw

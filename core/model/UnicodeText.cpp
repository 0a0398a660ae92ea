/*
 * Cuts UTF-8 text into grapheme clusters with ICU, sorts clusters into white space and line
 * breaks, and makes capitals. `forEachGrapheme` passes out views into the caller's own text, which
 * the two cluster tests can take as they are. Its break iterator is shared by the calls of one
 * thread, so a `visit` function must not call `forEachGrapheme` itself: that would move the
 * iterator in the middle of the outer walk.
 */
#include "core/model/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

namespace ravelmoss {
namespace {

// Break iterators keep state, so each thread keeps its own.
icu::BreakIterator* characterBreaks()
{
    // Runs once per thread. A failure is kept as null, so that thread uses the scalar fallback
    // from then on.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            made.reset();
        return made;
    }();
    return iterator.get();
}

// U+FFFD when the text is empty. The walk can't be stopped early, so later scalars are passed
// over.
char32_t firstScalar(std::string_view text)
{
    char32_t found = 0xFFFD;
    bool first = true;
    forEachScalar(text, [&](char32_t c) {
        if (first)
            found = c;
        first = false;
    });
    return found;
}

bool isLineBreakScalar(char32_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

} // namespace

void forEachGrapheme(std::string_view text, const std::function<void(std::string_view)>& visit)
{
    if (text.empty())
        return;
    icu::BreakIterator* breaks = characterBreaks();
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = nullptr;
    // ICU's break positions are 32-bit, hence the limit. `utext` stays null when the text isn't
    // opened, which leads to the fallback.
    if (breaks && text.size() < (1u << 31))
        utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (!breaks || !utext || U_FAILURE(status)) {
        // Without break data every scalar is its own cluster.
        if (utext)
            utext_close(utext);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        std::int32_t length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), 1u << 30));
        std::int32_t i = 0;
        while (i < length) {
            std::int32_t start = i;
            UChar32 c;
            // Moves `i` past one scalar, or past at least one byte of malformed input, so the loop
            // always ends. An "e" followed by a combining accent is visited as two clusters here.
            U8_NEXT(bytes, i, length, c);
            (void)c;
            visit(text.substr(start, i - start));
        }
        return;
    }
    breaks->setText(utext, status);
    std::int32_t start = breaks->first();
    // For UTF-8 input the positions are byte offsets, so they fit `substr`. "a", CR LF, "b" has
    // the ends 1, 3 and 4, which gives three clusters.
    for (std::int32_t end = breaks->next(); end != icu::BreakIterator::DONE; end = breaks->next()) {
        visit(text.substr(start, end - start));
        start = end;
    }
    // Drop the iterator's reference to the text before it goes away.
    breaks->setText(icu::UnicodeString());
    utext_close(utext);
}

bool isWhitespace(std::string_view cluster)
{
    if (cluster.empty())
        return false;
    return u_isUWhiteSpace(static_cast<UChar32>(firstScalar(cluster)));
}

bool endsWithLineBreak(std::string_view cluster)
{
    char32_t last = 0;
    // Keeps overwriting, so the last scalar remains: for CR LF that is U+000A.
    forEachScalar(cluster, [&](char32_t c) { last = c; });
    return !cluster.empty() && isLineBreakScalar(last);
}

std::string uppercased(std::string_view text)
{
    // ICU maps case on UTF-16, hence the way there and back. The root locale keeps "i" becoming
    // "I" on a Turkish machine too.
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(std::min<std::size_t>(text.size(), 1u << 30))));
    unicode.toUpper(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

} // namespace ravelmoss

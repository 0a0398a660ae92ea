#include "core/model/TitleNumber.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

namespace ravelmoss {
namespace {

// A digit followed by digits, each of which may follow one "." or ",". \d is
// any Unicode decimal digit, so numbers of other scripts are found (and then
// refused when read).
const icu::RegexPattern* numberPattern()
{
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(icu::UnicodeString(u"\\d(?:[.,]?\\d)*"), parseError, status));
        if (U_FAILURE(status))
            compiled.reset();
        return compiled;
    }();
    return pattern.get();
}

bool isCNumber(const std::string& text)
{
    bool seenPoint = false;
    bool seenDigit = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            seenDigit = true;
        } else if (c == '.' && !seenPoint) {
            seenPoint = true;
        } else {
            return false;
        }
    }
    return seenDigit;
}

} // namespace

std::optional<TitleNumber> TitleNumber::find(std::string_view text)
{
    const icu::RegexPattern* pattern = numberPattern();
    if (!pattern || text.size() >= (1u << 31))
        return std::nullopt;
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(unicode, status));
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status))
        return std::nullopt;
    std::int32_t start = matcher->start(status);
    std::int32_t end = matcher->end(status);
    if (U_FAILURE(status))
        return std::nullopt;

    icu::UnicodeString match = unicode.tempSubStringBetween(start, end);
    TitleNumber number;
    number.range = {start, end - start};
    match.toUTF8String(number.written);

    // The separators in order, and the scalars behind the last of them.
    std::string separators;
    std::int64_t scalars = 0;
    std::int64_t lastSeparatorScalar = -1;
    for (std::int32_t i = 0; i < match.length(); i = match.moveIndex32(i, 1), ++scalars) {
        UChar32 c = match.char32At(i);
        if (c == '.' || c == ',') {
            separators.push_back(static_cast<char>(c));
        }
    }

    std::optional<char> grouping;
    std::optional<char> decimalMark;
    std::int64_t decimals = 0;
    if (!separators.empty()) {
        char last = separators.back();
        // Scalars behind the last occurrence of the last separator.
        std::int64_t index = 0;
        for (std::int32_t i = 0; i < match.length(); i = match.moveIndex32(i, 1), ++index) {
            if (match.char32At(i) == static_cast<UChar32>(last))
                lastSeparatorScalar = index;
        }
        std::int64_t after = scalars - lastSeparatorScalar - 1;
        auto occurrences = std::count(separators.begin(), separators.end(), last);
        if (occurrences >= 2) {
            grouping = last;
        } else if (after != 3) {
            decimalMark = last;
            decimals = after;
            if (separators.size() == 2)
                grouping = separators.front();
        } else if (separators.size() == 2) {
            decimalMark = last;
            decimals = 3;
            grouping = separators.front();
        } else {
            // Three digits behind a lone separator read as thousands.
            grouping = last;
        }
    }

    std::string plain;
    for (char c : number.written) {
        if (grouping && c == *grouping)
            continue;
        plain.push_back(decimalMark && c == *decimalMark ? '.' : c);
    }
    if (!isCNumber(plain))
        return std::nullopt;
    double value = 0;
    auto [end_, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Hundreds of digits: too small reads as 0, too large as infinity
        // (which `formatted` shows as zeros rather than overflowing).
        bool wholePartIsZero = plain.find_first_not_of('0') == plain.find('.');
        value = wholePartIsZero ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (error != std::errc() || end_ != plain.data() + plain.size()) {
        return std::nullopt;
    }

    number.value = value;
    number.decimals = decimals;
    number.grouping = grouping;
    number.decimalMark = decimalMark;
    return number;
}

std::vector<std::optional<int>> TitleNumber::formatted(double fraction) const
{
    std::size_t n = 0;
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(written.data(), static_cast<std::int32_t>(std::min<std::size_t>(written.size(), 1u << 30))));
    for (std::int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1))
        n += u_isdigit(unicode.char32At(i)) ? 1 : 0;

    // The count is done in floating point and printed, never converted to an
    // integer: a fraction or a decimal count from anywhere cannot overflow.
    double x = std::round(value * fraction * std::pow(10.0, static_cast<double>(decimals)));
    if (!std::isfinite(x))
        x = 0;
    char buffer[400];
    int printed = std::snprintf(buffer, sizeof buffer, "%.0f", x);
    std::string s(buffer, printed > 0 ? std::min<std::size_t>(printed, sizeof buffer - 1) : 0);

    // At least one digit before the decimal position. Only the last n
    // characters are kept, so no more than n zeros are ever needed.
    if (decimals >= static_cast<std::int64_t>(s.size())) {
        std::int64_t zeros = decimals - static_cast<std::int64_t>(s.size()) + 1;
        zeros = std::min<std::int64_t>(zeros, static_cast<std::int64_t>(n));
        s.insert(0, static_cast<std::size_t>(zeros), '0');
    }
    std::string tail = s.size() > n ? s.substr(s.size() - n) : s;

    std::vector<std::optional<int>> digits;
    for (char c : tail) {
        if (c >= '0' && c <= '9')
            digits.push_back(c - '0');
    }
    std::vector<std::optional<int>> slots(n - std::min(n, digits.size()));
    slots.insert(slots.end(), digits.begin(), digits.end());
    return slots;
}

} // namespace ravelmoss

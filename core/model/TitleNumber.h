#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravelmoss {

// The first number in a title's text, read whatever its thousands separator
// and decimal mark, for the `countUp` effect. Not stored.
struct TitleNumber {
    // Where the number lies in the text, in UTF-16 code units.
    struct Range {
        std::int64_t location = 0;
        std::int64_t length = 0;
        bool operator==(const Range&) const = default;
    };

    Range range;
    double value = 0;
    // Digits after the decimal mark; 0 without one.
    std::int64_t decimals = 0;
    // The thousands separator and decimal mark as written ("," or ".").
    std::optional<char> grouping;
    std::optional<char> decimalMark;
    // The number's own text, character for character.
    std::string written;

    // The first number in the text; absent when there is none or it cannot be
    // read (digits of another script, two grouping marks and a decimal mark).
    static std::optional<TitleNumber> find(std::string_view text);

    // The digits to show when `fraction` of the value is reached: one slot
    // per digit of `written`, right-aligned; absent slots are leading
    // positions the counted value does not reach.
    std::vector<std::optional<int>> formatted(double fraction) const;

    bool operator==(const TitleNumber&) const = default;
};

} // namespace ravelmoss

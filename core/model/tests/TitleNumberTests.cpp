/*
 * Checks how a number is picked out of a title's text and how it is written again at a fraction of
 * its value. TitleNumber::find gives an optional record holding the text as written, the value,
 * the decimals, the separators and a range. TitleNumber::formatted works from that record and
 * gives one slot per written digit, empty where a leading place has nothing to show; separators
 * get no slot. The last tests push both calls past the range of a double.
 */
#include "core/model/TitleNumber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ravelmoss {
namespace titleNumberTests {
namespace {

using Slots = std::vector<std::optional<int>>;
constexpr std::nullopt_t _ = std::nullopt;

TEST(TitleNumber, FindsAndReadsTheFirstNumber)
{
    struct Case {
        const char* text;
        const char* written;
        double value;
        std::int64_t decimals;
        std::optional<char> grouping;
        std::optional<char> mark;
    };
    // A lone mark is ambiguous, so the digits after it decide: three make it grouping ("1,234" is
    // 1234), two make it decimal ("12,34" is 12.34). With two different marks the last is the
    // decimal one, and a repeated mark groups, so "1.2.3" reads as 123. A closing mark stays out
    // of the written text, as in "1.5.".
    const Case cases[] = {
        {"Years 2024", "2024", 2024, 0, _, _},
        {"12.5 km", "12.5", 12.5, 1, _, '.'},
        {"0,5", "0,5", 0.5, 1, _, ','},
        {"1,234", "1,234", 1234, 0, ',', _},
        {"1.000", "1.000", 1000, 0, '.', _},
        {"1,234,567", "1,234,567", 1234567, 0, ',', _},
        {"1,234.56", "1,234.56", 1234.56, 2, ',', '.'},
        {"1.234,567", "1.234,567", 1234.567, 3, '.', ','},
        {"v1.2.3", "1.2.3", 123, 0, '.', _},
        {"3 then 10", "3", 3, 0, _, _},
        {"12,34", "12,34", 12.34, 2, _, ','},
        {"1.5.", "1.5", 1.5, 1, _, '.'},
    };
    for (const Case& c : cases) {
        std::optional<TitleNumber> number = TitleNumber::find(c.text);
        ASSERT_TRUE(number.has_value()) << c.text;
        EXPECT_EQ(number->written, c.written) << c.text;
        EXPECT_DOUBLE_EQ(number->value, c.value) << c.text;
        EXPECT_EQ(number->decimals, c.decimals) << c.text;
        EXPECT_EQ(number->grouping, c.grouping) << c.text;
        EXPECT_EQ(number->decimalMark, c.mark) << c.text;
    }
    std::optional<TitleNumber> year = TitleNumber::find("Years 2024");
    EXPECT_EQ(year->range, (TitleNumber::Range{6, 4}));
}

TEST(TitleNumber, RefusesWhatItCannotRead)
{
    // In the Arabic-Indic case the readable 5 further on is not used as a substitute.
    for (const char* text : {"no digits", "", "1.234.567,89", "1,234,567.891",
                             "\u0663\u0664 then 5",  // Arabic-Indic digits come first and cannot be read
                             "\uFF11\uFF12"})        // full-width digits
        EXPECT_FALSE(TitleNumber::find(text).has_value()) << text;
}

TEST(TitleNumber, RangesCountUtf16Units)
{
    // The emoji is two UTF-16 units though four UTF-8 bytes, so 42 starts at 2 + 1 = 3.
    std::optional<TitleNumber> afterEmoji = TitleNumber::find("\U0001F600 42");
    ASSERT_TRUE(afterEmoji);
    EXPECT_EQ(afterEmoji->range, (TitleNumber::Range{3, 2}));
    std::optional<TitleNumber> afterAccent = TitleNumber::find("caf\u00E9 7");
    EXPECT_EQ(afterAccent->range, (TitleNumber::Range{5, 1}));
}

TEST(TitleNumber, FormattedDigitsFillTheWrittenPositions)
{
    struct Case {
        const char* text;
        double fraction;
        Slots slots;
    };
    // Rounding keeps the written decimals: 12.5 at 0.5 is 6.25, shown as 6.3. Results too long
    // lose their front digits: 999 at 2 is 1998, and the three slots hold 998.
    const Case cases[] = {
        {"100", 0.5, {_, 5, 0}},
        {"100", 0, {_, _, 0}},
        {"100", 1, {1, 0, 0}},
        {"1.50", 0.02, {0, 0, 3}},
        {"12.5", 0.5, {_, 6, 3}},
        {"0.5", 0.25, {0, 1}},
        {"999", 2, {9, 9, 8}},
        {"1,234", 1, {1, 2, 3, 4}},
        {"1,234", 0.5, {_, 6, 1, 7}},
    };
    for (const Case& c : cases) {
        std::optional<TitleNumber> number = TitleNumber::find(c.text);
        ASSERT_TRUE(number) << c.text;
        EXPECT_EQ(number->formatted(c.fraction), c.slots) << c.text << " at " << c.fraction;
    }
}

TEST(TitleNumber, FormattingNeverOverflows)
{
    TitleNumber number = *TitleNumber::find("999");
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double fraction : {inf, -inf, nan, 1e300, -1e300})
        EXPECT_EQ(number.formatted(fraction).size(), 3u) << fraction;
    EXPECT_EQ(number.formatted(-0.5), (Slots{5, 0, 0})); // -500: the sign is not a digit

    // A value made elsewhere with an absurd number of decimals.
    TitleNumber wide = number;
    // These slots are all decimal places, so they hold zeros where leading whole places would be
    // empty.
    wide.decimals = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(wide.formatted(0.5), (Slots{0, 0, 0}));
    wide.decimals = 400;
    EXPECT_EQ(wide.formatted(0), (Slots{0, 0, 0}));

    // A number written with many decimals reads and counts.
    std::string many = "0." + std::string(400, '0') + "1";
    std::optional<TitleNumber> tiny = TitleNumber::find(many);
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->decimals, 401);
    EXPECT_EQ(tiny->formatted(1).size(), 402u);
    std::optional<TitleNumber> huge = TitleNumber::find("1" + std::string(400, '0'));
    ASSERT_TRUE(huge);
    // Beyond the double range it counts nothing rather than overflowing.
    Slots zero(400, _);
    // 401 written digits give 400 empty slots and a final 0, just as a plain zero would.
    zero.push_back(0);
    EXPECT_EQ(huge->formatted(1), zero);
}

} // namespace
} // namespace titleNumberTests
} // namespace ravelmoss

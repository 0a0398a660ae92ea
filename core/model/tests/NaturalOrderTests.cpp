/*
 * Checks the order that naturalCompare and naturalLess give to names: letters without regard to
 * case, digit runs by their value, accented letters beside their base letter. One test compares
 * fixed pairs in both directions, one covers names that differ only in case, and one sorts the
 * same list under several locales. The locale test changes state of the whole process, so it
 * restores the earlier locale before it ends.
 */
#include "core/model/NaturalOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <string>
#include <vector>

namespace ravelmoss {
namespace naturalOrderTests {
namespace {

// The tests pin down the direction of a comparison, not its size, so results are reduced to -1, 0
// or 1; 7 gives 1 - 0 = 1 and -7 gives 0 - 1 = -1.
int sign(int value)
{
    return (value > 0) - (value < 0);
}

TEST(NaturalOrder, ComparesLettersWithoutCaseAndDigitRunsByValue)
{
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    const Case cases[] = {
        {"Item 9", "Item 10", -1},
        {"Item 10", "Item 9", 1},
        {"item 2", "Item 10", -1},
        {"Mode 7 Floor", "Morph", -1},
        {"Map Route", "Mode 7 Floor", -1},
        {"camcorder", "CGA", -1},
        {"CGA", "Cherry Blossom", -1},
        {"Trailer Card", "TV Switch-Off", -1},
        {"TV Switch-Off", "VCR Blue Screen", -1},
        {"Light & Shadow", "Light Shafts", -1},
        {"In the Cinema", "Instant", -1},
        {"Super 8", "Synthwave", -1},
        {"3D", "Adjust", -1},
        {"", "A", -1},
        {"abc", "abc", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(naturalCompare(c.a, c.b)), c.order) << c.a << " | " << c.b;
        // Swapping the arguments must flip the sign. Without this symmetry naturalLess would be no
        // valid ordering for std::sort.
        EXPECT_EQ(sign(naturalCompare(c.b, c.a)), -c.order) << c.b << " | " << c.a;
    }
}

TEST(NaturalOrder, TextsThatDifferOnlyInCaseStillHaveOneOrder)
{
    EXPECT_NE(naturalCompare("Blur", "blur"), 0);
    EXPECT_EQ(sign(naturalCompare("Blur", "blur")), -sign(naturalCompare("blur", "Blur")));
    // Both sort next to each other, away from other names.
    std::vector<std::string> names = {"blurry", "Blur", "Bloom", "blur"};
    std::sort(names.begin(), names.end(), naturalLess);
    // With "Bloom" first and "blurry" last, "Blur" and "blur" must fill the two middle places;
    // which of them leads is left open.
    EXPECT_EQ(names.front(), "Bloom");
    EXPECT_EQ(names.back(), "blurry");
}

TEST(NaturalOrder, DoesNotDependOnTheProcessLocale)
{
    std::vector<std::string> names = {"Zoom", "apple", "Item 10", "item 9", "Éclair", "eclairs", "Ångström"};
    std::vector<std::string> before = names;
    std::sort(before.begin(), before.end(), naturalLess);
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because later setlocale calls may overwrite the text behind the returned
    // pointer.
    std::string saved = previous ? previous : "C";
    for (const char* locale : {"C", "C.UTF-8", "sv_SE.UTF-8", "tr_TR.UTF-8"}) {
        // A locale that is not installed makes setlocale return null and keep the current one, so
        // that pass just repeats the check.
        std::setlocale(LC_ALL, locale);
        std::vector<std::string> sorted = names;
        std::sort(sorted.begin(), sorted.end(), naturalLess);
        EXPECT_EQ(sorted, before) << locale;
    }
    std::setlocale(LC_ALL, saved.c_str());
    // Accented letters sort with their base letter, not after "z".
    EXPECT_LT(naturalCompare("Éclair", "Zoom"), 0);
    // With "Å" read as "a", the second letter decides: "n" comes before "p".
    EXPECT_LT(naturalCompare("Ångström", "apples"), 0);
}

} // namespace
} // namespace naturalOrderTests
} // namespace ravelmoss

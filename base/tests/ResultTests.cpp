/*
 * Checks a result type that holds either a value or a typed error, using a small digit parser as
 * the function that returns it. One test walks the parser through good and bad text; the other
 * covers equal value and error types, and a value that can only be moved.
 */
#include "base/Result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ravelmoss {
namespace resultTests {
namespace {

enum class ParseError { empty, notANumber };

Result<int, ParseError> parseDigit(const std::string& text)
{
    if (text.empty())
        return fail(ParseError::empty);
    if (text.size() != 1 || text[0] < '0' || text[0] > '9')
        return fail(ParseError::notANumber);
    return text[0] - '0';
}

TEST(Result, CarriesValueOrTypedError)
{
    struct Case {
        std::string text;
        bool ok;
        int value;
        ParseError error;
    };
    // The first case's error is a mere filler: the loop reads the error only where ok is false.
    const Case cases[] = {
        {"7", true, 7, {}},
        {"", false, 0, ParseError::empty},
        {"x", false, 0, ParseError::notANumber},
        {"12", false, 0, ParseError::notANumber},
    };
    for (const Case& c : cases) {
        auto r = parseDigit(c.text);
        // Must stop the test on a mismatch, since the next lines read the value or the error
        // according to c.ok.
        ASSERT_EQ(r.ok(), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(*r, c.value);
        else
            EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(r.valueOr(-1), c.ok ? c.value : -1);
    }
}

TEST(Result, SameTypeOnBothSidesAndMoveOnlyValues)
{
    // With the same type on both sides, only the fail wrapper tells an error from a value.
    Result<std::string, std::string> good = std::string("fine");
    Result<std::string, std::string> bad = fail(std::string("broken"));
    EXPECT_TRUE(good.ok());
    EXPECT_EQ(good.value(), "fine");
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "broken");

    Result<std::unique_ptr<int>, int> owned = std::make_unique<int>(5);
    std::unique_ptr<int> taken = std::move(owned).value();
    EXPECT_EQ(*taken, 5);
}

} // namespace
} // namespace resultTests
} // namespace ravelmoss

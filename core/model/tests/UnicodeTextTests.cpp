#include "core/model/UnicodeText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ravelmoss {
namespace unicodeTextTests {
namespace {

std::vector<std::string> clusters(std::string_view text)
{
    std::vector<std::string> found;
    forEachGrapheme(text, [&](std::string_view cluster) { found.emplace_back(cluster); });
    return found;
}

TEST(UnicodeText, LettersAreGraphemeClusters)
{
    EXPECT_EQ(clusters("ab"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(clusters("a\r\nb"), (std::vector<std::string>{"a", "\r\n", "b"}));
    // e + combining acute; thumbs up with a skin tone; a family joined by ZWJ; a flag.
    EXPECT_EQ(clusters("e\u0301"), (std::vector<std::string>{"e\u0301"}));
    EXPECT_EQ(clusters("\U0001F44D\U0001F3FD!"), (std::vector<std::string>{"\U0001F44D\U0001F3FD", "!"}));
    EXPECT_EQ(clusters("\U0001F469\u200D\U0001F469\u200D\U0001F467").size(), 1u);
    EXPECT_EQ(clusters("\U0001F1E9\U0001F1EA").size(), 1u);
    EXPECT_TRUE(clusters("").empty());
}

TEST(UnicodeText, WhitespaceAndLineBreaks)
{
    struct Case {
        const char* cluster;
        bool whitespace;
        bool lineBreak;
    };
    const Case cases[] = {
        {" ", true, false},      {"\t", true, false},     {"\n", true, true},
        {"\r\n", true, true},     {"\r", true, true},      {"\u2028", true, true},
        {"\u2029", true, true}, {"\u0085", true, true},  {"\u000B", true, true},
        {"\u00A0", true, false}, {"\u3000", true, false}, {"a", false, false},
        {"\u200B", false, false}, // zero-width space is not White_Space
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isWhitespace(c.cluster), c.whitespace) << c.cluster;
        EXPECT_EQ(endsWithLineBreak(c.cluster), c.lineBreak) << c.cluster;
    }
}

TEST(UnicodeText, UppercaseIsTheFullMappingWithoutLocaleRules)
{
    EXPECT_EQ(uppercased("straße"), "STRASSE");
    EXPECT_EQ(uppercased("istanbul"), "ISTANBUL"); // no Turkish dotted capital I
    EXPECT_EQ(uppercased("caf\u00E9"), "CAF\u00C9");
    EXPECT_EQ(uppercased(""), "");
}

} // namespace
} // namespace unicodeTextTests
} // namespace ravelmoss

#include "core/model/UnicodeText.h"

#include "base/ShownText.h"
#include "base/SplitMix.h"

#include <gtest/gtest.h>
#include <unicode/utf8.h>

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

// The scalars of any bytes are those ICU reads (and Qt shows): a name's
// U+FFFD fall in the same places in a message as in the windows. Bytes near
// the edges of UTF-8's ranges, drawn from a seed, many of them ill-formed.
TEST(UnicodeText, ScalarsOfAnyBytesAreICUs)
{
    const unsigned char edges[] = {0x00, 0x1B, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                   0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    std::uint64_t draw = 0;
    for (int sample = 0; sample < 20000; ++sample) {
        std::string bytes;
        const int length = 1 + int(seededRandoms(75, draw++) * 8);
        for (int i = 0; i < length; ++i)
            bytes += char(edges[std::size_t(seededRandoms(75, draw++) * std::size(edges))]);
        std::u32string ours;
        forEachScalar(bytes, [&](char32_t c) { ours += c; });
        std::u32string icu;
        bool wellFormed = true;
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        for (std::int32_t i = 0; i < std::int32_t(bytes.size());) {
            UChar32 c;
            U8_NEXT(data, i, std::int32_t(bytes.size()), c);
            wellFormed = wellFormed && c >= 0;
            icu += c < 0 ? char32_t(0xFFFD) : char32_t(c);
        }
        std::string hex;
        for (unsigned char b : bytes)
            hex += " " + std::to_string(b);
        ASSERT_EQ(ours, icu) << "bytes" << hex;
        ASSERT_EQ(isWellFormedUTF8(bytes), wellFormed) << "bytes" << hex;
        std::string readable;
        for (char32_t c : icu)
            appendUTF8(readable, c);
        ASSERT_EQ(readableText(bytes), readable) << "bytes" << hex;
    }
}

// What a message shows of a name from outside.
TEST(UnicodeText, ShownTextEscapesWhatWouldActOnTheTextAround)
{
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"holiday\u202Egpj.exe\x1b[2J\nline2 <b>x<b>.jpg", "holiday\\u202Egpj.exe\\u001B[2J\\nline2 <b>x<b>.jpg"},
        {"a\tb\rc\x7f" "d\u0085e", "a\\tb\\rc\\u007Fd\\u0085e"},
        {"\u200E\u200F\u061C\u2066\u2069", "\\u200E\\u200F\\u061C\\u2066\\u2069"},
        {"Caf\xe9\xff.mov", "Caf\uFFFD\uFFFD.mov"},
        {"\u05E9\u05DC\u05D5\u05DD \u00E9\U0001F600", "\u05E9\u05DC\u05D5\u05DD \u00E9\U0001F600"}, // letters stay
    };
    for (const auto& c : cases)
        EXPECT_EQ(showable(c.text), c.shown);
}

} // namespace
} // namespace unicodeTextTests
} // namespace ravelmoss

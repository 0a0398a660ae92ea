/*
 * Checks the short captions that two transition kinds show, and the records they are made from. A
 * Sight lists things, scene words and a count of people; its labels name a subject and a location,
 * and the built-in lines are put together from the labels of the two shots. Where a label is
 * missing, placeholder text takes its place. The last tests cover requests used as hash keys and
 * the JSON form of scripts and sights.
 */
#include "core/model/JSON.h"
#include "core/model/TransitionScript.h"

#include <gtest/gtest.h>

#include <unordered_map>

namespace ravelmoss {
namespace transitionScriptTests {
namespace {

using Sight = TransitionScript::Sight;
using Lines = std::vector<std::string>;
using K = TransitionKind;

TEST(TransitionScriptLabels, SubjectAndLocation)
{
    struct Case {
        Sight sight;
        std::optional<std::string> subject;
        std::optional<std::string> location;
    };
    // People come before things, and things before scene words, when the subject is chosen; a
    // count above one is written out, and a negative count is taken as nobody. The location is the
    // first scene word that differs from the subject, ignoring case: with subject CAT, "Cat" is
    // passed over and "kitchen" is used.
    const Case cases[] = {
        {{{"dog"}, {}, 2}, "2 HUMANS", std::nullopt},
        {{{"dog"}, {"park"}, 1}, "HUMAN", "PARK"},
        {{{}, {"beach", "pier"}, 0}, "BEACH", "PIER"},
        {{{"cat"}, {"Cat", "kitchen"}, 0}, "CAT", "KITCHEN"},
        {{{}, {}, 0}, std::nullopt, std::nullopt},
        {{{}, {}, -3}, std::nullopt, std::nullopt},
        {{{"straße"}, {"café"}, 0}, "STRASSE", "CAFÉ"},
        // With nothing but scene words equal to the subject there is no location.
        {{{}, {"hall", "HALL"}, 0}, "HALL", std::nullopt},
        {{{}, {"human"}, 1}, "HUMAN", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.sight.subjectLabel(), c.subject);
        EXPECT_EQ(c.sight.locationLabel(), c.location);
    }
}

TEST(TransitionScriptLabels, ScalarSum)
{
    // The first argument is the starting value: 65 + 66 gives 131 from 0, and empty text gives
    // back the 7.
    EXPECT_EQ(unicodeScalarSum(0, "AB"), 131);
    EXPECT_EQ(unicodeScalarSum(7, ""), 7);
    EXPECT_EQ(unicodeScalarSum(0, "\u00E9"), 233);
    EXPECT_EQ(unicodeScalarSum(0, "HUMAN"), 377);
    EXPECT_EQ(unicodeScalarSum(0, "CAT"), 216);
    EXPECT_EQ(unicodeScalarSum(0, "2 HUMANS"), 542);
    EXPECT_EQ(unicodeScalarSum(0, "\U0001F600"), 0x1F600);
    // An ill-formed byte counts as the replacement character it shows as.
    EXPECT_EQ(unicodeScalarSum(0, "\xff"), 0xFFFD);
}

TEST(TransitionScriptLines, PlaceholdersUseOneEllipsisCharacter)
{
    EXPECT_EQ(TransitionScript::placeholderLines(K::trailerCard),
              (Lines{"IN A WORLD\u2026", "ONE STORY\u2026", "COMING SOON."}));
    const Lines terminal = {"SUBJECT: UNKNOWN", "LOCATION: UNKNOWN", "SCANNING\u2026"};
    EXPECT_EQ(TransitionScript::placeholderLines(K::computerTerminal), terminal);
    // A kind that shows no script gets the terminal's lines instead of an empty list.
    EXPECT_EQ(TransitionScript::placeholderLines(K::crossDissolve), terminal);
    EXPECT_EQ(TransitionScript::placeholder(K::trailerCard).lines[0].size(), std::string("IN A WORLD").size() + 3);
}

TEST(TransitionScriptLines, BuiltInLines)
{
    struct Case {
        TransitionKind kind;
        Sight first;
        Sight second;
        Lines lines;
    };
    // The terminal's third line is picked by the scalar sum of the subject label modulo 4: CAT is
    // 216, remainder 0; HUMAN is 377, remainder 1; "2 HUMANS" is 542, remainder 2. The terminal
    // takes its subject from the first shot alone. The trailer names the second shot's subject
    // when it differs from the first, and falls back to all its placeholders when the first shot
    // has no subject.
    const Case cases[] = {
        {K::computerTerminal, {{}, {"garden"}, 1}, {}, {"SUBJECT: HUMAN", "LOCATION: GARDEN", "IT DOES NOT BLINK."}},
        {K::computerTerminal, {{}, {}, 1}, {}, {"SUBJECT: HUMAN", "LOCATION: UNKNOWN", "IT DOES NOT BLINK."}},
        {K::computerTerminal, {{"cat"}, {}, 0}, {}, {"SUBJECT: CAT", "LOCATION: UNKNOWN", "CURIOUS."}},
        {K::computerTerminal, {{}, {}, 2}, {}, {"SUBJECT: 2 HUMANS", "LOCATION: UNKNOWN", "THREAT LEVEL: LOW."}},
        {K::computerTerminal, {}, {{"dog"}, {}, 0}, {"SUBJECT: UNKNOWN", "LOCATION: UNKNOWN", "SCANNING\u2026"}},
        {K::trailerCard, {{"dog"}, {}, 0}, {{"dog"}, {}, 0}, {"IN A WORLD\u2026", "ONE DOG.", "NO WAY BACK."}},
        {K::trailerCard, {{"dog"}, {}, 0}, {{"cat"}, {}, 0}, {"IN A WORLD\u2026", "ONE DOG.", "ONE CAT."}},
        {K::trailerCard, {{"dog"}, {}, 0}, {}, {"IN A WORLD\u2026", "ONE DOG.", "NO WAY BACK."}},
        {K::trailerCard, {}, {{"cat"}, {}, 0}, {"IN A WORLD\u2026", "ONE STORY\u2026", "COMING SOON."}},
        {K::crossDissolve, {{"dog"}, {}, 0}, {}, {"SUBJECT: UNKNOWN", "LOCATION: UNKNOWN", "SCANNING\u2026"}},
    };
    for (const Case& c : cases) {
        // The three ways to get the built-in lines must agree, so one table serves them all.
        EXPECT_EQ(TransitionScript::fallbackLines(c.kind, c.first, c.second), c.lines) << c.kind.rawValue();
        EXPECT_EQ(TransitionScript::fallback(c.kind, c.first, c.second), c.lines);
        EXPECT_EQ(TransitionScript::fromTemplate(c.kind, c.first, c.second).lines, c.lines);
    }
    // The fourth verdict: a subject whose sum is 3 modulo 4.
    Sight filed{{"c"}, {}, 0}; // "C" is 67
    EXPECT_EQ(TransitionScript::fallbackLines(K::computerTerminal, filed, {})[2], "FILED FOR LATER.");
}

TEST(TransitionScriptRequests, SignedZerosMakeEqualShotsWithEqualHashes)
{
    // 0.0 and -0.0 compare equal but differ in their bits. Hashing the raw bits would give equal
    // keys different hashes, and a lookup in an unordered table could then miss an entry that is
    // there.
    UUID media = UUID::random();
    TransitionScript::Request::Shot positive{media, 0.0};
    TransitionScript::Request::Shot negative{media, -0.0};
    EXPECT_EQ(positive, negative);
    EXPECT_EQ(std::hash<TransitionScript::Request::Shot>()(positive),
              std::hash<TransitionScript::Request::Shot>()(negative));

    std::unordered_map<TransitionScript::Request, int> table;
    table[{K::trailerCard, positive, {media, 2.5}}] = 1;
    EXPECT_EQ(table.count({K::trailerCard, negative, {media, 2.5}}), 1u);
    // The kind and the order of the two shots are both part of the key, so another kind or swapped
    // shots find nothing.
    EXPECT_EQ(table.count({K::computerTerminal, negative, {media, 2.5}}), 0u);
    EXPECT_EQ(table.count({K::trailerCard, {media, 2.5}, negative}), 0u);
}

TEST(TransitionScriptRecords, JSONNeedsEveryMember)
{
    // An empty list of lines is valid, whereas an absent list or a plain string is an error.
    EXPECT_EQ(decodeJSON<TransitionScript>(R"({"lines": []})").value(), TransitionScript{});
    EXPECT_FALSE(decodeJSON<TransitionScript>("{}").ok());
    EXPECT_FALSE(decodeJSON<TransitionScript>(R"({"lines": "ONE"})").ok());
    TransitionScript script{{"IN A WORLD…", "ONE DOG.", "NO WAY BACK."}};
    EXPECT_EQ(decodeJSON<TransitionScript>(encodeJSON(script).value()).value(), script);

    Sight sight{{"dog", "ball"}, {"park"}, 2};
    EXPECT_EQ(decodeJSON<Sight>(encodeJSON(sight).value()).value(), sight);
    EXPECT_FALSE(decodeJSON<Sight>(R"({"things": [], "scene": []})").ok());
    // A fractional count is refused, not cut down to 1.
    EXPECT_FALSE(decodeJSON<Sight>(R"({"things": [], "scene": [], "people": 1.5})").ok());
}

} // namespace
} // namespace transitionScriptTests
} // namespace ravelmoss

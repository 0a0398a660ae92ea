/*
 * Pins down the catalogue of title effect kinds: raw values, library order, names, summaries,
 * default lengths, per-kind facts and parameter lists. Selected kinds are compared in full, while
 * counts and sums over all 32 kinds catch changes in the rows that are not spelled out. Adding a
 * kind or changing a default therefore usually means updating both the totals and any row that
 * names it. The tests only read the catalogue and can run in any order.
 */
#include "core/model/TextEffectKind.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace ravelmoss {
namespace textEffectKindTests {
namespace {

using K = TextEffectKind;
using P = EffectParameter;

// Keeps the catalogue's order and drops labels, ranges and defaults, so a comparison with the
// result checks which parameters a kind has and their sequence.
std::vector<std::string> keysOf(TextEffectKind kind)
{
    std::vector<std::string> keys;
    for (const EffectParameter& p : kind.parameters())
        keys.push_back(p.key);
    return keys;
}

TEST(TextEffectKind, RawValuesAndLibraryOrder)
{
    ASSERT_EQ(TextEffectKind::allCases().size(), 32u);
    for (TextEffectKind kind : TextEffectKind::allCases())
        EXPECT_EQ(TextEffectKind::fromRawValue(kind.rawValue()), kind);
    EXPECT_EQ(TextEffectKind::allCases().front(), K::flyFromCamera);
    EXPECT_EQ(TextEffectKind::allCases().back(), K::paperUnfold);
    // Raw values match exactly in case and spacing, so neither a capitalised form nor the display
    // name is accepted.
    EXPECT_FALSE(TextEffectKind::fromRawValue("FlyFromCamera").has_value());
    EXPECT_FALSE(TextEffectKind::fromRawValue("Fly From Camera").has_value());

    std::span<const TextEffectKind> order = TextEffectKind::libraryOrder();
    ASSERT_EQ(order.size(), 32u);
    // A set drops duplicates, so 32 distinct values in a list of 32 mean that no kind appears
    // twice.
    EXPECT_EQ(std::set<K::Value>(order.begin(), order.end()).size(), 32u);
    // pop … paperUnfold in declaration order, then flyFromCamera, then move.
    for (std::size_t i = 0; i < 30; ++i)
        EXPECT_EQ(order[i], static_cast<K::Value>(K::pop + i));
    EXPECT_EQ(order[30], K::flyFromCamera);
    EXPECT_EQ(order[31], K::move);
    // The same address from a second call shows that the order is one lasting array and is not
    // rebuilt for each caller.
    EXPECT_EQ(TextEffectKind::libraryOrder().data(), order.data());
}

TEST(TextEffectKind, SpotRowsMatchTheCatalogue)
{
    struct Case {
        TextEffectKind kind;
        const char* displayName;
        const char* summary;
        double seconds;
    };
    const Case cases[] = {
        {K::flyFromCamera, "Fly From Camera", "The title flies out from the camera, then drifts away.", 2},
        {K::move, "Move", "Moves the title from one place to another.", 1},
        {K::typeOn, "Type On", "Types itself out, with a caret and a human rhythm.", 1.5},
        {K::countUp, "Count Up", "A number in the title rolls up to its value on wheels.", 1.5},
        {K::spokenWords, "Spoken Words", "Words pop in or light up as they're said.", 3600},
        {K::breathOnGlass, "Breath on Glass", "Letters mist up on a cold window, then clear.", 2},
        {K::watercolourWash, "Watercolour Wash", "Soft pools of colour spread and dry in the letters.", 2.5},
        {K::paperUnfold, "Paper Unfold", "Letters unfold along a crease like thin paper.", 1.2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.kind.displayName(), c.displayName);
        EXPECT_EQ(c.kind.summary(), c.summary);
        EXPECT_EQ(c.kind.defaultSeconds(), c.seconds) << c.displayName;
    }
    // The sum covers the kinds missing from the table above: one changed default shifts it, though
    // two changes that cancel out would not show. The tolerance absorbs rounding, as values like
    // 1.2 have no exact binary form.
    double seconds = 0;
    for (TextEffectKind kind : TextEffectKind::allCases())
        seconds += kind.defaultSeconds();
    EXPECT_NEAR(seconds, 10842.1, 1e-9);
}

TEST(TextEffectKind, PerKindFacts)
{
    int reveals = 0;
    std::set<K::Value> colour, marks;
    for (TextEffectKind kind : TextEffectKind::allCases()) {
        reveals += kind.revealsText();
        if (kind.usesColor())
            colour.insert(kind);
        if (kind.marksWords())
            marks.insert(kind);
        // Only these two kinds have an entrance of their own; for the rest the length must be 0
        // and the label absent, not empty. Their own values are checked after the loop.
        if (kind != K::flyFromCamera && kind != K::wave) {
            EXPECT_EQ(kind.defaultEntranceSeconds(), 0);
            EXPECT_FALSE(kind.entranceLabel().has_value());
        }
    }
    // The nine kinds listed next reveal nothing, and 32 - 9 = 23, so together the count and the
    // list settle the answer for every kind.
    EXPECT_EQ(reveals, 23);
    for (K kind : {K::move, K::wave, K::highlighter, K::underline, K::shine, K::countUp, K::neonSign,
                   K::behindSubject, K::beatBounce})
        EXPECT_FALSE(kind.revealsText()) << kind.rawValue();
    // Comparing whole sets also fails when an unexpected kind joins, which checking the listed
    // kinds one by one would miss.
    EXPECT_EQ(colour, (std::set<K::Value>{K::highlighter, K::underline, K::zoomThrough, K::neonSign}));
    EXPECT_EQ(marks, (std::set<K::Value>{K::highlighter, K::underline}));
    EXPECT_EQ(TextEffectKind(K::flyFromCamera).defaultEntranceSeconds(), 0.5);
    EXPECT_EQ(TextEffectKind(K::wave).defaultEntranceSeconds(), 0.9);
    EXPECT_EQ(TextEffectKind(K::flyFromCamera).entranceLabel(), "Flight:");
    EXPECT_EQ(TextEffectKind(K::wave).entranceLabel(), "Ripple:");
}

TEST(TextEffectKind, ParameterTotalsMatchTheCatalogue)
{
    int total = 0, withoutBy = 0, withoutStagger = 0, exitsByDefault = 0;
    double defaults = 0;
    for (TextEffectKind kind : TextEffectKind::allCases()) {
        std::vector<EffectParameter> list = kind.parameters();
        // Collects the keys of one kind. If two rows shared a key, the set would be smaller than
        // the list; the same key in different kinds is fine.
        std::set<std::string> keys;
        for (const EffectParameter& p : list) {
            keys.insert(p.key);
            defaults += p.defaultValue;
            EXPECT_LE(p.range.lower, p.defaultValue) << kind.rawValue() << " " << p.key;
            EXPECT_LE(p.defaultValue, p.range.upper) << kind.rawValue() << " " << p.key;
        }
        EXPECT_EQ(keys.size(), list.size()) << kind.rawValue();
        total += static_cast<int>(list.size());
        // Adds 1 when the key is missing. Kinds with no parameters at all count here and in the
        // stagger total as well.
        withoutBy += !keys.count("by");
        withoutStagger += !keys.count("stagger");
        // The row pointer is null for a kind without an "out" parameter, so such kinds are
        // skipped. A default above 0 means the effect starts out as an exit.
        if (const ParameterRow* out = kind.parameterRow("out"))
            exitsByDefault += out->defaultValue > 0;
    }
    EXPECT_EQ(total, 98);
    EXPECT_NEAR(defaults, 147.459, 1e-9);
    EXPECT_EQ(withoutBy, 13);
    EXPECT_EQ(withoutStagger, 14);
    // Since only three kinds exit by default, the three named next are the complete list.
    EXPECT_EQ(exitsByDefault, 3);
    for (K kind : {K::dustAway, K::fuseBurn, K::shatter})
        EXPECT_EQ(kind.parameterRow("out")->defaultValue, 1) << kind.rawValue();
    for (K kind : {K::move, K::highlighter, K::behindSubject})
        EXPECT_TRUE(kind.parameters().empty()) << kind.rawValue();
}

TEST(TextEffectKind, SpotParameterLists)
{
    // A choice stores the position of its label, so four labels go with the range 0 to 3. The
    // default 0 of flyFromCamera is "Title", and the default 3 of neonSign is "Letter".
    const P::Display units = P::Choice{{"Title", "Line", "Word", "Letter"}};
    const P::Display direction = P::Choice{{"In", "Out"}};
    EXPECT_EQ(TextEffectKind(K::flyFromCamera).parameters(),
              (std::vector<EffectParameter>{
                  {"by", "By:", {0, 3}, 0, units},
                  {"start", "Start size:", {2, 20}, 8, P::Number{1}},
                  {"drift", "Drift:", {0, 0.6}, 0.12, P::Percent{}},
                  {"stagger", "Stagger:", {0, 1}, 0.12, P::Percent{}},
              }));
    EXPECT_EQ(TextEffectKind(K::neonSign).parameters(),
              (std::vector<EffectParameter>{
                  {"by", "By:", {0, 3}, 3, units},
                  {"out", "Direction:", {0, 1}, 0, direction},
                  {"tubes", "Tubes:", {0, 1}, 0, P::Choice{{"Outline", "Letters"}}},
                  {"tube", "Tube:", {0.02, 0.12}, 0.035, P::Percent{}},
                  {"glow", "Glow:", {0, 1}, 0.6, P::Percent{}},
                  {"dim", "Dim scene:", {0, 1}, 0.5, P::Percent{}},
              }));
    // Picked by position, so this also fails if a row is inserted before "spin" or the list is
    // reordered.
    EXPECT_EQ(TextEffectKind(K::tumble).parameters()[3],
              (EffectParameter{"spin", "Spin:", {0, 360}, 50, P::Degrees{1}}));
    EXPECT_EQ(TextEffectKind(K::spokenWords).parameters(),
              (std::vector<EffectParameter>{
                  {"style", "Style:", {0, 1}, 0, P::Choice{{"Pop In", "Light Up"}}},
                  {"unsaid", "Unsaid:", {0, 0.8}, 0.3, P::Percent{}},
              }));
    EXPECT_EQ(TextEffectKind(K::laserEtch).parameters()[2],
              (EffectParameter{"pen", "Beam:", {0.005, 0.04}, 0.012, P::Percent{}}));
    // These lists check keys and order only; a changed range or default here shows up in the
    // totals test, if at all.
    EXPECT_EQ(keysOf(K::shatter), (std::vector<std::string>{"out", "shards", "force", "gravity"}));
    EXPECT_EQ(keysOf(K::typeOn), (std::vector<std::string>{"out", "caret"}));
    EXPECT_EQ(keysOf(K::wave), (std::vector<std::string>{"by", "repeat", "height", "stagger"}));
    EXPECT_EQ(keysOf(K::glassLetters),
              (std::vector<std::string>{"by", "out", "bend", "frost", "rim", "stagger"}));
}

} // namespace
} // namespace textEffectKindTests
} // namespace ravelmoss

/*
 * Pins down the table of effect kinds: raw values, display names, summaries, categories, the flags
 * for what an effect needs, and the order by name. Most tests walk allCases() and compare what
 * each kind reports with lists written out here. Adding, removing or regrouping a kind therefore
 * means changing the totals and lists in several tests together. The last test asks for the sorted
 * list from several threads at once.
 */
#include "core/model/EffectKind.h"
#include "core/model/tests/KindFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ravelmoss {
namespace effectKindTests {
namespace {

using fixtures::positionOf;

TEST(EffectKind, RawValuesAreCaseNamesAndReadBackExactly)
{
    // The asserted size must hold before the loop, and the same 98 appears in the category total
    // and in the order by name.
    ASSERT_EQ(EffectKind::allCases().size(), 98u);
    std::set<std::string_view> raw;
    for (std::size_t i = 0; i < EffectKind::allCases().size(); ++i) {
        EffectKind kind = EffectKind::allCases()[i];
        // A kind's number is its position in allCases(), so the list can be indexed by value and
        // ranges of kinds can be walked by counting.
        EXPECT_EQ(static_cast<std::size_t>(kind), i);
        EXPECT_EQ(EffectKind::fromRawValue(kind.rawValue()), kind);
        raw.insert(kind.rawValue());
    }
    // A set drops duplicates, so 98 entries mean that no two kinds share a raw value.
    EXPECT_EQ(raw.size(), 98u);

    EXPECT_EQ(EffectKind(EffectKind::exposure).rawValue(), "exposure");
    EXPECT_EQ(EffectKind(EffectKind::highlightsShadows).rawValue(), "highlightsShadows");
    EXPECT_EQ(EffectKind(EffectKind::prismFilter).rawValue(), "prismFilter");
    EXPECT_EQ(EffectKind::allCases().front(), EffectKind::exposure);
    EXPECT_EQ(EffectKind::allCases().back(), EffectKind::prismFilter);

    // The raw value and the shown name are separate: this kind reads back as "temperature" but is
    // displayed as "Warmth". Display names, other capitals and surrounding spaces are all
    // rejected.
    EXPECT_EQ(EffectKind::fromRawValue("temperature"), EffectKind::temperature);
    EXPECT_EQ(EffectKind(EffectKind::temperature).displayName(), "Warmth");
    for (const char* text : {"Warmth", "Exposure", " temperature", "temperature ", "", "TEMPERATURE"})
        EXPECT_FALSE(EffectKind::fromRawValue(text).has_value()) << text;
}

TEST(EffectKind, CategoriesHaveTheirTitlesAndCounts)
{
    ASSERT_EQ(EffectKind::Category::allCases().size(), 10u);
    // Listed in the order of Category::allCases(), since the loop below pairs the two by index.
    // The counts add up to 98, so every kind is in one of these categories.
    const std::vector<std::pair<std::string, int>> expected = {
        {"Adjust", 9},   {"Looks", 10}, {"Blur & Glow", 5}, {"Camera & Lens", 11},
        {"Artistic", 13}, {"Film", 9},  {"TV & VCR", 7},    {"Movies & TV", 9},
        {"Retro Games & Computers", 3}, {"Playful", 22},
    };
    std::map<int, int> counts;
    // The category converts to its number, which serves as the key here and again in the lookups
    // below.
    for (EffectKind kind : EffectKind::allCases())
        ++counts[kind.category()];
    int total = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EffectKind::Category category = EffectKind::Category::allCases()[i];
        EXPECT_EQ(category.rawValue(), expected[i].first);
        EXPECT_EQ(counts[category], expected[i].second) << expected[i].first;
        EXPECT_EQ(EffectKind::Category::fromRawValue(expected[i].first), category);
        total += counts[category];
    }
    EXPECT_EQ(total, 98);
    // A category's raw value is its title, not its enumerator name, which is why "blur" is
    // refused.
    EXPECT_EQ(EffectKind::Category::fromRawValue("Blur & Glow"), EffectKind::Category::blur);
    EXPECT_FALSE(EffectKind::Category::fromRawValue("blur").has_value());
    EXPECT_FALSE(EffectKind::Category::fromRawValue("adjust").has_value());
}

// What the library shows of every kind: a name a person can tell apart from
// the others, and a summary that reads as one finished sentence.
TEST(EffectKind, EveryRowHasADistinctNameAndASentenceForASummary)
{
    // The sets keep views beyond each pass of the loop, so names and summaries must live in
    // storage that outlasts the kind they were asked from.
    std::set<std::string_view> names, summaries;
    for (EffectKind kind : EffectKind::allCases()) {
        SCOPED_TRACE(std::string(kind.rawValue()));
        const std::string_view name = kind.displayName(), summary = kind.summary();
        // An assertion and not an expectation, because front() and back() on an empty view are
        // undefined. The size check on the summary does the same job.
        ASSERT_FALSE(name.empty());
        EXPECT_NE(name.front(), ' ');
        EXPECT_NE(name.back(), ' ');
        EXPECT_EQ(name.find("  "), std::string_view::npos);
        EXPECT_TRUE(names.insert(name).second) << "a second kind is named " << name;
        ASSERT_GT(summary.size(), 10u);
        EXPECT_FALSE(summary.front() >= 'a' && summary.front() <= 'z') << summary; // a capital or a figure
        EXPECT_EQ(summary.back(), '.') << summary;
        EXPECT_EQ(summary.find('\n'), std::string_view::npos);
        EXPECT_NE(summary, name);
        EXPECT_TRUE(summaries.insert(summary).second) << "a second kind says " << summary;
    }
}

TEST(EffectKind, FlagsAreTheListedSets)
{
    // Takes a pointer to one of the flag methods and collects the kinds for which it is true. They
    // come in the order of allCases(), so the expected lists must be written in that order too.
    auto kindsWhere = [](bool (EffectKind::*predicate)() const) {
        std::vector<EffectKind::Value> kinds;
        for (EffectKind kind : EffectKind::allCases()) {
            if ((kind.*predicate)())
                kinds.push_back(kind);
        }
        return kinds;
    };
    using K = EffectKind;
    EXPECT_EQ(kindsWhere(&K::needsPreviousFrame),
              (std::vector<K::Value>{K::motionBlur, K::securityCamera, K::gameBoy}));
    std::vector<K::Value> matte = {K::thermal, K::bokeh, K::mirrorBall, K::holoprojector, K::spotlight};
    // The range includes both ends and relies on consecutive values. The five kinds before it and
    // the 16 in it make 21, so a kind inserted between confettiDrop and clones is expected to need
    // a matte as well.
    for (int i = K::confettiDrop; i <= K::clones; ++i)
        matte.push_back(static_cast<K::Value>(i));
    EXPECT_EQ(kindsWhere(&K::needsPersonMatte).size(), 21u);
    EXPECT_EQ(kindsWhere(&K::needsPersonMatte), matte);
    EXPECT_EQ(kindsWhere(&K::needsHeardSound),
              (std::vector<K::Value>{K::voiceprint, K::kineticWall, K::coldBreath}));
    // Contains the three kinds that need heard sound and the one that needs a hand path, plus
    // hologram, which has neither of those flags.
    EXPECT_EQ(kindsWhere(&K::usesLayerAnalysis),
              (std::vector<K::Value>{K::spellSparks, K::voiceprint, K::hologram, K::kineticWall,
                                     K::coldBreath}));
    EXPECT_EQ(kindsWhere(&K::needsHandPath), (std::vector<K::Value>{K::spellSparks}));

    int withoutFlags = 0;
    for (EffectKind kind : EffectKind::allCases()) {
        // The flags are added as 0 or 1, and only a sum of 0 matters, so a kind with several flags
        // is counted once.
        int flags = kind.needsPreviousFrame() + kind.needsPersonMatte() + kind.needsHeardSound() +
                    kind.usesLayerAnalysis() + kind.needsHandPath();
        withoutFlags += flags == 0;
    }
    // The sets for previous frame, matte and layer analysis have 3 + 21 + 5 = 29 entries, and the
    // other two flags lie within the last. With 98 - 70 = 28 flagged kinds, exactly one kind is in
    // two of those sets.
    EXPECT_EQ(withoutFlags, 70);
}

TEST(EffectKind, LibraryOrderIsNaturalByDisplayName)
{
    std::vector<std::string> names = fixtures::displayNamesByName<EffectKind>();
    // The size alone would miss a kind listed twice in place of another; the set of values below
    // rules that out.
    ASSERT_EQ(names.size(), 98u);
    EXPECT_EQ(std::set<EffectKind::Value>(EffectKind::byName().begin(), EffectKind::byName().end()).size(),
              98u);
    EXPECT_EQ(names.front(), "Anamorphic Flare");
    EXPECT_EQ(names.back(), "Zoom Blur");

    // Neighbouring positions are a stricter test than order, as they also show that nothing sorts
    // between the two names.
    auto expectAdjacent = [&](const std::string& before, const std::string& after) {
        EXPECT_EQ(positionOf(names, before) + 1, positionOf(names, after)) << before << " | " << after;
    };
    // Capitals must not count: by character code the G of "CGA" comes before every small letter,
    // which would put it ahead of "Camcorder".
    expectAdjacent("Camcorder", "CGA");
    expectAdjacent("CGA", "Cherry Blossom");
    expectAdjacent("Light & Shadow", "Light Shafts");
    expectAdjacent("Star Filter", "Super 8");
    expectAdjacent("Super 8", "Synthwave");
    // A space sorts before letters.
    EXPECT_LT(positionOf(names, "In the Cinema"), positionOf(names, "Instant"));
    // The same list object on every call.
    EXPECT_EQ(EffectKind::byName().data(), EffectKind::byName().data());
}

TEST(EffectKind, LibraryOrderIsTheSameWhenFirstAskedFromManyThreads)
{
    // Sized before the threads start, so each one writes only its own element and the vector never
    // moves under them.
    std::vector<const EffectKind*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = EffectKind::byName().data(); });
    for (std::thread& thread : threads)
        thread.join();
    for (const EffectKind* data : seen)
        EXPECT_EQ(data, EffectKind::byName().data());
}

} // namespace
} // namespace effectKindTests
} // namespace ravelmoss

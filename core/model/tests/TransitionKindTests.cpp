/*
 * Pins the catalogue of transition kinds and the Transition record that uses it. The first tests
 * check the list itself: raw values, categories, names, default lengths, flags and the order by
 * display name. The later ones check what is derived from a kind, which is its length in frames,
 * its held-frame step, and the softness and setting a Transition ends up with. Several
 * expectations rest on the order of allCases and on totals over it, so adding, moving or retiming
 * a kind means updating more than one test.
 */
#include "core/model/Transition.h"
#include "core/model/TransitionKind.h"
#include "core/model/tests/KindFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ravelmoss {
namespace transitionKindTests {
namespace {

using K = TransitionKind;

using fixtures::positionOf;

TEST(TransitionKind, RawValuesAreCaseNamesAndReadBackExactly)
{
    // The total is pinned here and again in the library order test, and the category counts below
    // add up to it.
    ASSERT_EQ(TransitionKind::allCases().size(), 96u);
    std::set<std::string_view> raw;
    // Ties three things together for each kind: its place in allCases equals its numeric value,
    // and its raw value reads back to the same kind. The set then shows that no two kinds share a
    // raw value, since a duplicate would leave fewer than 96 entries.
    for (std::size_t i = 0; i < TransitionKind::allCases().size(); ++i) {
        TransitionKind kind = TransitionKind::allCases()[i];
        EXPECT_EQ(static_cast<std::size_t>(kind), i);
        EXPECT_EQ(TransitionKind::fromRawValue(kind.rawValue()), kind);
        raw.insert(kind.rawValue());
    }
    EXPECT_EQ(raw.size(), 96u);
    EXPECT_EQ(TransitionKind(K::crossDissolve).rawValue(), "crossDissolve");
    EXPECT_EQ(TransitionKind(K::sitcomCredits).rawValue(), "sitcomCredits");
    EXPECT_EQ(TransitionKind::fromRawValue("wipeLeft"), K::wipeLeft);
    // Reading is exact: display names, other capitals, a leading space and empty text all give no
    // kind.
    for (const char* text : {"Cross Dissolve", "CrossDissolve", "crossdissolve", " wipeLeft", ""})
        EXPECT_FALSE(TransitionKind::fromRawValue(text).has_value()) << text;
}

TEST(TransitionKind, CategoriesHaveTheirTitlesAndCounts)
{
    // The counts sum to 96 (7 + 22 + 8 + 5 + 4 + 8 + 7 + 13 + 4 + 18), so a new kind changes one
    // row here as well as the total. The rows are in the order of Category::allCases.
    const std::vector<std::pair<std::string, int>> expected = {
        {"Essentials", 7}, {"Slides, Wipes & Zooms", 22}, {"3D", 8}, {"Camera & Lens", 5},
        {"Artistic", 4},   {"Film", 8},   {"TV & VCR", 7}, {"Movies & TV", 13},
        {"Retro Games & Computers", 4}, {"Playful", 18},
    };
    ASSERT_EQ(TransitionKind::Category::allCases().size(), expected.size());
    std::map<int, int> counts;
    for (TransitionKind kind : TransitionKind::allCases())
        ++counts[kind.category()];
    for (std::size_t i = 0; i < expected.size(); ++i) {
        TransitionKind::Category category = TransitionKind::Category::allCases()[i];
        EXPECT_EQ(category.rawValue(), expected[i].first);
        EXPECT_EQ(category.displayName(), expected[i].first);
        EXPECT_EQ(TransitionKind::Category::fromRawValue(expected[i].first), category);
        // Indexing the map yields 0 for a category that no kind uses, so an empty category shows
        // up as a wrong count.
        EXPECT_EQ(counts[category], expected[i].second) << expected[i].first;
    }
    // The name used in code is not the raw value; that category is written "3D".
    EXPECT_FALSE(TransitionKind::Category::fromRawValue("threeD").has_value());
}

TEST(TransitionKind, SpotRowsMatchTheCatalogue)
{
    struct Case {
        TransitionKind kind;
        const char* displayName;
        TransitionKind::Category category;
        double seconds;
        const char* summary;
    };
    // Display names are set apart from the raw values and cannot be derived from them:
    // blurDissolve shows as "Blur" and pageCurl as "Page Curl Left".
    const Case cases[] = {
        {K::crossDissolve, "Cross Dissolve", TransitionKind::Category::essentials, 0.5,
         "The first clip fades smoothly into the next."},
        {K::blurDissolve, "Blur", TransitionKind::Category::essentials, 0.5,
         "Blurs the first clip away into the next."},
        {K::pageCurl, "Page Curl Left", TransitionKind::Category::threeD, 1,
         "The page peels from the corner and turns to the left."},
        {K::hyperspace, "Hyperspace", TransitionKind::Category::moviesAndTV, 5,
         "Stars streak into a white flash, a jump to light speed."},
        {K::tvOff, "TV Switch-Off", TransitionKind::Category::tvAndVCR, 2,
         "The picture collapses to a line and a dot, like an old TV."},
        {K::enhance, "Enhance!", TransitionKind::Category::moviesAndTV, 2,
         "A photo-analysis screen zooms in, in clunky steps."},
        {K::camcorder, "Camcorder", TransitionKind::Category::tvAndVCR, 2,
         "A date stamp, a zoom and a record\u2013pause glitch."},
        {K::digitized, "Digitized", TransitionKind::Category::moviesAndTV, 2.5,
         "A wall of cubes collapses; the next shot drops in cubes."},
        {K::flood, "Flood", TransitionKind::Category::playful, 4,
         "Clear water fills the frame, then drains on the next shot."},
        {K::sitcomCredits, "Sitcom Credits", TransitionKind::Category::moviesAndTV, 3,
         "People pop out onto a 90s backdrop with a caption."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.kind.displayName(), c.displayName);
        EXPECT_EQ(c.kind.category(), c.category) << c.displayName;
        EXPECT_EQ(c.kind.defaultDuration(), c.seconds) << c.displayName;
        EXPECT_EQ(c.kind.summary(), c.summary);
    }
    // The sum covers the kinds that have no row above: changing one default length moves the total
    // away from 185 s, though two changes that cancel out would pass.
    double seconds = 0;
    for (TransitionKind kind : TransitionKind::allCases())
        seconds += kind.defaultDuration();
    EXPECT_DOUBLE_EQ(seconds, 185.0);
}

TEST(TransitionKind, FlagsAreTheListedSets)
{
    // Collects the kinds that satisfy a predicate by walking allCases, so the result comes in case
    // order. The expected lists below must be written in that order, as vectors compare position
    // by position.
    auto kindsWhere = [](auto predicate) {
        std::vector<K::Value> kinds;
        for (TransitionKind kind : TransitionKind::allCases()) {
            if (predicate(kind))
                kinds.push_back(kind);
        }
        return kinds;
    };
    // The soft kinds are two unbroken runs of numeric values, from wipeLeft to circleClose and
    // from clockWipe to blinds. A kind inserted inside a run would join the expected list
    // unnoticed, which is why its size is pinned at 13.
    std::vector<K::Value> soft;
    for (int i = K::wipeLeft; i <= K::circleClose; ++i)
        soft.push_back(static_cast<K::Value>(i));
    for (int i = K::clockWipe; i <= K::blinds; ++i)
        soft.push_back(static_cast<K::Value>(i));
    EXPECT_EQ(soft.size(), 13u);
    EXPECT_EQ(kindsWhere([](K k) { return k.hasSoftness(); }), soft);
    EXPECT_EQ(kindsWhere([](K k) { return k.holdsOutgoingPicture(); }),
              (std::vector<K::Value>{K::filmBurn, K::stickerPeel, K::sitcomCredits}));
    // Both kinds that need a cutout also hold the outgoing picture, while filmBurn holds it
    // without needing one.
    EXPECT_EQ(kindsWhere([](K k) { return k.needsSubjectCutout(); }),
              (std::vector<K::Value>{K::stickerPeel, K::sitcomCredits}));
    EXPECT_EQ(kindsWhere([](K k) { return k.needsPersonMatte(); }), (std::vector<K::Value>{K::rearProjection}));
    EXPECT_EQ(kindsWhere([](K k) { return k.needsScript(); }),
              (std::vector<K::Value>{K::trailerCard, K::computerTerminal}));
    EXPECT_EQ(kindsWhere([](K k) { return k.settingParameter().has_value(); }),
              (std::vector<K::Value>{K::cinemaCurtain, K::leafShutter}));
    EXPECT_EQ(kindsWhere([](K k) { return k.dupeSeconds().has_value(); }),
              (std::vector<K::Value>{K::opticalDissolve}));
    EXPECT_EQ(TransitionKind(K::opticalDissolve).dupeSeconds(), 1.5);

    // The two settings differ in key and label but share the range 0 to 1, the same bounds that
    // effectiveSetting applies to a stored value.
    EffectParameter projection{"projection", "Projection", {0, 1}, 0, EffectParameter::Percent{}};
    EffectParameter light{"light", "Blade Light", {0, 1}, 0, EffectParameter::Percent{}};
    EXPECT_EQ(TransitionKind(K::cinemaCurtain).settingParameter(), projection);
    EXPECT_EQ(TransitionKind(K::leafShutter).settingParameter(), light);
}

TEST(TransitionKind, LibraryOrderIsNaturalByDisplayName)
{
    std::vector<std::string> names = fixtures::displayNamesByName<TransitionKind>();
    ASSERT_EQ(names.size(), 96u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 96u);
    EXPECT_EQ(names.front(), "Barn Door");
    EXPECT_EQ(names.back(), "Zoom Out");
    // Checks that two names are direct neighbours, so a name sorted in between fails as well as a
    // swapped pair.
    auto expectAdjacent = [&](const std::string& before, const std::string& after) {
        EXPECT_EQ(positionOf(names, before) + 1, positionOf(names, after)) << before << " | " << after;
    };
    expectAdjacent("Map Route", "Mode 7 Floor");
    expectAdjacent("Mode 7 Floor", "Morph");
    // Shows that case is ignored: in byte order "TV" would come before "Trailer", because a
    // capital V precedes a small r.
    expectAdjacent("Trailer Card", "TV Switch-Off");
    expectAdjacent("TV Switch-Off", "VCR Blue Screen");
    expectAdjacent("Zoom Blur", "Zoom In");
    // The space decides here, since it sorts before the s of "Instant".
    EXPECT_LT(positionOf(names, "In the Cinema"), positionOf(names, "Instant Photo"));
    // Equal data pointers mean that the second call gives the same sorted storage instead of
    // building it again.
    EXPECT_EQ(TransitionKind::byName().data(), TransitionKind::byName().data());
}

TEST(TransitionKind, DefaultLengthsAndHeldFrameSteps)
{
    struct Case {
        TransitionKind kind;
        std::int64_t fps;
        std::int64_t frames;
    };
    // Seconds times rate, rounded, with a floor of one frame: 0.5 s at 25 is 12.5 and gives 13,
    // and a rate of 0 gives 1.
    const Case lengths[] = {
        {K::crossDissolve, 30, 15}, {K::crossDissolve, 25, 13}, {K::hyperspace, 30, 150},
        {K::flood, 30, 120},        {K::crossDissolve, 1, 1},   {K::crossDissolve, 0, 1},
    };
    for (const Case& c : lengths)
        EXPECT_EQ(c.kind.defaultFrames(c.fps), c.frames) << c.kind.rawValue() << " at " << c.fps;

    // For silentFilm the step grows with the rate, from 4 frames at 60 to 8 at 120, but does not
    // fall below 2 even at 12. A kind without the held-frame look gives 1.
    const Case steps[] = {
        {K::silentFilm, 24, 2}, {K::silentFilm, 60, 4}, {K::silentFilm, 12, 2},
        {K::silentFilm, 30, 2}, {K::silentFilm, 120, 8}, {K::crossDissolve, 24, 1},
    };
    for (const Case& c : steps)
        EXPECT_EQ(c.kind.silentFilmStep(c.fps), c.frames) << c.kind.rawValue() << " at " << c.fps;
}

TEST(Transition, EffectiveSoftnessAndSetting)
{
    // An unset softness counts as 50, while a stored one is used as it is.
    EXPECT_EQ((Transition{K::wipeLeft, 30, std::nullopt, std::nullopt}).effectiveSoftness(), 50);
    EXPECT_EQ((Transition{K::wipeLeft, 30, 12.5, std::nullopt}).effectiveSoftness(), 12.5);

    struct Case {
        TransitionKind kind;
        std::optional<double> setting;
        std::optional<double> effective;
    };
    // A stored setting is held within 0 to 1, so 1.7 gives 1 and infinity gives 1. NaN needs a
    // rule of its own, as it compares false with both bounds, and it gives 0 like an unset value.
    // A kind without a setting parameter gives nothing, even when a value is stored.
    const Case cases[] = {
        {K::leafShutter, 1.7, 1.0},
        {K::leafShutter, -0.2, 0.0},
        {K::leafShutter, std::nullopt, 0.0},
        {K::leafShutter, 0.25, 0.25},
        {K::leafShutter, NAN, 0.0},
        {K::cinemaCurtain, INFINITY, 1.0},
        {K::crossDissolve, 0.5, std::nullopt},
    };
    for (const Case& c : cases) {
        Transition transition{c.kind, 30, std::nullopt, c.setting};
        EXPECT_EQ(transition.effectiveSetting(), c.effective) << c.kind.rawValue();
    }
}

TEST(Transition, EqualityComparesOptionalsByPresence)
{
    Transition a{K::wipeLeft, 30, std::nullopt, std::nullopt};
    Transition b = a;
    EXPECT_EQ(a, b);
    // Both would draw with softness 50, yet equality looks at the stored members and not at the
    // effective values.
    b.softness = 50;
    EXPECT_NE(a, b); // present and absent differ, even at the default value
    a.softness = 50;
    EXPECT_EQ(a, b);
    b.duration = 31;
    EXPECT_NE(a, b);
}

} // namespace
} // namespace transitionKindTests
} // namespace ravelmoss

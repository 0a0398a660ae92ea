/*
 * Checks the table of adjustable parameters behind the effect kinds. Small hand-made parameters
 * first show how scale, decimals, unit and choices follow from the display, and what equality
 * compares. The real table is then tested in two ways: totals over all kinds, which notice a
 * change somewhere in it, and a selection of kinds compared row by row, which gives exact values.
 * The last test fixes which parameter a kind's strength drives. An edit to the table usually means
 * new totals here.
 */
#include "core/model/EffectKind.h"
#include "core/model/EffectParameter.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace ravelmoss {
namespace effectParameterTests {
namespace {

using Display = EffectParameter::Display;

// The braces fill EffectParameter by position, so the order of its fields matters here; lower and
// upper go into the nested range.
EffectParameter parameter(std::string key, std::string name, double lower, double upper,
                          double defaultValue, Display display)
{
    return {std::move(key), std::move(name), {lower, upper}, defaultValue, std::move(display)};
}

TEST(EffectParameter, DerivedPropertiesFollowTheDisplay)
{
    struct Case {
        Display display;
        double scale;
        std::int64_t decimals;
        std::string unit;
        std::optional<std::vector<std::string>> choices;
    };
    const Case cases[] = {
        {EffectParameter::Degrees{180}, 180, 0, "°", std::nullopt},
        {EffectParameter::Number{2}, 1, 2, "", std::nullopt},
        {EffectParameter::Choice{{"Off", "On"}}, 1, 0, "", std::vector<std::string>{"Off", "On"}},
        {EffectParameter::Percent{}, 100, 0, "%", std::nullopt},
    };
    for (const Case& c : cases) {
        // Range and default are the same for the four cases, so a difference in the results can
        // come from the display alone.
        EffectParameter p = parameter("k", "K", 0, 1, 0, c.display);
        EXPECT_EQ(p.scale(), c.scale);
        EXPECT_EQ(p.decimals(), c.decimals);
        EXPECT_EQ(p.unit(), c.unit);
        EXPECT_EQ(p.choices(), c.choices);
    }
}

TEST(EffectParameter, EqualityComparesDisplayPayloads)
{
    // The other fields are held equal, so the comparisons turn on the display. Its type counts, as
    // Number{0} differs from Degrees{0}, and so does the order of the choices. The last comparison
    // below turns this round: same display, different default.
    auto with = [](Display display) { return parameter("angle", "Angle", -1, 1, 0, std::move(display)); };
    EXPECT_NE(with(EffectParameter::Degrees{180}), with(EffectParameter::Degrees{360}));
    EXPECT_EQ(with(EffectParameter::Percent{}), with(EffectParameter::Percent{}));
    EXPECT_NE(with(EffectParameter::Choice{{"In", "Out"}}), with(EffectParameter::Choice{{"Out", "In"}}));
    EXPECT_EQ(with(EffectParameter::Choice{{"In", "Out"}}), with(EffectParameter::Choice{{"In", "Out"}}));
    EXPECT_NE(with(EffectParameter::Number{0}), with(EffectParameter::Degrees{0}));
    EXPECT_NE(with(EffectParameter::Percent{}), parameter("angle", "Angle", -1, 1, 0.5, EffectParameter::Percent{}));
}

TEST(EffectParameters, TableTotalsMatchTheCatalogue)
{
    int one = 0, two = 0, total = 0, mixes = 0;
    double defaults = 0, lowers = 0, uppers = 0;
    // Keyed by the position of the display's type in the variant. A count starts at 0 the first
    // time its key is used.
    std::map<std::size_t, int> displays;
    for (EffectKind kind : EffectKind::allCases()) {
        std::vector<EffectParameter> list = kind.parameters();
        ASSERT_FALSE(list.empty()) << kind.rawValue();
        // The comparison adds 1 when it holds and 0 when it does not; mixes is counted the same
        // way.
        one += list.size() == 1;
        two += list.size() == 2;
        std::set<std::string> keys;
        for (const EffectParameter& p : list) {
            ++total;
            keys.insert(p.key);
            defaults += p.defaultValue;
            lowers += p.range.lower;
            uppers += p.range.upper;
            ++displays[p.display.index()];
            mixes += p.key == "mix";
            EXPECT_LE(p.range.lower, p.defaultValue) << kind.rawValue() << " " << p.key;
            EXPECT_LE(p.defaultValue, p.range.upper) << kind.rawValue() << " " << p.key;
            EXPECT_FALSE(std::holds_alternative<EffectParameter::Choice>(p.display));
            if (p.key == "mix") {
                // The parameter's own default is passed back in, so key, name, range and display
                // must agree wherever "mix" appears, while the default may differ from kind to
                // kind.
                EXPECT_EQ(p, parameter("mix", "Amount", 0, 1, p.defaultValue, EffectParameter::Percent{}));
            }
        }
        // The set drops repeats, so a key used twice within one kind would make it smaller than
        // the list.
        EXPECT_EQ(keys.size(), list.size()) << kind.rawValue();
        EXPECT_EQ(list, kind.parameters());
    }
    // 36 kinds with one parameter and 62 with two give 36 + 2 * 62 = 160, which is the whole
    // total, so no kind has three or more. A kind with a third parameter would break that sum.
    EXPECT_EQ(one, 36);
    EXPECT_EQ(two, 62);
    EXPECT_EQ(total, 160);
    EXPECT_EQ(mixes, 43);
    // The sums run over 160 floating-point values, so they are compared with a tolerance.
    EXPECT_NEAR(defaults, 120.75, 1e-9);
    EXPECT_NEAR(lowers, 4.0, 1e-9);
    EXPECT_NEAR(uppers, 226.0, 1e-9);
    // 9 + 8 + 143 = 160, so these three displays account for the whole table.
    EXPECT_EQ(displays[0], 9);   // degrees
    EXPECT_EQ(displays[1], 8);   // number
    EXPECT_EQ(displays[3], 143); // percent
}

TEST(EffectParameters, SpotRowsMatchTheCatalogue)
{
    using P = EffectParameter;
    struct Case {
        EffectKind kind;
        std::vector<EffectParameter> parameters;
    };
    // Lists are compared whole, so the order of a kind's parameters counts as well as their
    // fields. The ranges are in stored units, before the display's scale: hue runs from -1 to 1
    // with a scale of 180, which makes -180 to 180 degrees, and the upper bound of 5 for
    // motionBlur makes 500 percent.
    const Case cases[] = {
        {EffectKind::exposure, {parameter("ev", "Exposure", -2, 2, 0.5, P::Number{1})}},
        {EffectKind::hue, {parameter("angle", "Hue", -1, 1, 0.3, P::Degrees{180})}},
        {EffectKind::tint,
         {parameter("hue", "Color", 0, 1, 0.6, P::Degrees{360}), parameter("mix", "Amount", 0, 1, 0.7, P::Percent{})}},
        {EffectKind::vignette,
         {parameter("intensity", "Intensity", 0, 1.5, 0.8, P::Percent{}),
          parameter("radius", "Radius", 0.2, 2, 1, P::Percent{})}},
        {EffectKind::posterize, {parameter("levels", "Levels", 2, 12, 4, P::Number{0})}},
        {EffectKind::motionBlur, {parameter("amount", "Amount", 0, 5, 1, P::Percent{})}},
        {EffectKind::kaleidoscope,
         {parameter("count", "Segments", 3, 12, 6, P::Number{0}),
          parameter("angle", "Angle", -1, 1, 0, P::Degrees{180})}},
        {EffectKind::cga,
         {parameter("size", "Pixel Size", 0, 1, 0.4, P::Percent{}),
          parameter("palette", "Palette", 0, 1, 0, P::Number{0})}},
        {EffectKind::kineticWall,
         {parameter("depth", "Depth", 0, 1, 0.5, P::Percent{}), parameter("angle", "Angle", 0, 1, 0, P::Degrees{60})}},
        {EffectKind::snowfall, {parameter("mix", "Amount", 0, 1, 1, P::Percent{})}},
        {EffectKind::fireworks,
         {parameter("shells", "Amount", 0, 1, 0.6, P::Percent{}),
          parameter("darkness", "Darkness", 0, 1, 0.65, P::Percent{})}},
        {EffectKind::stageSmoke,
         {parameter("smoke", "Amount", 0, 1, 0.7, P::Percent{}),
          parameter("colour", "Colour", 0, 1, 0, P::Degrees{360})}},
        {EffectKind::clones,
         {parameter("count", "Amount", 1, 20, 3, P::Number{0}),
          parameter("interval", "Interval", 0.1, 5, 1.5, P::Number{1})}},
        {EffectKind::spectralStar,
         {parameter("intensity", "Intensity", 0, 1, 0.7, P::Percent{}),
          parameter("points", "Points", 4, 8, 6, P::Number{0})}},
        {EffectKind::prismFilter,
         {parameter("facets", "Images", 3, 6, 5, P::Number{0}),
          parameter("spread", "Spread", 0, 1, 0.5, P::Percent{})}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.kind.parameters(), c.parameters) << c.kind.rawValue();
}

TEST(EffectParameters, StrengthDrivesTheSecondParameterOfFiveKinds)
{
    std::set<EffectKind::Value> second;
    for (EffectKind kind : EffectKind::allCases()) {
        std::vector<EffectParameter> list = kind.parameters();
        // In a list of one, front and back are the same parameter, so the size test keeps such
        // kinds out of the set. A kind that is not collected here must be driven by its first
        // parameter.
        if (list.size() == 2 && kind.strengthParameter() == list.back()) {
            second.insert(kind);
            continue;
        }
        EXPECT_EQ(kind.strengthParameter(), list.front()) << kind.rawValue();
    }
    // The whole set is compared, so a kind that joins it fails the test just as one that leaves it
    // does.
    EXPECT_EQ(second, (std::set<EffectKind::Value>{EffectKind::kaleidoscope, EffectKind::confettiDrop,
                                                   EffectKind::fallingLeaves, EffectKind::fireworks,
                                                   EffectKind::prismFilter}));
    EXPECT_EQ(EffectParameter::enlargeKey, "enlarge");
}

} // namespace
} // namespace effectParameterTests
} // namespace ravelmoss

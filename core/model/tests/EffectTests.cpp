/*
 * Checks how an effect stores its parameters and how they are read back. An effect holds a kind
 * and a dictionary of numbers, which may have missing, foreign or out-of-range entries; value()
 * and enlarge() turn those into usable numbers. The tests go from creation, through odd stored
 * values and misspelt keys, to withStrength(), which fills the dictionary from a single number,
 * and end with equality.
 */
#include "core/model/Effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace ravelmoss {
namespace effectTests {
namespace {

using Parameters = std::map<std::string, double>;

// One fixed id, so that effects differ in it just where a test asks for that.
UUID fixedID()
{
    return UUID::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF").value();
}

TEST(Effect, NewEffectsHoldEveryDefaultAndNothingElse)
{
    EXPECT_EQ(Effect::make(fixedID(), EffectKind::vignette).parameters,
              (Parameters{{"intensity", 0.8}, {"radius", 1.0}}));
    EXPECT_EQ(Effect::make(fixedID(), EffectKind::clones).parameters,
              (Parameters{{"count", 3}, {"interval", 1.5}}));
    for (EffectKind kind : EffectKind::allCases()) {
        Effect effect = Effect::make(fixedID(), kind);
        // value() falls back to the default for a missing entry, so the loop below would pass even
        // if nothing were stored. The size is what shows that the entries are really there.
        EXPECT_EQ(effect.parameters.size(), kind.parameterRows().size());
        for (const EffectParameter& p : kind.parameters())
            EXPECT_EQ(effect.value(p.key), p.defaultValue) << kind.rawValue() << " " << p.key;
    }
}

TEST(Effect, ValueClampsFallsBackAndIgnoresNonFiniteValues)
{
    struct Case {
        EffectKind kind;
        const char* key;
        std::optional<double> stored;
        double expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The amount of contrast runs from 0.5 to 1.5 with a default of 1.2, so a stored 3 reads as
    // 1.5 and 0.1 reads as 0.5.
    const Case cases[] = {
        {EffectKind::contrast, "amount", 3, 1.5},
        {EffectKind::contrast, "amount", 0.1, 0.5},
        {EffectKind::contrast, "amount", std::nullopt, 1.2},
        {EffectKind::contrast, "amount", 0.75, 0.75},
        // Not a number and infinities read as the default, never as a bound.
        {EffectKind::contrast, "amount", nan, 1.2},
        {EffectKind::contrast, "amount", inf, 1.2},
        {EffectKind::clones, "count", -inf, 3},
        // A key of another kind: stored value unclamped, else 0.
        {EffectKind::contrast, "radius", 7, 7},
        {EffectKind::contrast, "radius", std::nullopt, 0},
        {EffectKind::contrast, "radius", nan, 0},
        {EffectKind::contrast, "enlarge", 0.25, 0.25},
        {EffectKind::contrast, "enlarge", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        Effect effect = Effect::make(fixedID(), c.kind);
        // make() has already stored the defaults; without the erase, the cases with nothing stored
        // would read that entry and not the fallback.
        effect.parameters.erase(std::string(c.key));
        if (c.stored)
            effect.parameters[c.key] = *c.stored;
        EXPECT_EQ(effect.value(c.key), c.expected)
            << c.kind.rawValue() << " " << c.key << " stored " << c.stored.value_or(-999);
    }
}

TEST(Effect, aKeyNoKindHasIsAProgrammingErrorAndFailsLoudly)
{
    // A misspelt key in a renderer would otherwise draw silently at 0; a
    // stored entry under it changes nothing.
    Effect effect = Effect::make(fixedID(), EffectKind::contrast);
    EXPECT_THROW(effect.value("amuont"), std::logic_error);
    effect.parameters["amuont"] = 1;
    EXPECT_THROW(effect.value("amuont"), std::logic_error);
    EXPECT_THROW(effect.value(""), std::logic_error);
    EXPECT_NO_THROW(effect.value("radius"));
    EXPECT_NO_THROW(effect.value("enlarge"));
}

TEST(Effect, EnlargeIsAtLeastOne)
{
    struct Case {
        std::optional<double> stored;
        double expected;
    };
    // A missing or non-finite entry comes out as 1, and so does 0.25, which is raised to the
    // minimum; 2.5 lies above it and is kept.
    const Case cases[] = {
        {std::nullopt, 1}, {0.25, 1}, {2.5, 2.5}, {std::numeric_limits<double>::quiet_NaN(), 1},
        {std::numeric_limits<double>::infinity(), 1},
    };
    for (const Case& c : cases) {
        Effect effect = Effect::make(fixedID(), EffectKind::bubbles);
        if (c.stored)
            effect.parameters["enlarge"] = *c.stored;
        EXPECT_EQ(effect.enlarge(), c.expected);
    }
}

TEST(Effect, StrengthDrivesTheStrengthParameterAcrossItsRange)
{
    struct Case {
        EffectKind kind;
        double strength;
        Parameters expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The strength is held to 0 to 1 and then spread over the range as lower + strength * (upper -
    // lower). For posterize, 2 + 0.25 * (12 - 2) = 4.5; for exposure, 2 counts as 1 and gives the
    // upper bound 2, while -3 and NaN give the lower bound -2. Parameters that strength does not
    // drive keep their defaults here, such as 0.6 for shells.
    const Case cases[] = {
        {EffectKind::kaleidoscope, 0.5, {{"count", 6}, {"angle", 0}}},
        {EffectKind::kaleidoscope, 1, {{"count", 6}, {"angle", 1}}},
        {EffectKind::exposure, 2, {{"ev", 2}}},
        {EffectKind::exposure, -3, {{"ev", -2}}},
        {EffectKind::exposure, nan, {{"ev", -2}}},
        {EffectKind::clones, 0, {{"count", 1}, {"interval", 1.5}}},
        {EffectKind::posterize, 0.25, {{"levels", 4.5}}}, // not rounded, even for whole-number displays
        {EffectKind::fireworks, 0.5, {{"shells", 0.6}, {"darkness", 0.5}}},
    };
    for (const Case& c : cases) {
        Effect effect = Effect::withStrength(c.kind, c.strength);
        EXPECT_EQ(effect.kind, c.kind);
        EXPECT_EQ(effect.parameters, c.expected) << c.kind.rawValue() << " at " << c.strength;
    }
    // At full strength the interval of clones moves too, from its default of 1.5 down to 0.1, so
    // it is checked apart from the table and with a tolerance.
    Effect clones = Effect::withStrength(EffectKind::clones, 1);
    EXPECT_EQ(clones.parameters.at("count"), 20);
    EXPECT_NEAR(clones.parameters.at("interval"), 0.1, 1e-12);

    // The same arguments still give a new id on each call.
    EXPECT_NE(Effect::withStrength(EffectKind::blur, 0.5).id, Effect::withStrength(EffectKind::blur, 0.5).id);
}

TEST(Effect, EqualityComparesIdKindAndDictionary)
{
    Effect a = Effect::make(fixedID(), EffectKind::vignette);
    Effect b = a;
    EXPECT_EQ(a, b);
    b.parameters["extra"] = 1;
    EXPECT_NE(a, b);
    // b goes back to a before the next change, so the comparison sees one difference at a time.
    b = a;
    b.kind = EffectKind::mono;
    EXPECT_NE(a, b);
    b = a;
    b.id = UUID::random();
    EXPECT_NE(a, b);
}

} // namespace
} // namespace effectTests
} // namespace ravelmoss

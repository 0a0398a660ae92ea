/*
 * Checks effect layers and transitions as stored values. One group builds a layer, sets its fades
 * and reads the opacity at chosen frames; the others write a value to JSON, read it back, and then
 * expect damaged text to be refused. The layer tests start from EffectLayer::make, which gives no
 * fades and row 0, so a test sets just the fields it is about. Ids are made from small numbers,
 * which keeps comparisons the same from run to run.
 */
#include "core/model/EffectLayer.h"
#include "core/model/JSON.h"
#include "core/model/Transition.h"

#include <gtest/gtest.h>

#include <limits>

namespace ravelmoss {
namespace effectLayerTests {
namespace {

UUID fixedID(int n)
{
    // The other fifteen bytes stay zero, so ids differ for n from 0 to 255; 256 would wrap round
    // to the id of 0.
    std::array<std::uint8_t, 16> bytes{};
    bytes[15] = static_cast<std::uint8_t>(n);
    return UUID(bytes);
}

TEST(EffectLayer, NewLayerHasNoFadesAndRowZero)
{
    Effect effect = Effect::make(fixedID(1), EffectKind::blur);
    EffectLayer layer = EffectLayer::make(fixedID(2), 100, 50, effect);
    EXPECT_EQ(layer.id, fixedID(2));
    EXPECT_EQ(layer.start, 100);
    EXPECT_EQ(layer.duration, 50);
    EXPECT_EQ(layer.effect, effect);
    EXPECT_EQ(layer.fadeIn, 0);
    EXPECT_EQ(layer.fadeOut, 0);
    EXPECT_EQ(layer.row, 0);
    EXPECT_EQ(layer.end(), 150);
}

TEST(EffectLayer, OpacityFollowsTheFades)
{
    EffectLayer layer = EffectLayer::make(fixedID(2), 100, 50, Effect::make(fixedID(1), EffectKind::blur));
    layer.fadeIn = 4;
    layer.fadeOut = 9;
    struct Case {
        std::int64_t frame;
        double opacity;
    };
    // A fade of n frames moves in steps of 1 / (n + 1). With fadeIn 4, frame 100 gives 1/5 and
    // frame 103 gives 4/5. The fade out counts the frames left before the end at 150: frame 145
    // has 5 left, so 5/10, and frame 149 has 1 left, so 1/10. With fades set, frames outside [100,
    // 150) read 0.
    const Case cases[] = {
        {100, 0.2}, {103, 0.8}, {104, 1}, {140, 1}, {145, 0.5}, {149, 0.1}, {99, 0}, {150, 0}, {-1000, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(layer.opacityAt(c.frame), c.opacity, 1e-12) << c.frame;

    // Fades that meet in a short layer: the smaller ramp wins.
    EffectLayer shortLayer = EffectLayer::make(fixedID(3), 0, 4, Effect::make(fixedID(1), EffectKind::blur));
    // At frame 1 the fade in gives 2/4 and the fade out 3/4, at frame 2 it is 3/4 against 2/4, and
    // at frame 3 the fade out alone is left with 1/4.
    shortLayer.fadeIn = 3;
    shortLayer.fadeOut = 3;
    EXPECT_NEAR(shortLayer.opacityAt(1), 0.5, 1e-12);
    EXPECT_NEAR(shortLayer.opacityAt(2), 0.5, 1e-12);
    EXPECT_NEAR(shortLayer.opacityAt(3), 0.25, 1e-12);

    // Without fades the span is not tested.
    EffectLayer plain = EffectLayer::make(fixedID(4), 10, 5, Effect::make(fixedID(1), EffectKind::blur));
    EXPECT_EQ(plain.opacityAt(-5), 1);
    EXPECT_EQ(plain.opacityAt(std::numeric_limits<std::int64_t>::max()), 1);
}

TEST(EffectLayer, JSONKeepsUnknownParametersAndRefusesUnknownKinds)
{
    EffectLayer layer = EffectLayer::make(fixedID(2), 100, 50, Effect::make(fixedID(1), EffectKind::vignette));
    layer.fadeIn = 3;
    layer.fadeOut = 4;
    layer.row = 2;
    layer.effect.parameters["somethingNew"] = 0.125;
    const std::string text = encodeJSON(layer).value();
    auto back = decodeJSON<EffectLayer>(text);
    ASSERT_TRUE(back.ok()) << back.error().description();
    EXPECT_EQ(*back, layer);
    EXPECT_EQ(back->effect.parameters.at("somethingNew"), 0.125);

    nlohmann::json json = nlohmann::json::parse(text);
    EXPECT_EQ(json["effect"]["kind"], "vignette");
    // These seven keys are the ones the loop below removes in turn, so a new stored field changes
    // both places.
    EXPECT_EQ(json.size(), 7u);

    nlohmann::json displayName = json;
    // Kinds are matched by their raw value, capitals included, and the error path names the nested
    // field that failed.
    displayName["effect"]["kind"] = "Vignette";
    auto refused = decodeJSON<EffectLayer>(displayName.dump());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().path, "effect.kind");

    for (const char* key : {"id", "start", "duration", "effect", "fadeIn", "fadeOut", "row"}) {
        nlohmann::json missing = json;
        missing.erase(key);
        EXPECT_FALSE(decodeJSON<EffectLayer>(missing.dump()).ok()) << key;
    }
    for (const char* key : {"id", "kind", "parameters"}) {
        nlohmann::json missing = json;
        missing["effect"].erase(key);
        EXPECT_FALSE(decodeJSON<EffectLayer>(missing.dump()).ok()) << key;
    }
    nlohmann::json textValue = json;
    // Parameter names are free, but a parameter's value has to be a number.
    textValue["effect"]["parameters"]["radius"] = "wide";
    EXPECT_FALSE(decodeJSON<EffectLayer>(textValue.dump()).ok());
}

TEST(Transition, JSONWritesOptionalsOnlyWhenPresent)
{
    Transition plain{TransitionKind::wipeLeft, 30, std::nullopt, std::nullopt};
    nlohmann::json json = nlohmann::json::parse(encodeJSON(plain).value());
    // Absent optionals are left out of the text, not written as null, although null is accepted as
    // absent when read.
    EXPECT_EQ(json, nlohmann::json::parse(R"({"kind": "wipeLeft", "duration": 30})"));
    EXPECT_EQ(decodeJSON<Transition>(json.dump()).value(), plain);

    // Stored as read: a setting for a kind that has none, out of range, stays.
    Transition full{TransitionKind::crossDissolve, 15, 12.5, 7.0};
    EXPECT_EQ(decodeJSON<Transition>(encodeJSON(full).value()).value(), full);

    EXPECT_FALSE(decodeJSON<Transition>(R"({"kind": "WipeLeft", "duration": 30})").ok());
    EXPECT_FALSE(decodeJSON<Transition>(R"({"kind": "wipeLeft"})").ok());
    EXPECT_FALSE(decodeJSON<Transition>(R"({"duration": 30})").ok());
    // The duration counts whole frames, so 2.5 is refused, not rounded.
    EXPECT_FALSE(decodeJSON<Transition>(R"({"kind": "wipeLeft", "duration": 2.5})").ok());
    auto nulls = decodeJSON<Transition>(R"({"kind": "wipeLeft", "duration": 30, "softness": null})");
    ASSERT_TRUE(nulls.ok());
    EXPECT_FALSE(nulls->softness.has_value());
}

} // namespace
} // namespace effectLayerTests
} // namespace ravelmoss

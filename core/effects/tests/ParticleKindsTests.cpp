// Every particle, tracking and cinema kind drawn through the effect renderer
// at 64 × 36 in a standard and an HLG frame: finite, the very picture where
// the amount says "none", and visibly different at the defaults. One test
// per group of kinds.

#include "ParticleTestSupport.h"

#include "core/model/EffectParameter.h"
#include "platform/image/RenderHeadroom.h"

namespace particleKindsTests {

using namespace ravelmoss;
using namespace ravelmoss::testing;

namespace {

struct KindCase {
    EffectKind::Value kind;
    // Parameters at which the look leaves the picture as it is; empty when
    // it has no such setting.
    std::map<std::string, double> none;
};

// One test instance per group; the name becomes the last part of the test's name, so it must be
// unique and hold only letters and digits.
struct KindGroup {
    std::string name;
    std::vector<KindCase> kinds;
};

std::vector<KindGroup> groups()
{
    using K = EffectKind;
    return {
        {"cinema",
         {{K::halation, {{"mix", 0}}}, {K::threeStrip, {{"mix", 0}}}, {K::scopeLetterbox, {{"mix", 0}}},
          {K::splitDiopter, {}}}},
        {"falling", {{K::confettiDrop, {}}, {K::snowfall, {}}, {K::cherryBlossom, {}}, {K::fallingLeaves, {}}}},
        {"floating", {{K::bubbles, {{"mix", 0}}}, {K::fireworks, {{"shells", 0}}}, {K::stageSmoke, {{"smoke", 0}}}}},
        {"glowing", {{K::embers, {}}, {K::fireflies, {}}, {K::sunlitDust, {}}}},
        {"hands", {{K::glowingFingertip, {{"intensity", 0}}}, {K::spellSparks, {}}, {K::voiceprint, {}}}},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// KindGroup; failures then show the group's name, not raw bytes.
void PrintTo(const KindGroup& g, std::ostream* out) { *out << g.name; }

// Spelled from the root because the using directives also bring ravelmoss::testing into view,
// which makes a plain testing ambiguous.
class ParticleKinds : public ::testing::TestWithParam<KindGroup> {};

TEST_P(ParticleKinds, renderFiniteLeaveThePictureAtNoneAndChangeItAtTheDefaults)
{
    for (const double headroom : {1.0, 2.0}) {
        image::RenderHeadroomScope scope(headroom);
        // The HLG spot at 2.5 lies above the headroom of 2, so values past the limit go through
        // each kind too.
        const image::Image input = gradientPicture(headroom > 1 ? 2.5f : 1.0f);
        // Rendered inside the same headroom scope as the drawn frames, so that a difference comes
        // from the effect alone.
        const Frame before = render(input);
        for (const KindCase& k : GetParam().kinds) {
            const std::string what =
                std::string(EffectKind(k.kind).rawValue()) + " at headroom " + std::to_string(headroom);
            const Frame drawn = render(ravelmoss::testing::draw(effectOf(k.kind), input));
            // Stops the test for the whole group, since comparing a frame with NaN or infinity
            // would mean nothing.
            ASSERT_TRUE(allFinite(drawn)) << what;
            EXPECT_GT(largestDifference(drawn, before), 0.02f) << what << " left the picture unchanged";
            if (!k.none.empty()) {
                const Frame none = render(ravelmoss::testing::draw(effectOf(k.kind, k.none), input));
                // A tolerance of about one 8-bit step (0.004 × 255 ≈ 1), five times tighter than
                // the 0.02 that counts as a visible change.
                EXPECT_LT(largestDifference(none, before), 4e-3f) << what << " changed the picture at none";
            }
        }
    }
}

TEST_P(ParticleKinds, stayFiniteAtTheEndsOfEveryParameter)
{
    image::RenderHeadroomScope scope(2.0);
    const image::Image input = gradientPicture(2.5f);
    for (const KindCase& k : GetParam().kinds) {
        for (const EffectParameter& p : EffectKind(k.kind).parameters()) {
            const double span = p.range.upper - p.range.lower;
            // One parameter moves at a time. A range of 0 to 1 gives 0, 0.001 and 1; the middle
            // value reaches code that a check for exactly the lower end would skip.
            for (const double v : {p.range.lower, p.range.lower + 0.001 * span, p.range.upper}) {
                const Frame f = render(ravelmoss::testing::draw(effectOf(k.kind, {{p.key, v}}), input));
                EXPECT_TRUE(allFinite(f)) << EffectKind(k.kind).rawValue() << " " << p.key << " = " << v;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Groups, ParticleKinds, ::testing::ValuesIn(groups()),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace particleKindsTests

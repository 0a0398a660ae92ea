// The energy ball: bolts keep their shapes for 3 or 4 frames, the preview
// ball sits in the middle, and a ball charges between two scripted palms,
// belongs to its layer and fades once the hands are lost.

#include "EffectTestSupport.h"

#include "core/effects/ElectricPower.h"
#include "platform/vision/testing/ScriptedVision.h"

#include <cmath>

namespace electricPowerTests {

using namespace ravelmoss;
using namespace ravelmoss::testing;
using vision::testing::ScriptedFingertip;

namespace {

// Run lengths of one bolt's shape over frames 0…59, without the first and
// the last (cut by the window).
std::vector<int> runs(std::int64_t index)
{
    std::vector<int> lengths{1};
    for (std::int64_t f = 1; f < 60; ++f) {
        if (EffectRenderer::boltFlicker(index, f).id == EffectRenderer::boltFlicker(index, f - 1).id)
            ++lengths.back();
        else
            lengths.push_back(1);
    }
    return {lengths.begin() + 1, lengths.end() - 1};
}

vision::Fingertip::Hand palmAt(double x, double y)
{
    vision::Fingertip::Hand h;
    h.palm = {x, y};
    h.reach = 0.1;
    return h;
}

} // namespace

TEST(ElectricPower, evenBoltsKeepTheirShapeThreeFramesOddOnesFourFlaringAtEachNewShape)
{
    for (std::int64_t i : {0, 2, 40})
        for (int n : runs(i))
            EXPECT_EQ(n, 3) << "bolt " << i;
    for (std::int64_t i : {1, 3, 41})
        for (int n : runs(i))
            EXPECT_EQ(n, 4) << "bolt " << i;
    for (std::int64_t f = 1; f < 30; ++f)
        if (EffectRenderer::boltFlicker(5, f).id != EffectRenderer::boltFlicker(5, f - 1).id) {
            EXPECT_EQ(EffectRenderer::boltFlicker(5, f).brightness, 1);
        }
}

TEST(ElectricPower, thePreviewBallSitsInTheMiddle)
{
    const Rect frame{0, 0, 128, 72};
    const image::Image grey = solid({0.2f, 0.2f, 0.2f, 1}, 128, 72);
    const Frame f = render(EffectRenderer::electricPower(grey, true, frame, 1, 0.7, 0.5, UUID::random(), nullptr), frame);
    EXPECT_GT(f.at(64, 36)[2], 0.9f);
    EXPECT_GT(f.at(64, 36)[2], f.at(3, 3)[2] + 0.3f);
}

TEST(ElectricPower, aBallChargesBetweenTwoPalmsBelongsToItsLayerAndFadesWhenTheyAreLost)
{
    const Rect frame{0, 0, 128, 72};
    const image::Image grey = solid({0.2f, 0.2f, 0.2f, 1}, 128, 72);
    const UUID layer = UUID::random();
    // Palms at x 51.2 and 76.8, 3.6 reaches apart: together.
    const auto two = std::make_shared<ScriptedFingertip>(
        std::vector<std::vector<vision::Fingertip::Hand>>{{palmAt(0.4, 0.5), palmAt(0.6, 0.5)}});
    Frame charged;
    for (int k = 0; k <= 15; ++k)
        charged = render(EffectRenderer::electricPower(grey, false, frame, k / 30.0, 0.7, 0.5, layer, two), frame);
    EXPECT_GT(charged.at(64, 36)[2], 0.8f) << "no ball between the palms";
    EXPECT_LT(charged.at(5, 65)[2], 0.5f);

    // Another layer at the same time has seen no palms.
    const auto none = std::make_shared<ScriptedFingertip>();
    const Frame other = render(EffectRenderer::electricPower(grey, false, frame, 0.5, 0.7, 0.5, UUID::random(), none), frame);
    expectPixel(other, 64, 36, {0.2f, 0.2f, 0.2f, 1}, 1e-4f);

    // Hands lost: a tenth of a second later the ball still shows, by 0.4 s
    // it is gone.
    const Frame soon = render(EffectRenderer::electricPower(grey, false, frame, 0.5 + 3 / 30.0, 0.7, 0.5, layer, none), frame);
    EXPECT_GT(soon.at(64, 36)[2], 0.5f);
    const Frame gone = render(EffectRenderer::electricPower(grey, false, frame, 0.5 + 12 / 30.0, 0.7, 0.5, layer, none), frame);
    expectPixel(gone, 64, 36, {0.2f, 0.2f, 0.2f, 1}, 1e-4f);
}

} // namespace electricPowerTests

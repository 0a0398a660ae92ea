// The effects that relight the picture around a scripted person: the thermal
// camera is hot where the matte is white, the hologram is blue and steady
// without flicker, and the follow-spot's pool sits on the person and wanders
// when nobody is found.

#include "EffectTestSupport.h"

#include "core/effects/EffectRenderer.h"
#include "core/effects/vision/PersonLight.h"
#include "platform/vision/testing/ScriptedVision.h"

#include <cmath>

namespace personLightTests {

using namespace ravelmoss;
using namespace ravelmoss::testing;
using vision::testing::ScriptedPersonMask;

namespace {

// A grey8 mask of w × h (top row first) white inside [x0, x1) × [y0, y1), y up.
image::PixelBuffer blockMask(int w, int h, int x0, int x1, int y0, int y1)
{
    auto mask = image::PixelBuffer::allocate(w, h, image::PixelFormat::grey8);
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            const int y = h - 1 - row;
            mask.row(0, row)[x] = (x >= x0 && x < x1 && y >= y0 && y < y1) ? 255 : 0;
        }
    return mask;
}

Frame drawn(EffectKind::Value kind, const image::Image& input, std::shared_ptr<const vision::PersonMask> detector,
            double time, const std::map<std::string, double>& values = {})
{
    Effect e = Effect::make(UUID(), kind);
    for (const auto& [k, v] : values)
        e.parameters[k] = v;
    EffectRenderer::Request r;
    r.image = input;
    r.rect = input.extent().rect();
    r.height = r.rect.height;
    r.time = time;
    r.detector = std::move(detector);
    return render(EffectRenderer::render(e, r).cropped(r.rect), r.rect);
}

std::array<float, 3> heat(double T)
{
    static const float stops[7][3] = {{0.02f, 0.01f, 0.12f}, {0.08f, 0.1f, 0.62f}, {0.5f, 0.08f, 0.62f},
                                      {0.95f, 0.12f, 0.12f}, {1.0f, 0.55f, 0.05f}, {1.0f, 0.92f, 0.2f},
                                      {1.0f, 1.0f, 0.92f}};
    const double x = 6 * std::clamp(T, 0.0, 1.0);
    const int i = std::min(int(x), 5);
    const float f = float(x - i);
    return {stops[i][0] + (stops[i + 1][0] - stops[i][0]) * f, stops[i][1] + (stops[i + 1][1] - stops[i][1]) * f,
            stops[i][2] + (stops[i + 1][2] - stops[i][2]) * f};
}

} // namespace

TEST(PersonMeasures, trimmedMeansDropAQuarterAtEachEndAndMomentsGiveShareAndCentroid)
{
    const std::vector<std::pair<std::vector<double>, double>> cases{
        {{}, 0}, {{5}, 5}, {{3, 1, 2}, 2}, {{1, 2, 3, 100}, 2.5}, {{9, 1, 2, 3, 4, 5, 6, -50}, 3.5}};
    for (const auto& [values, mean] : cases)
        EXPECT_DOUBLE_EQ(trimmedMean(values), mean);

    // The right half white: a share of 0.5 centred at (0.75, 0.5).
    const image::Image half = picture(64, 36, [](int x, int) -> RGBA {
        const float v = x >= 32 ? 1.0f : 0.0f;
        return {v, v, v, 1};
    });
    auto moments = personMomentsImage(half);
    ASSERT_TRUE(moments.has_value());
    const Frame m = render(*moments, moments->extent().rect());
    const RGBA at = m.at(0, 0);
    EXPECT_NEAR(at[2], 0.5f, 1e-3f);
    EXPECT_NEAR(at[0] / at[2], 0.75f, 2e-3f);
    EXPECT_NEAR(at[1] / at[2], 0.5f, 2e-3f);
}

TEST(Thermal, thePersonGlowsHotTheRoomIsColdAndNobodyIsReadByBrightness)
{
    const image::Image grey = solid({0.2f, 0.2f, 0.2f, 1}, 128, 72);
    const auto person = std::make_shared<ScriptedPersonMask>(
        std::vector<std::optional<image::PixelBuffer>>{blockMask(128, 72, 48, 80, 10, 62)});
    const Frame f = drawn(EffectKind::thermal, grey, person, 1.0);
    const RGBA hot = f.at(64, 36), cold = f.at(20, 36);
    // In the middle of the body: 0.5 + 0.42 + 0.22 × (0.2 − 0.3) = 0.898,
    // band 16 of 18 whatever the noise: between yellow and white-hot.
    const auto white = heat(16 / 18.0);
    expectPixel(f, 64, 36, {white[0], white[1], white[2], 1}, 3e-3f);
    EXPECT_GT(cold[2], cold[0]) << "the room is not cold";

    // Nobody: 0.05 + 0.62 × luma, within the sensor noise, on a band.
    const Frame nobody = drawn(EffectKind::thermal, grey, std::make_shared<ScriptedPersonMask>(), 1.0);
    const double T = 0.05 + 0.62 * 0.2;
    const RGBA centre = nobody.at(64, 36);
    bool onBand = false;
    for (int k = int(std::floor(18 * (T - 0.0125))); k <= int(std::ceil(18 * (T + 0.0125))); ++k) {
        const auto c = heat(k / 18.0);
        onBand = onBand || (std::abs(c[0] - centre[0]) < 2e-3f && std::abs(c[1] - centre[1]) < 2e-3f &&
                            std::abs(c[2] - centre[2]) < 2e-3f);
    }
    EXPECT_TRUE(onBand) << centre[0] << ", " << centre[1] << ", " << centre[2];

    // Half the amount: the thermal picture at half alpha over the frame.
    const Frame half = drawn(EffectKind::thermal, grey, person, 1.0, {{"mix", 0.5}});
    EXPECT_NEAR(half.at(64, 36)[0], 0.5f * (hot[0] + 0.2f), 3e-3f);
}

TEST(Holoprojector, thePersonTurnsBlueSteadyWithoutFlickerAndTheSameFrameAlike)
{
    const image::Image warm = solid({0.6f, 0.4f, 0.3f, 1}, 128, 72);
    const auto person = std::make_shared<ScriptedPersonMask>(
        std::vector<std::optional<image::PixelBuffer>>{blockMask(128, 72, 48, 80, 10, 62)});
    const Frame a = drawn(EffectKind::holoprojector, warm, person, 2.0, {{"flicker", 0}});
    const RGBA in = a.at(64, 40);
    EXPECT_GT(in[2], in[0] + 0.2f) << "the person is not a blue hologram";
    const RGBA room = a.at(10, 60);
    EXPECT_LT(room[0], 0.6f * 0.3f) << "the room is not dimmed";
    EXPECT_EQ(largestDifference(a, drawn(EffectKind::holoprojector, warm, person, 2.0, {{"flicker", 0}})), 0.0f);
    // Within one thirtieth of a second the flicker, tear and noise agree.
    const Frame b = drawn(EffectKind::holoprojector, warm, person, 2.01, {{"flicker", 1}});
    const Frame c = drawn(EffectKind::holoprojector, warm, person, 2.02, {{"flicker", 1}});
    EXPECT_LT(largestDifference(b, c), 0.05f);
}

TEST(Spotlight, thePoolSitsOnThePersonAndWandersWhenNobodyIsFound)
{
    // A person 16 wide and 24 high centred at (96, 30) in 128 × 72: radius
    // max(0.55 × 72 × 1/3, 0.6 × 128 × 1/8, 0.12 × 72) = 13.2, the pool a
    // little above the centroid.
    const Rect frame{0, 0, 128, 72};
    const image::Image matte = picture(128, 72, [](int x, int y) -> RGBA {
        const float v = (x >= 88 && x < 104 && y >= 18 && y < 42) ? 1.0f : 0.0f;
        return {v, v, v, 1};
    });
    const SpotPool pool = spotlightPool(matte, frame, 10.0, 0.5);
    EXPECT_NEAR(pool.centre.x, 96, 1.5);
    EXPECT_NEAR(pool.centre.y, 30 + 0.15 * 13.2, 1.5);
    EXPECT_NEAR(pool.radius, 13.2, 1.0);

    const image::Image grey = solid({0.5f, 0.5f, 0.5f, 1}, 128, 72);
    const auto person = std::make_shared<ScriptedPersonMask>(
        std::vector<std::optional<image::PixelBuffer>>{blockMask(128, 72, 88, 104, 18, 42)});
    const Frame f = drawn(EffectKind::spotlight, grey, person, 10.04);
    const float lit = 0.5f * 1.8f / 1.4f * 0.98f;
    EXPECT_NEAR(f.at(96, 32)[1], lit, 0.01f);
    EXPECT_LT(f.at(20, 40)[1], 0.5f * 0.145f * 0.88f + 0.05f);

    // Nobody in a 160 × 90 frame: the pool on its sine paths, radius 0.2 × 90.
    const image::Image wide = solid({0.5f, 0.5f, 0.5f, 1}, 160, 90);
    for (double t : {3.0, 9.0}) {
        const Frame w = drawn(EffectKind::spotlight, wide, std::make_shared<ScriptedPersonMask>(), t);
        const double cx = 80 + std::sin(0.55 * t) * 0.3 * 160, cy = 45 + std::sin(0.37 * t + 1.0) * 0.18 * 90;
        EXPECT_NEAR(w.at(int(cx), int(cy))[1], lit, 0.01f) << t;
        const SpotPool wandering = spotlightPool(std::nullopt, Rect{0, 0, 160, 90}, t, 0.5);
        EXPECT_NEAR(wandering.centre.x, cx, 1e-9);
        EXPECT_NEAR(wandering.radius, 0.2 * 90, 1e-9);
    }
}

} // namespace personLightTests

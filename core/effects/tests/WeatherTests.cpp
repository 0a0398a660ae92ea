// Weather seen where a person would look: lightning's flash and bolt over
// time, rain that falls and leans, mist thickest high up, people in front of
// the far rain, and the same frame drawn twice alike.

#include "EffectTestSupport.h"

#include "core/effects/EffectRenderer.h"
#include "core/effects/GroundFog.h"
#include "core/effects/Rainfall.h"
#include "core/effects/Sandstorm.h"
#include "core/effects/particles/GustSignal.h"
#include "platform/image/RenderHeadroom.h"
#include "platform/vision/PersonMask.h"

#include <cmath>

namespace weatherTests {

using namespace ravelmoss;
using namespace ravelmoss::testing;

namespace {

class NobodyHere final : public vision::PersonMask {
public:
    std::optional<image::PixelBuffer> subjectMask(const image::Image&) const override { return std::nullopt; }
};

double meanGreen(const Frame& f, int y0, int y1)
{
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < f.width; ++x, ++n)
            sum += f.at(x, y)[1];
    return sum / n;
}

} // namespace

TEST(Lightning, noThunderNoLightAndWithThunderFlashesStayWithinBounds)
{
    for (double t = 0; t < 60; t += 0.173) {
        EXPECT_EQ(lightningAt(t, 0), LightningState{}) << t;
        EXPECT_EQ(lightningAt(t, -1), LightningState{}) << t;
    }
    // Thunder 1: a strike in every 2.5-second slot; the bolt shows only in a
    // lit sky, and flash and dip never exceed 1.
    for (int slot = 0; slot < 24; ++slot) {
        double brightest = 0;
        for (double t = slot * 2.5; t < slot * 2.5 + 2.5; t += 0.01) {
            const LightningState s = lightningAt(t, 1);
            ASSERT_LE(s.flash, 1.0);
            ASSERT_LE(s.dip, 1.0);
            ASSERT_GE(s.dip, 0.0);
            if (s.boltStrength > 0.02) {
                EXPECT_TRUE(s.boltSeed.has_value());
                EXPECT_GT(s.flash, 0.1) << t;
            }
            brightest = std::max(brightest, s.flash);
        }
        EXPECT_GT(brightest, 0.2) << "no strike in slot " << slot;
    }
    // The same moment is the same lightning; NaN time is none.
    EXPECT_EQ(lightningAt(17.3, 0.3), lightningAt(17.3, 0.3));
    EXPECT_EQ(lightningAt(std::nan(""), 1), LightningState{});
}

TEST(Rainfall, amountZeroIsThePictureAndRainFallsAndMistGathersHighUp)
{
    const Rect frame{0, 0, 128, 72};
    const image::Image black = solid({0, 0, 0, 1}, 128, 72);
    EXPECT_EQ(renderRainfall(black, std::nullopt, frame, 1, 0, 0).node(), black.node());
    EXPECT_EQ(renderRainfall(black, std::nullopt, Rect{}, 1, 1, 0).node(), black.node());

    const Frame a = render(renderRainfall(black, std::nullopt, frame, 2, 1, 0), frame);
    // Mist and haze grey a black picture, more toward the top.
    EXPECT_GT(meanGreen(a, 54, 72), meanGreen(a, 0, 18) + 0.01);
    EXPECT_GT(meanGreen(a, 0, 18), 0.01);
    // Rain streaks: brighter pixels than their neighbours across.
    int streaked = 0;
    for (int y = 0; y < 72; ++y)
        for (int x = 1; x < 127; ++x)
            if (a.at(x, y)[1] > a.at(x - 1, y)[1] + 0.02f && a.at(x, y)[1] > a.at(x + 1, y)[1] + 0.02f)
                ++streaked;
    EXPECT_GT(streaked, 20) << "no rain to see";
    // Deterministic, and moving with time.
    EXPECT_EQ(largestDifference(a, render(renderRainfall(black, std::nullopt, frame, 2, 1, 0), frame)), 0.0f);
    EXPECT_GT(largestDifference(a, render(renderRainfall(black, std::nullopt, frame, 2.2, 1, 0), frame)), 0.05f);
    for (float v : a.rgba)
        ASSERT_TRUE(std::isfinite(v) && v >= 0 && v <= 1);
}

TEST(Rainfall, peopleStandInFrontOfTheMistAndTheFarRainAndTheOutputCoversTheRectangle)
{
    // Thunder 0: a person on the right half of a grey picture keeps more of
    // the picture than the open left half.
    const Rect frame{0, 0, 128, 72};
    const image::Image grey = solid({0.3f, 0.3f, 0.3f, 1}, 128, 72);
    const image::Image matte = picture(128, 72, [](int x, int) -> RGBA {
        const float v = x >= 64 ? 1.0f : 0.0f;
        return {v, v, v, 1};
    });
    const Frame f = render(renderRainfall(grey, matte, frame, 2, 1, 0), frame);
    const Frame open = render(renderRainfall(grey, std::nullopt, frame, 2, 1, 0), frame);
    // The overcast grade alone takes green 0.3 to 0.3 × 0.93 × 0.6 + 0.025.
    const float graded = 0.3f * 0.93f * 0.6f + 0.025f;
    double person = 0, nobody = 0;
    for (int y = 0; y < 72; ++y)
        for (int x = 80; x < 120; ++x) {
            person += std::abs(f.at(x, y)[1] - graded);
            nobody += std::abs(open.at(x, y)[1] - graded);
        }
    EXPECT_LT(person, nobody) << "the person is as misty as the open air";

    // A rectangle away from the origin: drawn exactly over it.
    const Rect moved{30, 20, 128, 72};
    const image::Image there = grey.transformed(AffineTransform::translation(30, 20));
    const image::Image out = renderRainfall(there, std::nullopt, moved, 2, 1, 0.5);
    EXPECT_EQ(out.extent().rect(), moved);
}

TEST(Sandstorm, gustsShakeTheCameraWithinBoundsAndLeanItWithTheWind)
{
    // Wind 0.6: a gust takes one second to cross, so the middle sees the gust
    // of half a second ago. amp = H × amount × g0² × 0.0035.
    double leanSum = 0;
    for (double t = 0; t < 40; t += 0.05) {
        const double g0 = gustStrength(t - 0.5);
        const double amp = 1080 * g0 * g0 * 0.0035;
        const Point s = sandstormShake(1080, t, 1, 0.6);
        ASSERT_LE(std::abs(s.x), 1.4 * amp + 1e-9) << t;
        ASSERT_LE(std::abs(s.y), amp + 1e-9) << t;
        leanSum += s.x;
        EXPECT_EQ(sandstormShake(1080, t, 0, 0.6), (Point{0, 0}));
    }
    EXPECT_GT(leanSum, 0) << "the camera does not lean with the wind";
}

TEST(Sandstorm, amountZeroIsThePictureAndTheStormIsOchreHazyAndThinnerOverPeople)
{
    const Rect frame{0, 0, 128, 72};
    const image::Image grey = solid({0.2f, 0.2f, 0.2f, 1}, 128, 72);
    EXPECT_EQ(renderSandstorm(grey, std::nullopt, frame, 3, 0, 0.6).node(), grey.node());
    EXPECT_EQ(renderSandstorm(grey, std::nullopt, Rect{}, 3, 1, 0.6).node(), grey.node());

    const Frame open = render(renderSandstorm(grey, std::nullopt, frame, 3, 1, 0.6), frame);
    for (int y : {10, 40, 65})
        for (int x : {10, 64, 120}) {
            const RGBA c = open.at(x, y);
            EXPECT_GT(c[0], c[1]) << x << ", " << y;
            EXPECT_GT(c[1], c[2]) << x << ", " << y;
            EXPECT_GT(c[0], 0.3f) << "no haze at " << x << ", " << y;
        }
    EXPECT_EQ(largestDifference(open, render(renderSandstorm(grey, std::nullopt, frame, 3, 1, 0.6), frame)), 0.0f);
    EXPECT_GT(largestDifference(open, render(renderSandstorm(grey, std::nullopt, frame, 3.5, 1, 0.6), frame)), 0.02f);

    // The person on the right half keeps more of the dark picture.
    const image::Image matte = picture(128, 72, [](int x, int) -> RGBA {
        const float v = x >= 64 ? 1.0f : 0.0f;
        return {v, v, v, 1};
    });
    const Frame withPerson = render(renderSandstorm(grey, matte, frame, 3, 1, 0.6), frame);
    double person = 0, nobody = 0;
    for (int y = 0; y < 72; ++y)
        for (int x = 80; x < 120; ++x) {
            person += withPerson.at(x, y)[2];
            nobody += open.at(x, y)[2];
        }
    EXPECT_LT(person, nobody);

    const Rect moved{30, 20, 128, 72};
    EXPECT_EQ(renderSandstorm(grey.transformed(AffineTransform::translation(30, 20)), std::nullopt, moved, 3, 1, 0.6)
                  .extent()
                  .rect(),
              moved);
}

TEST(GroundFog, theBankLiesLowAndPeopleStandInFrontOfItsBackLayer)
{
    const Rect frame{0, 0, 128, 72};
    const image::Image red = solid({0.5f, 0.05f, 0.05f, 1}, 128, 72);
    const UUID layer = UUID::random();
    EXPECT_EQ(renderGroundFog(red, std::nullopt, frame, 1, 0, 0.4, layer).node(), red.node());
    EXPECT_EQ(renderGroundFog(red, std::nullopt, Rect{0, 0, 1, 72}, 1, 1, 0.4, layer).node(), red.node());

    // Half the amount: thick low down, barely there at the top.
    const Frame f = render(renderGroundFog(red, std::nullopt, frame, 1, 0.5, 0.4, layer), frame);
    const auto redness = [](const RGBA& c) { return c[0] - c[2]; };
    double low = 0, high = 0;
    for (int x = 0; x < 128; ++x) {
        low += redness(f.at(x, 2));
        high += redness(f.at(x, 69));
    }
    EXPECT_LT(low / 128, 0.6 * (high / 128));
    EXPECT_GT(high / 128, 0.8 * 0.45);

    // Someone standing everywhere: only the thin front layer veils them, so
    // the top keeps the picture.
    const image::Image everyone = solid({1, 1, 1, 1}, 128, 72);
    const Frame p = render(renderGroundFog(red, everyone, frame, 1, 0.5, 0.4, UUID::random()), frame);
    expectPixel(p, 64, 70, {0.5f, 0.05f, 0.05f, 1}, 0.02f);
    EXPECT_LT(redness(p.at(64, 1)), 0.44f);
}

TEST(GroundFog, theWakeOfWalkingPeopleBelongsToItsLayer)
{
    // Layer a sees a person step from the left half to the right half; layer
    // b sees only the second frame. The wake thins a's front fog where the
    // person left; b, and a fresh layer like it, know nothing of it.
    const Rect frame{0, 0, 128, 72};
    const image::Image red = solid({0.8f, 0, 0, 1}, 128, 72);
    const auto half = [](bool right) {
        return picture(128, 72, [right](int x, int) -> RGBA {
            const float v = ((x >= 64) == right) ? 1.0f : 0.0f;
            return {v, v, v, 1};
        });
    };
    const UUID a = UUID::random(), b = UUID::random(), c = UUID::random();
    renderGroundFog(red, half(false), frame, 1.0, 0.4, 0.6, a);
    render(renderGroundFog(red, half(false), frame, 1.0, 0.4, 0.6, a), frame);
    const Frame walked = render(renderGroundFog(red, half(true), frame, 1.1, 0.4, 0.6, a), frame);
    const Frame fresh = render(renderGroundFog(red, half(true), frame, 1.1, 0.4, 0.6, b), frame);
    const Frame again = render(renderGroundFog(red, half(true), frame, 1.1, 0.4, 0.6, c), frame);
    EXPECT_EQ(largestDifference(fresh, again), 0.0f);
    EXPECT_GT(largestDifference(walked, fresh), 0.01f);
}

TEST(GroundFog, keepsTheFramesAlphaAndLightAboveOne)
{
    image::RenderHeadroomScope hdr(2.0);
    const Rect frame{0, 0, 128, 72};
    const image::Image bright = solid({2.5f, 2.5f, 2.5f, 1}, 128, 72);
    const Frame f = render(renderGroundFog(bright, std::nullopt, frame, 1, 0.3, 0.4, UUID::random()), frame);
    EXPECT_GT(f.at(64, 70)[0], 1.5f);
    EXPECT_FLOAT_EQ(f.at(64, 70)[3], 1);
}

TEST(LightAndWeatherInput, emptyTinyOrNonFiniteInputsDrawSafely)
{
    using K = EffectKind;
    const std::vector<EffectKind::Value> kinds{K::lensFlare,  K::spectralStar, K::lightShafts, K::prismFilter,
                                               K::goldenHour, K::mirrorBall,   K::rainfall,    K::sandstorm,
                                               K::groundFog,  K::kineticWall,  K::coldBreath,  K::thermal,
                                               K::holoprojector, K::spotlight, K::motionBlur, K::electricPower,
                                               K::machineVision, K::motionTracker};
    const auto nobody = std::make_shared<NobodyHere>();
    for (EffectKind::Value k : kinds) {
        const std::string name(EffectKind(k).rawValue());
        EffectRenderer::Request r;
        r.image = image::Image::empty();
        r.rect = {0, 0, 64, 36};
        r.height = 36;
        r.detector = nobody;
        EXPECT_TRUE(EffectRenderer::render(Effect::make(UUID::random(), k), r).isEmpty()) << name;

        // One pixel, and sizes and times that are not finite.
        r.image = solid({0.9f, 0.5f, 0.2f, 1}, 1, 1);
        r.previous = r.image;
        r.rect = {0, 0, 1, 1};
        r.height = 1;
        const Frame one = render(EffectRenderer::render(Effect::make(UUID::random(), k), r).cropped(r.rect), r.rect);
        for (float v : one.rgba)
            EXPECT_TRUE(std::isfinite(v)) << name << " on one pixel";

        r.image = solid({0.9f, 0.5f, 0.2f, 1}, 64, 36);
        r.previous = r.image;
        r.rect = {0, 0, 64, 36};
        for (const double bad : {std::nan(""), double(INFINITY), -1e300}) {
            r.height = bad;
            r.time = bad;
            Effect e = Effect::make(UUID::random(), k);
            for (auto& [key, value] : e.parameters)
                value = bad;
            const Frame f = render(EffectRenderer::render(e, r).cropped(r.rect), r.rect);
            for (float v : f.rgba)
                ASSERT_TRUE(std::isfinite(v)) << name << " with " << bad;
        }
    }
}

TEST(PreviewCopies, aCountOfZeroOrLessOrAnEmptyPictureMakesOneFiniteCopy)
{
    const image::Image still = solid({0.5f, 0.5f, 0.5f, 1});
    for (int count : {0, -3}) {
        const auto copies = EffectRenderer::previewCopies(still, still, count);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_TRUE(std::isfinite(copies[0].opacity));
        for (float v : render(copies[0].picture).rgba)
            ASSERT_TRUE(std::isfinite(v));
    }
    const auto empty = EffectRenderer::previewCopies(image::Image::empty(), image::Image::empty(), 0);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_TRUE(empty[0].picture.isEmpty());
}

} // namespace weatherTests

// The cinema looks, probed on small pictures against their formulas.

#include "ParticleTestSupport.h"

#include "core/effects/particles/CinemaLooks.h"
#include "platform/image/RenderHeadroom.h"

#include <cmath>

namespace cinemaLookTests {

using namespace ravelmoss;
using namespace ravelmoss::testing;

namespace {

image::Image horizontalRamp()
{
    return picture(64, 36, [](int x, int) -> RGBA {
        const float v = float(x) / 63;
        return {v, v, v, 1};
    });
}

} // namespace

TEST(Halation, brightLightsGlowRedOrangeAndMixZeroKeepsThePicture)
{
    // A white square on dark grey.
    const image::Image input = picture(64, 36, [](int x, int y) -> RGBA {
        const bool lamp = x >= 28 && x < 36 && y >= 14 && y < 22;
        return lamp ? RGBA{1, 1, 1, 1} : RGBA{0.05f, 0.05f, 0.05f, 1};
    });
    const Frame before = render(input);
    const Frame glowing = render(draw(effectOf(EffectKind::halation, {{"mix", 1}, {"spread", 1}}), input));
    // Beside the lamp the glow is red, then green, then blue, never above 1.
    const RGBA near = glowing.at(37, 18); // 1.5 pixels out; the glow's sigma is 1.66
    EXPECT_GT(near[0] - 0.05f, 0.05f);
    EXPECT_GT(near[0], near[1]);
    EXPECT_GT(near[1], near[2]);
    EXPECT_LE(near[0], 1.0f);
    // Far corners stay as they were.
    expectPixel(glowing, 0, 0, before.at(0, 0), 0.01f);
    EXPECT_LT(largestDifference(render(draw(effectOf(EffectKind::halation, {{"mix", 0}}), input)), before), 1e-4f);
}

TEST(ThreeStrip, withoutOffsetTheDyeGradeFollowsItsFormulaAndMixZeroIsThePicture)
{
    const RGBA in{0.5f, 0.3f, 0.2f, 1};
    const image::Image input = solid(in);
    // The dye imbibition of a flat colour, worked through by hand.
    const float Y = 0.299f * 0.5f + 0.587f * 0.3f + 0.114f * 0.2f;
    RGBA want{0, 0, 0, 1};
    const float tint[3] = {0.035f, 0.012f, -0.03f};
    for (int c = 0; c < 3; ++c) {
        float v = Y + 1.35f * (in[std::size_t(c)] - Y);
        v = v + (v * v * (3 - 2 * v) - v) * 0.35f;
        v += tint[c] * (1 - std::abs(2 * Y - 1));
        want[std::size_t(c)] = std::clamp(v, 0.0f, 1.0f);
    }
    const Frame graded = render(draw(effectOf(EffectKind::threeStrip, {{"offset", 0}, {"mix", 1}}), input));
    expectPixel(graded, 32, 18, want, 2e-3f);
    const Frame none = render(draw(effectOf(EffectKind::threeStrip, {{"offset", 0.7}, {"mix", 0}}), input));
    expectPixel(none, 32, 18, in, 2e-3f);
}

TEST(ThreeStrip, theColourRecordsShakeWithTheFilmFrameOnly)
{
    const image::Image input = gradientPicture(1);
    const Effect e = effectOf(EffectKind::threeStrip, {{"offset", 1}});
    // Two times within one film frame (⌊24 t⌋ = 12) differ only by the slow
    // noise drift; the next film frame moves the records.
    const Frame a = render(draw(e, input, 12.0 / 24)), a2 = render(draw(e, input, 12.0 / 24));
    const Frame b = render(draw(e, input, 13.0 / 24));
    EXPECT_EQ(largestDifference(a, a2), 0.0f);
    EXPECT_GT(largestDifference(a, b), 0.01f);
}

TEST(ScopeLetterbox, barsCoverWhatLiesOutsideTheWideBandUnlessThePictureIsWiderStill)
{
    const image::Image input = solid({0.6f, 0.6f, 0.6f, 1});
    // 64 × 36: the band is 64 ÷ 2.39 = 26.8 pixels high, centred.
    const Frame boxed = render(draw(effectOf(EffectKind::scopeLetterbox, {{"mix", 1}}), input));
    for (const int y : {0, 2, 34, 35})
        EXPECT_NEAR(boxed.at(20, y)[1], 0.03f, 0.0126f) << y;
    EXPECT_NEAR(boxed.at(20, 18)[1], 0.6f, 0.03f);
    // 100 × 36 is wider than 2.39 : 1: the band is the whole height.
    const image::Image wide = solid({0.6f, 0.6f, 0.6f, 1}, 100, 36);
    const Frame open = render(draw(effectOf(EffectKind::scopeLetterbox, {{"mix", 1}}), wide, 0.5, std::nullopt,
                                   {0, 0, 100, 36}),
                              {0, 0, 100, 36});
    EXPECT_NEAR(open.at(50, 1)[1], 0.6f, 0.05f);
    EXPECT_NEAR(open.at(50, 34)[1], 0.6f, 0.05f);
}

TEST(SplitDiopter, theNearHalfIsMagnifiedAboutTheSeamAndTheFarHalfIsUntouched)
{
    const image::Image input = horizontalRamp();
    const Frame split = render(draw(effectOf(EffectKind::splitDiopter, {{"position", 0.5}, {"width", 0.4}}), input));
    // Seam at x = 32 at mid height; pixel 5's centre reads the picture at
    // 32 + (5.5 − 32) ÷ 1.025, whose value is (that − 0.5) ÷ 63.
    const float read = 32 + (5.5f - 32) / 1.025f;
    EXPECT_NEAR(split.at(5, 18)[0], (read - 0.5f) / 63, 2e-3f);
    EXPECT_NEAR(split.at(58, 18)[0], 58.0f / 63, 2e-3f);
    // The seam itself is darkened and smeared: not the plain ramp.
    EXPECT_GT(std::abs(split.at(32, 18)[0] - 32.0f / 63), 0.005f);
}

TEST(InTheCinema, showsThePictureOnAScreenWhoseSizeFollowsTheSetting)
{
    // Red on the left half, blue on the right.
    const image::Image input = picture(64, 36, [](int x, int) -> RGBA { return x < 32 ? RGBA{1, 0, 0, 1} : RGBA{0, 0, 1, 1}; });
    // Size 0.3 shows the screen at rest: half the frame, (16, 11.52, 32, 18),
    // its left half red and its right half blue, in a dark hall.
    const Frame rest = render(draw(effectOf(EffectKind::inTheCinema, {{"size", 0.3}, {"haze", 0.5}}), input));
    EXPECT_GT(rest.at(20, 22)[0], 0.6f);
    EXPECT_GT(rest.at(20, 22)[0], 3 * rest.at(20, 22)[2]);
    EXPECT_GT(rest.at(44, 22)[2], 0.6f);
    for (int c = 0; c < 3; ++c) EXPECT_LT(rest.at(2, 16)[std::size_t(c)], 0.06f);
    // Size 1 shows the screen 1.7 times as large, 2^(1 − log2 1.7) about the
    // zoom centre (32, 23.04): its left edge moves from 16 to 4.8 and its
    // bottom from 11.52 to 3.46, over what was dark wall.
    EXPECT_LT(rest.at(8, 14)[0], 0.06f);
    const Frame close = render(draw(effectOf(EffectKind::inTheCinema, {{"size", 1}, {"haze", 0.5}}), input));
    EXPECT_GT(close.at(8, 14)[0], 0.6f);
    EXPECT_GT(close.at(8, 14)[0], 3 * close.at(8, 14)[2]);
    // The same film frame flickers the same way.
    EXPECT_EQ(largestDifference(rest, render(draw(effectOf(EffectKind::inTheCinema, {{"size", 0.3}, {"haze", 0.5}}),
                                                 input))),
              0.0f);
}

} // namespace cinemaLookTests

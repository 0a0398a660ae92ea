/*
 * Checks the filter catalogue and the reference formulas as plain arithmetic, without rendering a
 * picture. The catalogue tests look entries up by name, then test their defaults and how bad
 * numbers are replaced. The formula tests compare colour, compositing and gradient functions with
 * values worked out by hand, mostly to within 1e-9 or closer. The last tests cover the plans that
 * split blurs into cheaper passes, and check properties such as total variance, total weight and
 * number of reads. FilterCompositingTests.cpp compares rendered pixels with some of these same
 * formulas, so an error here would also shift what is expected there.
 */
#include "platform/image/filters/FilterCatalog.h"
#include "platform/image/filters/FilterFormulas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <set>
#include <string>

namespace ravelmoss::image {
namespace filterFormulaTests {
namespace {

using formulas::Rgba;

// Compares the four channels one by one, so a failure names the channel. The tight default
// tolerance suits formulas computed in double precision; callers widen or narrow it where needed.
void expectNear(const Rgba& actual, const Rgba& expected, double tolerance = 1e-9)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "channel " << i;
}

TEST(FilterCatalog, NamesAreUniqueAndInputsWellFormed)
{
    // Inserting into a set reports through second whether the name was new, so a duplicate fails
    // at its second appearance.
    std::set<std::string_view> names;
    for (const auto& filter : filterCatalog()) {
        EXPECT_TRUE(names.insert(filter.name).second) << filter.name;
        EXPECT_FALSE(filter.summary.empty()) << filter.name;
        EXPECT_FALSE(filter.extent.empty()) << filter.name;
        // The set starts afresh for each filter: keys such as inputRadius may recur across the
        // catalogue, but not within one filter.
        std::set<std::string_view> keys;
        for (const auto& input : filter.inputs) {
            EXPECT_TRUE(keys.insert(input.key).second) << filter.name << " " << input.key;
            EXPECT_TRUE(input.key.starts_with("input")) << input.key;
            EXPECT_LE(input.minimum, input.maximum) << filter.name << " " << input.key;
            if (input.kind == FilterInputKind::scalar) {
                // A default outside its own range would make leaving an input out differ from
                // passing that same value, since passed values are clamped.
                EXPECT_GE(input.defaultValue[0], input.minimum) << filter.name << " " << input.key;
                EXPECT_LE(input.defaultValue[0], input.maximum) << filter.name << " " << input.key;
            }
        }
        // Compares addresses, not contents: the lookup must return the catalogue's own entry, and
        // repeated calls to filterCatalog() must refer to the same storage.
        EXPECT_EQ(findFilter(filter.name), &filter);
    }
    EXPECT_GE(names.size(), 60u);
    EXPECT_EQ(findFilter("NoSuchFilter"), nullptr);
}

TEST(FilterCatalog, DocumentedDefaults)
{
    struct Case {
        std::string_view filter, key;
        double value;
    } cases[] = {
        {"GaussianBlur", "inputRadius", 10},     {"ColorControls", "inputSaturation", 1},
        {"ColorControls", "inputBrightness", 0}, {"ColorControls", "inputContrast", 1},
        {"ExposureAdjust", "inputEV", 0.5},      {"MotionBlur", "inputRadius", 20},
        {"ZoomBlur", "inputAmount", 20},         {"Pixellate", "inputScale", 8},
        {"Bloom", "inputIntensity", 0.5},        {"LanczosScaleTransform", "inputAspectRatio", 1},
        {"RadialGradient", "inputRadius1", 100}, {"VignetteEffect", "inputFalloff", 0.5},
    };
    for (const auto& c : cases) {
        const auto* filter = findFilter(c.filter);
        // These asserts have to come before the dereferences that follow; a renamed filter or key
        // then fails with its name instead of crashing.
        ASSERT_NE(filter, nullptr) << c.filter;
        const auto* input = findInput(*filter, c.key);
        ASSERT_NE(input, nullptr) << c.filter << " " << c.key;
        EXPECT_EQ(input->defaultValue[0], c.value) << c.filter << " " << c.key;
    }
}

// Values that are not finite take the default, while finite ones out of range go to the nearest
// limit. For the blur radius, infinity gives 10 and not the maximum, -3 gives 0, and 2.5 passes
// unchanged.
TEST(FilterCatalog, BadScalarsTakeTheDefaultOrTheClamp)
{
    const auto& radius = *findInput(*findFilter("GaussianBlur"), "inputRadius");
    EXPECT_EQ(sanitisedScalar(radius, std::nan("")), 10);
    EXPECT_EQ(sanitisedScalar(radius, INFINITY), 10);
    EXPECT_EQ(sanitisedScalar(radius, -3), 0);
    EXPECT_EQ(sanitisedScalar(radius, 2.5), 2.5);
    // The lower limits of counts are not zero: a kaleidoscope keeps at least one segment and a
    // posterisation at least two levels.
    const auto& count = *findInput(*findFilter("Kaleidoscope"), "inputCount");
    EXPECT_EQ(sanitisedScalar(count, 0), 1);
    const auto& levels = *findInput(*findFilter("ColorPosterize"), "inputLevels");
    EXPECT_EQ(sanitisedScalar(levels, 0), 2);
}

// The matrix takes its red, green, blue and alpha rows, then a bias. Colour is divided by alpha,
// transformed, and multiplied by the new alpha. In the bright pass, red goes 0.4 / 0.5 = 0.8, then
// 2 x 0.8 - 0.5 = 1.1, then 1.1 x 0.5 = 0.55. Blue ends at -0.05, which shows that the matrix does
// not clamp.
TEST(FilterFormulas, ColorMatrixWorksOnUnpremultipliedColour)
{
    // Half-transparent (0.8, 0.4, 0.2) premultiplied is (0.4, 0.2, 0.1, 0.5).
    const Rgba c{0.4, 0.2, 0.1, 0.5};
    // Identity.
    expectNear(formulas::colorMatrix(c, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}), c);
    // Red copied into green and blue, alpha kept: (0.8, 0.8, 0.8) at 0.5.
    expectNear(formulas::colorMatrix(c, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}),
               {0.4, 0.4, 0.4, 0.5});
    // A bright pass: gain 2, bias -0.5 gives (1.1, 0.3, -0.1) at 0.5.
    expectNear(formulas::colorMatrix(c, {2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}, {-0.5, -0.5, -0.5, 0}),
               {0.55, 0.15, -0.05, 0.5});
    // Alpha as opaque grey: (0.5, 0.5, 0.5, 1).
    expectNear(formulas::colorMatrix(c, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}),
               {0.5, 0.5, 0.5, 1});
    // A transparent pixel stays black inside: with an alpha bias it turns opaque black.
    expectNear(formulas::colorMatrix({0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}),
               {0, 0, 0, 1});
}

TEST(FilterFormulas, ClampExposureGammaControls)
{
    expectNear(formulas::colorClamp({1.5, -0.2, 0.5, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}), {1, 0, 0.5, 1});
    // Clamped unpremultiplied: (3, 0.5, 0) at 0.5 -> (1, 0.5, 0) at 0.5.
    expectNear(formulas::colorClamp({1.5, 0.25, 0, 0.5}, {0, 0, 0, 0}, {1, 1, 1, 1}), {0.5, 0.25, 0, 0.5});
    // Exposure multiplies by two to the power of the given value: 1 doubles and -2 quarters.
    // Results above 1 are kept.
    expectNear(formulas::exposureAdjust({0.25, 0.5, 1, 1}, 1), {0.5, 1, 2, 1});
    expectNear(formulas::exposureAdjust({0.25, 0.5, 1, 1}, -2), {0.0625, 0.125, 0.25, 1});
    // Negative values keep their sign: -0.25 is raised as 0.25 squared = 0.0625 and negated.
    // Raising a negative number directly would lose the sign here and give NaN for fractional
    // powers.
    expectNear(formulas::gammaAdjust({0.25, 0.5, -0.25, 1}, 2), {0.0625, 0.25, -0.0625, 1});
    // Saturation 0: luminance 0.2125.
    expectNear(formulas::colorControls({1, 0, 0, 1}, 0, 0, 1), {0.2125, 0.2125, 0.2125, 1});
    // Brightness then contrast: (0.6 + 0.1 - 0.5) * 2 + 0.5 = 0.9.
    expectNear(formulas::colorControls({0.6, 0.6, 0.6, 1}, 1, 0.1, 2), {0.9, 0.9, 0.9, 1});
    // Saturation 2 pushes away from grey: luminance of (0.5, 0.25, 0.25) is 0.303125.
    expectNear(formulas::colorControls({0.5, 0.25, 0.25, 1}, 2, 0, 1), {0.696875, 0.196875, 0.196875, 1});
}

TEST(FilterFormulas, CompositingOverATableOfPixelPairs)
{
    const Rgba s{0.4, 0.2, 0, 0.5};  // half-transparent orange
    const Rgba d{0, 0.5, 1, 1};      // opaque azure
    // Expected values are premultiplied and worked out by hand. For screen, green is 0.2 + 0.5 -
    // 0.2 x 0.5 = 0.6. Subtract adds D(1 - Sa) = (0, 0.25, 0.5) to its half of B, so red stays at
    // -0.4 without a clamp.
    struct Case {
        const char* name;
        Rgba (*mode)(const Rgba&, const Rgba&);
        Rgba expected;
    } cases[] = {
        {"sourceOver", formulas::sourceOver, {0.4, 0.45, 0.5, 1}},
        {"sourceIn", formulas::sourceIn, {0.4, 0.2, 0, 0.5}},
        {"sourceOut", formulas::sourceOut, {0, 0, 0, 0}},
        {"addition", formulas::addition, {0.4, 0.7, 1, 1}},
        {"maximum", formulas::maximum, {0.4, 0.5, 1, 1}},
        {"multiply", formulas::multiply, {0, 0.1, 0, 0.5}},
        {"screen", formulas::screen, {0.4, 0.6, 1, 1}},
        // Overlay: unpremultiplied s = (0.8, 0.4, 0); d = (0, 0.5, 1).
        // B = (0, 0.4, 1); S(1-Da) = 0; D(1-Sa) = (0, 0.25, 0.5); Sa Da B = (0, 0.2, 0.5).
        {"overlay", formulas::overlay, {0, 0.45, 1, 1}},
        // Subtract: B = d - s = (-0.8, 0.1, 1); 0.5 B = (-0.4, 0.05, 0.5).
        {"subtract", formulas::subtract, {-0.4, 0.3, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectNear(c.mode(s, d), c.expected);
    }
    // Over transparent: every mode but the products keeps the image.
    const Rgba clear{0, 0, 0, 0};
    // With nothing behind it, the image must come through unchanged. In overlay this relies on the
    // S(1 - Da) term, and dividing by the background's zero alpha must not produce NaN.
    expectNear(formulas::sourceOver(s, clear), s);
    expectNear(formulas::screen(s, clear), s);
    expectNear(formulas::overlay(s, clear), s);
    expectNear(formulas::multiply(s, clear), clear);
    // The weight applies to alpha as well: 0.25 x 0.5 + 0.75 x 1 = 0.875. Green is 0.25 x 0.2 +
    // 0.75 x 0.5 = 0.425.
    expectNear(formulas::blendWithMask(s, d, 0.25), {0.1, 0.425, 0.75, 0.875});
}

TEST(FilterFormulas, GradientWeightsAtProbePoints)
{
    EXPECT_DOUBLE_EQ(formulas::linearGradientWeight({0, 0}, {0, 0}, {100, 0}), 0);
    // The point is projected onto the line between the two ends, so y = 40 does not count and 25
    // of 100 gives 0.25.
    EXPECT_DOUBLE_EQ(formulas::linearGradientWeight({25, 40}, {0, 0}, {100, 0}), 0.25);
    EXPECT_DOUBLE_EQ(formulas::linearGradientWeight({150, 0}, {0, 0}, {100, 0}), 1);
    EXPECT_DOUBLE_EQ(formulas::linearGradientWeight({-5, 0}, {0, 0}, {100, 0}), 0);
    EXPECT_DOUBLE_EQ(formulas::linearGradientWeight({10, 10}, {5, 5}, {5, 5}), 0);  // degenerate: first colour
    // The smooth ramp eases at both ends with 3t² - 2t³: at t = 0.25 that is 0.1875 - 0.03125 =
    // 0.15625.
    EXPECT_DOUBLE_EQ(formulas::smoothLinearGradientWeight({25, 0}, {0, 0}, {100, 0}), 0.15625);
    // The weight is the distance's share of the way between the radii: (10 - 5) / (25 - 5) = 0.25.
    // The next two probes, at distances 5 and 50, clamp to 0 and 1.
    EXPECT_DOUBLE_EQ(formulas::radialGradientWeight({10, 0}, {0, 0}, 5, 25), 0.25);
    EXPECT_DOUBLE_EQ(formulas::radialGradientWeight({3, 4}, {0, 0}, 10, 20), 0);
    EXPECT_DOUBLE_EQ(formulas::radialGradientWeight({30, 40}, {0, 0}, 10, 20), 1);
    // Radii swapped: the second colour inside.
    EXPECT_DOUBLE_EQ(formulas::radialGradientWeight({0, 0}, {0, 0}, 20, 10), 1);
    // Equal radii would divide by zero; instead the gradient becomes a hard step at distance 5.
    EXPECT_DOUBLE_EQ(formulas::radialGradientWeight({4, 0}, {0, 0}, 5, 5), 0);
    EXPECT_DOUBLE_EQ(formulas::radialGradientWeight({6, 0}, {0, 0}, 5, 5), 1);
    EXPECT_DOUBLE_EQ(formulas::gaussianGradientWeight({0, 0}, {0, 0}, 30), 1);
    // The radius counts as three standard deviations, so 30 means a sigma of 10, and at distance
    // 10 the weight is exp(-100 / 200).
    EXPECT_NEAR(formulas::gaussianGradientWeight({10, 0}, {0, 0}, 30), std::exp(-0.5), 1e-12);
}

TEST(FilterFormulas, HueRotationKeepsGreyAndTurnsPrimaries)
{
    // A third of a turn about the grey axis carries red exactly onto green. Greys lie on that
    // axis, so no angle may change them, which the odd 1.234 tests.
    const auto third = formulas::hueRotation(2 * M_PI / 3);
    expectNear(formulas::applyMatrix({1, 0, 0, 1}, third), {0, 1, 0, 1}, 1e-12);
    expectNear(formulas::applyMatrix({0.3, 0.3, 0.3, 1}, formulas::hueRotation(1.234)), {0.3, 0.3, 0.3, 1}, 1e-12);
}

// The first pair is the neutral and the second the target; equal pairs must give the identity.
// From 10000 to 6500 grey ends with more red than blue, and from 4000 to 6500 the other way round.
// The margin of 0.05 fixes the direction without tying the test to exact matrix values.
TEST(FilterFormulas, TemperatureWarmsWhenTheNeutralIsBluer)
{
    const auto same = formulas::temperatureAndTintMatrix({6500, 0}, {6500, 0});
    expectNear(formulas::applyMatrix({0.2, 0.5, 0.7, 1}, same), {0.2, 0.5, 0.7, 1});
    const auto warm = formulas::temperatureAndTintMatrix({10000, 0}, {6500, 0});
    const auto grey = formulas::applyMatrix({0.5, 0.5, 0.5, 1}, warm);
    EXPECT_GT(grey[0], grey[2] + 0.05);
    const auto cool = formulas::temperatureAndTintMatrix({4000, 0}, {6500, 0});
    const auto grey2 = formulas::applyMatrix({0.5, 0.5, 0.5, 1}, cool);
    EXPECT_LT(grey2[0], grey2[2] - 0.05);
}

TEST(FilterFormulas, ToneSplinePassesThroughItsPoints)
{
    const std::array<formulas::Vec2, 5> points{{{0, 0.07}, {0.25, 0.27}, {0.5, 0.53}, {0.75, 0.78}, {1, 0.95}}};
    const auto spline = formulas::toneSpline(points);
    for (const auto& p : points)
        EXPECT_NEAR(spline.evaluate(p[0]), p[1], 1e-12);
    // The identity curve is the identity everywhere, also outside 0...1.
    const auto identity = formulas::toneSpline({{{0, 0}, {0.25, 0.25}, {0.5, 0.5}, {0.75, 0.75}, {1, 1}}});
    for (double v : {-0.5, 0.1, 0.6, 1.7})
        EXPECT_NEAR(identity.evaluate(v), v, 1e-12);
    // Repeated x: the repeated point is dropped, the curve still passes through the rest.
    const auto repeated = formulas::toneSpline({{{0, 0}, {0, 1}, {0.5, 0.25}, {0.5, 0.9}, {1, 1}}});
    // Of the points at x = 0, 0.5 and 1, the first at each x is kept, so three points make two
    // segments and the value at 0.5 is 0.25, not 0.9. Keeping both would mean dividing by a zero
    // width.
    EXPECT_EQ(repeated.segments, 2);
    EXPECT_NEAR(repeated.evaluate(0.5), 0.25, 1e-12);
}

// A wide blur is done by halving the picture some number of times, blurring the small copy with a
// residual sigma and enlarging it. Zero and NaN give no halvings, and a sigma of 2 is small enough
// to be blurred directly.
TEST(FilterFormulas, BlurPlanKeepsTheResidualSmall)
{
    EXPECT_EQ(formulas::gaussianBlurPlan(0).halvings, 0);
    EXPECT_EQ(formulas::gaussianBlurPlan(std::nan("")).halvings, 0);
    EXPECT_EQ(formulas::gaussianBlurPlan(2).halvings, 0);
    EXPECT_DOUBLE_EQ(formulas::gaussianBlurPlan(2).residualSigma, 2);
    for (double sigma : {5.0, 20.0, 200.0, 2000.0}) {
        const auto plan = formulas::gaussianBlurPlan(sigma);
        const double scale = std::exp2(plan.halvings);
        // The upper limit matches the largest sigma gaussianTaps accepts, so a plan can be handed
        // straight to it.
        EXPECT_GT(plan.residualSigma, 1.5) << sigma;
        EXPECT_LE(plan.residualSigma, 4) << sigma;
        // Variances add back up to sigma^2: the reductions' (the first two
        // as one reduction by 4, 11/4, where there are two or more), the
        // enlargement's and the residual's.
        double reductions = 0;
        // A reduction at a given level works on pixels two to that power wide, so its variance of
        // 0.75 grows fourfold per level. For sigma 20 with 3 halvings: 2.75 + 12 from the
        // reductions and 64 / 6 from the enlargement leave about 374.6 of 400. Divided by 64, that
        // is a residual sigma of about 2.42.
        for (int level = plan.halvings >= 2 ? 2 : 0; level < plan.halvings; ++level)
            reductions += 0.75 * std::exp2(2 * level);
        if (plan.halvings >= 2) reductions += 2.75;
        const double total = reductions + scale * scale / 6 + plan.residualSigma * plan.residualSigma * scale * scale;
        EXPECT_NEAR(std::sqrt(total), sigma, 1e-9) << sigma;
    }
}

TEST(FilterFormulas, GaussianTapsPairNeighboursAtTheirWeightsCentre)
{
    // Sigma 1, radius 3: e^-0.5, e^-2 and e^-4.5 beside a centre of 1, over
    // a total of 1 + 2 (0.60653 + 0.13534 + 0.01111) = 2.50597. Taps 1 and
    // 2 are read together at (0.60653 + 2 x 0.13534) / 0.74187, tap 3 alone.
    const auto one = formulas::gaussianTaps(1);
    EXPECT_EQ(one.pairs, 2);
    EXPECT_NEAR(one.centre, 1 / 2.50597, 1e-5);
    EXPECT_NEAR(one.offsets[0], 1.18243, 1e-5);
    EXPECT_NEAR(one.weights[0], 0.74187 / 2.50597, 1e-5);
    EXPECT_NEAR(one.offsets[1], 3, 1e-12);
    EXPECT_NEAR(one.weights[1], 0.01111 / 2.50597, 1e-5);

    for (double sigma : {0.3, 1.0, 1.7, 2.0, 3.0, 4.0}) {
        SCOPED_TRACE(sigma);
        const auto taps = formulas::gaussianTaps(sigma);
        // The radius is three sigma rounded up, and an odd one leaves its last tap unpaired. Sigma
        // 4 has radius 12 and 6 pairs, so 13 reads do the work of 25 taps.
        EXPECT_EQ(taps.pairs, (int(std::ceil(3 * sigma)) + 1) / 2);
        double total = taps.centre;
        for (int i = 0; i < taps.pairs; ++i) {
            // Weights count twice because each read is mirrored on the other side of the centre.
            // The total must be 1, or the blur would brighten or darken the picture.
            total += 2 * taps.weights[std::size_t(i)];
            // Each read lies between its two taps.
            EXPECT_GE(taps.offsets[std::size_t(i)], 2 * i + 1);
            EXPECT_LE(taps.offsets[std::size_t(i)], 2 * i + 2);
        }
        EXPECT_NEAR(total, 1, 1e-12);
    }
    EXPECT_EQ(formulas::gaussianTaps(0).pairs, 0);
    EXPECT_EQ(formulas::gaussianTaps(std::nan("")).pairs, 0);
    // A pass is never asked for more than the plan leaves it (sigma 4).
    EXPECT_THROW(formulas::gaussianTaps(4.5), std::logic_error);
}

TEST(FilterFormulas, LongStreaksSplitIntoTwoShortOnesThatReadEveryPoint)
{
    // Short streaks stay one pass of all their reads.
    EXPECT_EQ(formulas::motionBlurPlan(3), (formulas::StreakPlan{3, 1}));
    EXPECT_EQ(formulas::motionBlurPlan(13), (formulas::StreakPlan{13, 1}));
    // Steps by two because reads are counted with one in the middle, so the numbers tried are odd.
    // A second count of 1 means the streak was not split.
    for (int reads = 3; reads <= 63; reads += 2) {
        SCOPED_TRACE(reads);
        const auto plan = formulas::motionBlurPlan(reads);
        if (plan.second == 1) {
            EXPECT_EQ(plan.first, reads);
            continue;
        }
        // Both odd, so each pass is centred; at least the reads asked for,
        // not many more; and fewer reads in all.
        EXPECT_EQ(plan.first % 2, 1);
        EXPECT_EQ(plan.second % 2, 1);
        // The product is the number of points two passes cover together, and the sum is what they
        // cost. The upper bound uses integer division: for 15 reads it is 45 / 2 = 22.
        EXPECT_GE(plan.first * plan.second, reads);
        EXPECT_LT(plan.first * plan.second, reads * 3 / 2);
        EXPECT_LT(plan.first + plan.second, reads);
    }
    // The longest streak, 63 reads: 7 then 9, 16 reads.
    EXPECT_EQ(formulas::motionBlurPlan(63), (formulas::StreakPlan{7, 9}));
}

TEST(FilterFormulas, AZoomBlurReadsItsStreakAtLeastOnceAPixelInAtMostFourteenReads)
{
    // A streak of up to 48 pixels is read at least once a pixel (its length
    // rounded up, plus its start), a longer one at 49 points.
    for (double amount : {0.3, 1.0, 3.0, 3.5, 6.0, 6.2, 15.0, 16.0, 30.0, 48.0, 130.0, 4000.0}) {
        SCOPED_TRACE(amount);
        const auto plan = formulas::zoomBlurPlan(amount);
        // An amount of 6.2 needs 7 + 1 = 8 points, and 130 is capped at 48 + 1 = 49. With 49
        // points and at most 14 reads, 7 and 7 is the one split that fits, so the cap and the
        // limit must change together.
        const double needed = std::min(std::ceil(amount), 48.0) + 1;
        EXPECT_GE(plan.first * plan.second, needed);
        EXPECT_LE(plan.first + plan.second, 14);
        EXPECT_TRUE(plan.first == 4 || plan.first == 7) << plan.first;
    }
}

} // namespace
} // namespace filterFormulaTests
} // namespace ravelmoss::image

// The camera and cinema lens kernels at the settings where their formulas
// give plain answers: a mix of 0, a black or flat frame, a shutter fully
// open or shut, rows outside the letterbox band, curtains open or drawn.

#include "EffectTestSupport.h"

#include "core/effects/CameraAndCinemaLensKernels.h"
#include "platform/image/Kernel.h"

#include <cmath>

namespace cameraAndCinemaLensKernelTests {

using namespace ravelmoss;
using namespace ravelmoss::testing;
using image::Vec4;

namespace {

const Rect frame64{0, 0, 64, 36};

// Runs a kernel over the test frame. The callback names one generous region for every input, from
// -64 to 128 across and -64 to 100 up, so samples taken well outside the frame are covered. An
// unavailable kernel fails the test and yields an empty image instead of stopping the run.
image::Image applied(const image::Kernel& kernel, std::vector<image::KernelArgument> arguments)
{
    auto out = kernel.apply(frame64, arguments, [](int, const Rect&) { return Rect{-64, -64, 192, 164}; });
    EXPECT_TRUE(out.has_value()) << kernel.name() << " is unavailable";
    return out ? *out : image::Image::empty();
}

// Red rises with x, green with y, and blue alternates in squares of eight pixels, so a shift in
// either direction changes some channel.
image::Image colourful()
{
    return picture(64, 36, [](int x, int y) -> RGBA {
        return {float(x) / 63, float(y) / 35, float((x / 8 + y / 8) % 2) * 0.8f + 0.1f, 1};
    });
}

} // namespace

TEST(ThreeStrip, aMixOfZeroKeepsTheInputColourWithAlphaOne)
{
    const image::Image input = colourful();
    const Frame before = render(input);
    const Frame f = render(applied(threeStripKernel, {input.clampedToExtent(), Vec4{1.5f, 3, 36, 0}, image::Vec2{0.1f, 0.05f}}));
    EXPECT_LT(largestDifference(f, before), 1e-4f);
    // The same settings at full mix must change the picture; otherwise a kernel that did nothing
    // would pass the check above.
    const Frame full = render(applied(threeStripKernel, {input.clampedToExtent(), Vec4{1.5f, 3, 36, 1}, image::Vec2{0.1f, 0.05f}}));
    EXPECT_GT(largestDifference(full, before), 0.05f);
}

TEST(LensBokeh, aBlackFrameStaysBlackAndAFlatOneKeepsItsColour)
{
    // Black shows that the kernel adds no light of its own, hence the very tight tolerance.
    const Frame black = render(applied(lensBokehKernel, {solid({0, 0, 0, 1}).clampedToExtent(), Vec4{4, 0.55f, 3, 0}, Vec4{32, 18, 36.7f, 0}}));
    expectPixel(black, 32, 18, {0, 0, 0, 1}, 1e-6f);
    expectPixel(black, 0, 0, {0, 0, 0, 1}, 1e-6f);
    // Below luma 0.55 no tap is boosted: a flat frame is its own blur, also
    // in the clipped corners.
    const Frame flat = render(applied(lensBokehKernel, {solid({0.3f, 0.2f, 0.1f, 1}).clampedToExtent(), Vec4{4, 0.55f, 3, 0}, Vec4{32, 18, 36.7f, 0}}));
    expectPixel(flat, 32, 18, {0.3f, 0.2f, 0.1f, 1}, 1e-4f);
    // A pixel near the corner, where the clipping mentioned above applies.
    expectPixel(flat, 1, 1, {0.3f, 0.2f, 0.1f, 1}, 1e-4f);
}

TEST(LeafShutter, openShowsThePictureAndShutCoversItWithMetal)
{
    const image::Image red = solid({0.9f, 0.05f, 0.05f, 1});
    // Half the diagonal is about 36.7, the distance from the centre to a corner, so an opening
    // four pixels larger clears the whole frame.
    const double halfDiagonal = std::sqrt(64.0 * 64 + 36 * 36) / 2;
    const Frame open = render(applied(leafShutterKernel, {red.clampedToExtent(), Vec4{float(halfDiagonal + 4), 0.35f, 0.32f, 1}, Vec4{32, 18, 36, 2.3f}}));
    expectPixel(open, 32, 18, {0.9f, 0.05f, 0.05f, 1}, 1e-4f);
    const Frame shut = render(applied(leafShutterKernel, {red.clampedToExtent(), Vec4{-1.5f, 1, 0.32f, 1}, Vec4{32, 18, 36, 2.3f}}));
    for (auto [x, y] : {std::pair{2, 2}, std::pair{60, 30}, std::pair{20, 25}}) {
        // The metal's red is 0.97 of its green. The bare picture would give about 0.93 against
        // 0.05, far beyond the tolerance.
        const RGBA p = shut.at(x, y);
        // Grey metal: no trace of the red picture.
        EXPECT_NEAR(p[0] / 0.97f, p[1], 0.02f) << x << ", " << y;
    }
}

TEST(ScopeTransfer, rowsOutsideTheBandAreGrainyNearBlack)
{
    const image::Image input = colourful();
    // The band runs from row 8 to row 28, and the rows probed below lie on both sides of it.
    const Frame f = render(applied(scopeTransferKernel, {input.clampedToExtent(), input.clampedToExtent(), Vec4{8, 28, 0.5f, 0.1f}, Vec4{0.5f, 12, 0, 0}}));
    for (int x = 0; x < 64; x += 7)
        for (int y : {0, 3, 6, 29, 33, 35}) {
            const RGBA p = f.at(x, y);
            // The grain may move the base of 0.03 by 0.0125 either way, so red stays between
            // 0.0175 and 0.0425. The last term allows for float rounding.
            EXPECT_GE(p[0], 0.03f - 0.0125f - 1e-4f);
            EXPECT_LE(p[0], 0.03f + 0.0125f + 1e-4f);
            // Equality is exact because the grain must be the same in red and blue.
            EXPECT_EQ(p[0], p[2]);
        }
    // Inside the band the picture's light is there.
    EXPECT_GT(f.at(60, 18)[0], 0.5f);
}

TEST(SplitDiopter, theSeamShowsEvenWithoutMagnificationOrBlur)
{
    const image::Image input = colourful();
    // All three inputs are the same picture, so a difference can only come from the seam itself.
    const Frame f = render(applied(splitDiopterKernel, {input.clampedToExtent(), input.clampedToExtent(), input.clampedToExtent(), Vec4{30, 0.06f, 1.5f, 1}, image::Vec2{32, 18}}));
    const Frame before = render(input);
    // Far from the seam the picture is untouched; on it, lifted and darkened.
    for (int y : {5, 18, 30}) {
        expectPixel(f, 5, y, before.at(5, y), 2e-3f);
        expectPixel(f, 58, y, before.at(58, y), 2e-3f);
    }
    // Green depends on y alone in this picture, so a sideways shift could not cause the change.
    EXPECT_GT(std::abs(f.at(30, 18)[1] - before.at(30, 18)[1]), 0.005f);
}

TEST(CinemaCurtain, openCurtainsShowThePictureAndDrawnOnesAreVelvet)
{
    const image::Image grey = solid({0.5f, 0.5f, 0.5f, 1});
    CinemaCurtainSettings open;
    // Both edges lie 200 pixels outside the frame, which leaves it uncovered.
    open.leftEdge = -200;
    open.rightEdge = 264;
    open.brightness = 1;
    open.seed = 3;
    const Frame seen = render(applyCinemaCurtain(grey, open).cropped(frame64));
    expectPixel(seen, 32, 18, {0.5f, 0.5f, 0.5f, 1}, 1e-3f);
    CinemaCurtainSettings drawn = open;
    // The left curtain reaches 40 and the right one starts at 24, so they overlap by 16 pixels and
    // leave no gap.
    drawn.leftEdge = 40;
    drawn.rightEdge = 24;
    const Frame velvet = render(applyCinemaCurtain(grey, drawn).cropped(frame64));
    // One column under each curtain alone and one in the overlap. The grey picture has equal
    // channels, so strong red means that it does not show through.
    for (int x : {5, 32, 58}) {
        const RGBA p = velvet.at(x, 10);
        EXPECT_GT(p[0], 2 * p[1]) << x;
        EXPECT_GT(p[0], 2 * p[2]) << x;
    }
    // An empty picture stays empty even with the curtains drawn.
    EXPECT_TRUE(applyCinemaCurtain(image::Image::empty(), drawn).isEmpty());
}

} // namespace cameraAndCinemaLensKernelTests

#include "core/render/kit/BlendAndColourKit.h"

#include "RenderTestSupport.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/PixelFont.h"
#include "core/render/kit/SeededRandoms.h"
#include "core/render/kit/SevenSegmentReadout.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ravelmoss {
namespace blendAndColourKitTests {
namespace {

using testing::expectPixel;
using testing::flat;
using testing::render;

const Rect small{0, 0, 4, 4};

TEST(ScreenBlend, amountsAndRanges)
{
    const image::Image base = flat({0.2f, 0.2f, 0.2f, 1}, small);
    const image::Image light = flat({1.5f, 0.5f, 0, 1}, {-10, -10, 30, 30});
    // Nothing to add: the base itself.
    EXPECT_EQ(screenBlend(light, base, 0).node(), base.node());
    EXPECT_EQ(screenBlend(light, base, -1).node(), base.node());
    EXPECT_EQ(screenBlend(light, base, std::nan("")).node(), base.node());

    struct Case {
        const char* what;
        double headroom, amount;
        testing::Pixel want;
    } cases[] = {
        // Standard range: s + d − s d, even for light above 1 (1.5 + 0.2 − 0.3).
        {"standard", 1.0, 1.0, {1.4f, 0.6f, 0.2f, 1}},
        // An amount above 1 does not boost the light.
        {"standard, amount 3", 1.0, 3.0, {1.4f, 0.6f, 0.2f, 1}},
        // Half the light: 0.75 and 0.25 screened over 0.2.
        {"standard, amount 0.5", 1.0, 0.5, {0.8f, 0.4f, 0.2f, 1}},
        // High range: min(1.5, 1) screened over 0.2 is 1, plus the 0.5 above white.
        {"high range", 2.0, 1.0, {1.5f, 0.6f, 0.2f, 1}},
    };
    for (const Case& c : cases) {
        image::RenderHeadroomScope scope(c.headroom);
        const image::Image out = screenBlend(light, base, c.amount);
        EXPECT_EQ(out.extent(), base.extent()) << c.what;
        expectPixel(render(out, small).at(1, 1), c.want, 2e-3f, c.what);
    }
}

TEST(MultiplyBlend, multipliesAndKeepsToTheBackground)
{
    const image::Image background = flat({0.5f, 1, 0.25f, 1}, small);
    const image::Image top = flat({0.4f, 0.5f, 1, 1}, {-5, -5, 20, 20});
    const image::Image out = multiplyBlend(background, top);
    EXPECT_EQ(out.extent(), background.extent());
    expectPixel(render(out, small).at(2, 2), {0.2f, 0.5f, 0.25f, 1});
}

TEST(BrightPass, stretchesWhatLiesAboveTheThreshold)
{
    // One row of four pixels: 0.5, 0.85, 0.925, 1.2.
    const image::Image ramp =
        testing::picture(4, 1, {{0.5f, 0.85f, 0.925f, 1}, {0.85f, 0.85f, 0.85f, 1}, {0.925f, 0.925f, 0.925f, 1}, {1.2f, 1.0f, 0.2f, 1}});
    const image::Image out = brightPass(ramp, {0, 0, 3, 1}, 0.85);
    EXPECT_EQ(out.extent(), image::Extent(Rect{0, 0, 3, 1}));
    auto f = render(out, {0, 0, 4, 1});
    expectPixel(f.at(0, 0), {0, 0, 0.5f, 1});
    expectPixel(f.at(1, 0), {0, 0, 0, 1});
    expectPixel(f.at(2, 0), {0.5f, 0.5f, 0.5f, 1});
    expectPixel(f.at(3, 0), {0, 0, 0, 0}); // cropped away
    expectPixel(render(brightPass(ramp, {0, 0, 4, 1}, 0.85), {0, 0, 4, 1}).at(3, 0), {1, 1, 0, 1});
    // A threshold of 1 or more keeps no colour and never divides by zero.
    for (double t : {1.0, 1.5, std::nan("")})
        expectPixel(render(brightPass(ramp, {0, 0, 4, 1}, t), {0, 0, 4, 1}).at(3, 0), {0, 0, 0, 1});
}

TEST(ScaleRGB, oneIsTheImageAnythingElseClamps)
{
    const image::Image bright = flat({1.5f, 0.3f, -0.1f, 1}, small);
    EXPECT_EQ(scaleRGB(bright, 1).node(), bright.node());
    expectPixel(render(scaleRGB(bright, 1.0000001), small).at(0, 0), {1, 0.3f, 0, 1});
    expectPixel(render(scaleRGB(bright, 2), small).at(0, 0), {1, 0.6f, 0, 1});
    expectPixel(render(scaleRGB(bright, 0.5), small).at(0, 0), {0.75f, 0.15f, 0, 1});
}

TEST(RgbSplit, movesRedAndBlueApart)
{
    // A white column at x = 10 of a black 20 × 4 picture.
    std::vector<testing::Pixel> px(20 * 4, {0, 0, 0, 1});
    for (int y = 0; y < 4; ++y) px[std::size_t(y * 20 + 10)] = {1, 1, 1, 1};
    const image::Image picture = testing::picture(20, 4, px);
    const image::Image out = rgbSplit(picture, 3, 0);
    EXPECT_EQ(out.extent(), picture.extent());
    auto f = render(out, {0, 0, 20, 4});
    expectPixel(f.at(13, 1), {1, 0, 0, 1});
    expectPixel(f.at(10, 1), {0, 1, 0, 1});
    expectPixel(f.at(7, 1), {0, 0, 1, 1});
    expectPixel(f.at(3, 1), {0, 0, 0, 1});

    // Light above white is kept, light below black is not, and the edge
    // pixels repeat into the gaps the shift opens: red at x = 1 comes from
    // x = -2, the first column again.
    std::vector<testing::Pixel> wide(20 * 4, {0.2f, 0.3f, 0.4f, 1});
    for (int y = 0; y < 4; ++y) {
        wide[std::size_t(y * 20)] = {0.6f, 0.3f, 0.4f, 1};
        wide[std::size_t(y * 20 + 10)] = {2.5f, -0.2f, -0.5f, 1};
    }
    auto g = render(rgbSplit(testing::picture(20, 4, wide), 3, 0), {0, 0, 20, 4});
    expectPixel(g.at(13, 2), {2.5f, 0.3f, 0.4f, 1});
    expectPixel(g.at(10, 2), {0.2f, 0, 0.4f, 1});
    expectPixel(g.at(7, 2), {0.2f, 0.3f, 0, 1});
    expectPixel(g.at(1, 2), {0.6f, 0.3f, 0.4f, 1});

    // Over clear pixels (a title's) a fringe is as opaque as the light
    // that made it, and nothing comes of nothing.
    std::vector<testing::Pixel> clear(20 * 4, {0, 0, 0, 0});
    for (int y = 0; y < 4; ++y) clear[std::size_t(y * 20 + 10)] = {1, 1, 1, 1};
    auto t = render(rgbSplit(testing::picture(20, 4, clear), 3, 0), {0, 0, 20, 4});
    expectPixel(t.at(13, 1), {1, 0, 0, 1});
    expectPixel(t.at(7, 1), {0, 0, 1, 1});
    expectPixel(t.at(3, 1), {0, 0, 0, 0});

    // Drawn a piece at a time, each piece reads the light the shift brings
    // into it from beyond the piece, also from a picture worked out first.
    const image::Image worked = rgbSplit(scaleRGB(picture, 0.5), 3, 0);
    auto piece = render(worked, {11, 0, 4, 4});
    expectPixel(piece.at(13, 1), {0.5f, 0, 0, 1});
    auto other = render(worked, {5, 0, 4, 4});
    expectPixel(other.at(7, 1), {0, 0, 0.5f, 1});
}

TEST(NoiseImage, seedShiftsScaleMagnifiesNeverShrinks)
{
    const Rect area{0, 0, 24, 12};
    const image::Image field = noiseImage(0, false, 1, 1);
    auto plain = render(field, area);
    // Intermediate pictures are half float: values agree to a thousandth.
    const float halfFloat = 1e-3f;
    // Opaque grey, values spread over 0…1.
    double sum = 0;
    for (int x = 0; x < 24; ++x) {
        auto p = plain.at(x, 5);
        EXPECT_EQ(p[0], p[1]);
        EXPECT_EQ(p[1], p[2]);
        EXPECT_EQ(p[3], 1.0f);
        sum += p[0];
    }
    EXPECT_NEAR(sum / 24, 0.5, 0.2);
    // Seed 0 sits where the generator's field is; its alpha channel is the grey.
    auto generator = render(*image::randomGenerator(), area);
    const float g = generator.at(7, 3)[3];
    expectPixel(plain.at(7, 3), {g, g, g, 1}, halfFloat);
    // A seed moves the field by whole pixels drawn from the seed.
    const double dx = std::trunc(seededRandoms(99, 0) * 4096), dy = std::trunc(seededRandoms(99, 1) * 4096);
    auto seeded = render(noiseImage(99, false, 1, 1), area);
    for (int x : {0, 5, 17}) {
        auto unshifted = render(field, {x - dx, 4 - dy, 1, 1});
        expectPixel(seeded.at(x, 4), unshifted.at(x - dx, 4 - dy), halfFloat, "seeded");
    }

    struct Case {
        double scale, stretch;
        int cellWidth, cellHeight;
    } cases[] = {{4, 1, 4, 4}, {2, 3, 6, 2}, {0.5, 6, 3, 1}};
    for (const Case& c : cases) {
        auto blocks = render(noiseImage(0, false, c.scale, c.stretch), area);
        for (int x = 0; x < 24; ++x) {
            for (int y = 0; y < 12; ++y) {
                ASSERT_NEAR(blocks.at(x, y)[0], plain.at(x / c.cellWidth, y / c.cellHeight)[0], halfFloat)
                    << "scale " << c.scale << " stretch " << c.stretch << " at " << x << ", " << y;
            }
        }
    }
    // Not finite: magnifies nothing, and gives a picture all the same.
    auto odd = render(noiseImage(0, false, std::nan(""), 1), area);
    expectPixel(odd.at(3, 3), plain.at(3, 3), halfFloat, "NaN scale");
}

TEST(FilmGateWeave, repeatsByFrameAndTheGrainEvery997Frames)
{
    ASSERT_TRUE(filmGrainKernel.available()) << filmGrainKernel.failure();
    // On a flat picture the weave moves nothing visible; only the grain shows.
    const image::Image grey = flat({0.2f, 0.2f, 0.2f, 1});
    auto a = render(filmGateWeave(grey, 5));
    auto again = render(filmGateWeave(grey, 5));
    auto later = render(filmGateWeave(grey, 5 + 997));
    auto next = render(filmGateWeave(grey, 6));
    EXPECT_EQ(a.rgba, again.rgba);
    EXPECT_EQ(a.rgba, later.rgba);
    EXPECT_NE(a.rgba, next.rgba);
    // Grain strength 0.08 at most 0.95 of a unit of noise, in gamma values.
    double deviation = 0;
    for (int x = 0; x < 64; x += 3) deviation = std::max(deviation, std::abs(double(a.at(x, 17)[0]) - 0.2));
    EXPECT_GT(deviation, 0.001);
    EXPECT_LT(deviation, 0.1);
    EXPECT_EQ(filmGateWeave(grey, 5).extent(), grey.extent());
}

TEST(FilmGrain, keepsWhitesStrengthAndSignAboveWhite)
{
    ASSERT_TRUE(filmGrainKernel.available()) << filmGrainKernel.failure();
    // On flat greys the grain adds the same noise n (per pixel and channel)
    // times strength × response(Y) in gamma values, Y the grey's gamma
    // value: response 0.3 + 3 Y (1 − Y) up to white, white's 0.3 above it.
    // So above white the grain is white's, and a mid grey's scaled by
    // 0.3 / response(Y), never of the other sign.
    const image::Vec4 grain{12.3f, 1.5f, 0.5f, 0};
    auto toGamma = [](double v) { return std::pow(std::max(v, 0.0), 1 / 2.2); };
    auto grained = [&](float level) {
        const image::Image flatGrey = flat({level, level, level, 1});
        auto out = filmGrainKernel.apply(flatGrey.extent(), {flatGrey, grain});
        EXPECT_TRUE(out.has_value());
        return render(out ? *out : flatGrey);
    };
    const float midLevel = 0.2f;
    const double midY = toGamma(midLevel), midResponse = 0.3 + 3 * midY * (1 - midY);
    const testing::Frame mid = grained(midLevel), white = grained(1);
    double strongest = 0;
    for (float level : {1.5f, 2.0f, 3.77f}) {
        SCOPED_TRACE(level);
        const testing::Frame bright = grained(level);
        for (int y = 1; y < 36; y += 7)
            for (int x = 2; x < 64; x += 9)
                for (std::size_t c = 0; c < 3; ++c) {
                    const double got = toGamma(bright.at(x, y)[c]) - toGamma(level);
                    const double atWhite = toGamma(white.at(x, y)[c]) - 1;
                    const double fromMid = (toGamma(mid.at(x, y)[c]) - midY) * 0.3 / midResponse;
                    EXPECT_NEAR(got, atWhite, 2e-3) << "(" << x << ", " << y << ") channel " << c;
                    EXPECT_NEAR(got, fromMid, 2e-3) << "(" << x << ", " << y << ") channel " << c;
                    strongest = std::max(strongest, std::abs(got));
                }
    }
    // Grain of strength 0.5 at 0.3 reaches a few hundredths in gamma values.
    EXPECT_GT(strongest, 0.02) << "no grain above white";
    EXPECT_LT(strongest, 0.15);
}

TEST(FilmGateWeave, movesThePictureBySmallFractionsOfItsShorterSide)
{
    // A 20000 × 10000 picture, black left of x = 10000 and white right of it,
    // and its turn by a quarter for the vertical move: the edge moves by
    // (u(f, 1) − 0.5) × 15 pixels across and (u(f, 2) − 0.5) × 30 up. Grain
    // barely shows in black (at most 1e-4) and by a few percent in white.
    const image::Image halves =
        testing::picture(2, 1, {{0, 0, 0, 1}, {1, 1, 1, 1}}).transformed(AffineTransform::scale(10000, 10000),
                                                                          image::Sampling::nearest);
    std::int64_t frame = 0;
    while (std::abs(seededRandoms(std::uint64_t(frame), 1) - 0.5) < 0.3 ||
           std::abs(seededRandoms(std::uint64_t(frame), 2) - 0.5) < 0.2)
        --frame; // a frame of negative number that moves far enough both ways
    const double dx = (seededRandoms(std::uint64_t(frame), 1) - 0.5) * 0.0015 * 10000;
    const double dy = (seededRandoms(std::uint64_t(frame), 2) - 0.5) * 0.003 * 10000;
    auto across = render(filmGateWeave(halves, frame), {9970, 5000, 60, 1});
    const double edgeX = 10000 + dx;
    EXPECT_LT(across.at(std::floor(edgeX) - 1, 5000)[0], 0.01) << "dx " << dx;
    EXPECT_GT(across.at(std::floor(edgeX) + 1, 5000)[0], 0.9) << "dx " << dx;

    // The same picture turned: black below y = 10000, white above.
    const image::Image stacked = halves.transformed(AffineTransform{0, 1, -1, 0, 10000, 0});
    ASSERT_EQ(stacked.extent(), image::Extent(Rect{0, 0, 10000, 20000}));
    auto up = render(filmGateWeave(stacked, frame), {5000, 9970, 1, 60});
    const double edgeY = 10000 + dy;
    EXPECT_LT(up.at(5000, std::floor(edgeY) - 1)[0], 0.01) << "dy " << dy;
    EXPECT_GT(up.at(5000, std::floor(edgeY) + 1)[0], 0.9) << "dy " << dy;
}

TEST(SoftMonochrome, turnsGreyAndCrops)
{
    const image::Image red = flat({0.8f, 0.1f, 0.1f, 1});
    const image::Image out = softMonochrome(red, 1080, {0, 0, 32, 36});
    EXPECT_EQ(out.extent(), image::Extent(Rect{0, 0, 32, 36}));
    auto p = render(out).at(10, 10);
    EXPECT_NEAR(p[0], p[1], 1e-4);
    EXPECT_NEAR(p[1], p[2], 1e-4);
    // A small scale softens by far less than a pixel, and stays finite.
    auto tiny = render(softMonochrome(red, 20, {0, 0, 32, 36}));
    EXPECT_TRUE(testing::allFinite(tiny));
    EXPECT_NEAR(tiny.at(10, 10)[0], p[0], 1e-3);
}

TEST(ApplyLit, onlyInHighRangeFramesAndWithAFloorOnTheRoom)
{
    const image::Image s = flat({3.0f, 1.5f, 0, 1}, small), under = flat({0.5f, 0.5f, 0.5f, 1}, small);
    EXPECT_EQ(applyLit(s, under, 0.5).node(), s.node());
    image::RenderHeadroomScope hdr(2.0);
    // Room 0 or less becomes 0.0001: the brightest channel holds at 1.0001.
    for (double room : {0.0, -4.0, std::nan("")})
        expectPixel(render(applyLit(s, under, room), small).at(1, 1), {1.0001f, 0.50005f, 0, 1}, 2e-4f);
    // An unbounded room is no shoulder.
    EXPECT_EQ(applyLit(s, under, std::numeric_limits<double>::infinity()).node(), s.node());
    // 1 + 0.5 (1 − e^−4) = 1.4908422.
    expectPixel(render(applyLit(s, under, 0.5), small).at(1, 1), {1.4908422f, 0.7454211f, 0, 1}, 2e-4f);
}

TEST(ApplyHighlights, addsTheSourcesLightBack)
{
    const image::Image styled = flat({0.1f, 0.1f, 0.1f, 1}, small), source = flat({2.0f, 1.0f, 1.0f, 1}, small);
    expectPixel(render(applyHighlights(styled, source, false), small).at(0, 0), {1.1f, 0.1f, 0.1f, 1});
    expectPixel(render(applyHighlights(styled, source, true), small).at(0, 0), {0.399f, 0.399f, 0.399f, 1});
}

TEST(InFrameWindow, windowsOfFrames)
{
    // Fraction 0.5 of 9 starts at frame 4; a count of 0 still shows one frame.
    EXPECT_FALSE(inFrameWindow(0, 3, 9, 0.5));
    EXPECT_TRUE(inFrameWindow(0, 4, 9, 0.5));
    EXPECT_FALSE(inFrameWindow(0, 5, 9, 0.5));
    EXPECT_TRUE(inFrameWindow(3, 6, 9, 0.5));
    EXPECT_FALSE(inFrameWindow(3, 7, 9, 0.5));
    EXPECT_TRUE(inFrameWindow(-2, 4, 9, 0.5));
    // Truncation towards zero: 0.15 × 30 = 4.5 starts at 4.
    EXPECT_TRUE(inFrameWindow(2, 4, 30, 0.15));
    // Outside the domain: no window, and no overflow.
    EXPECT_FALSE(inFrameWindow(1, 0, 9, std::nan("")));
    EXPECT_FALSE(inFrameWindow(1, 0, 9, 1e300));
    const auto most = std::numeric_limits<std::int64_t>::max();
    EXPECT_TRUE(inFrameWindow(most, most - 1, 1, 0));
    EXPECT_FALSE(inFrameWindow(1, -1, 1, 0));
}

TEST(KitOperations, emptyAndUnboundedPicturesComeBackAsTheyAre)
{
    const image::Image empty;
    const image::Image unbounded = image::Image::constant({0.5f, 0.5f, 0.5f, 1});
    for (const image::Image& picture : {empty, unbounded}) {
        EXPECT_EQ(filmGateWeave(picture, 3).node(), picture.node());
        EXPECT_EQ(sevenSegmentText("12", picture).node(), picture.node());
        EXPECT_EQ(pixelTextOverlay("AB", picture, {1, 1, 1, 1}, 0, 10, 2).node(), picture.node());
        EXPECT_EQ(cornerTimestamp(picture, "4:37 PM", "JUN 14 1992").node(), picture.node());
    }
    EXPECT_TRUE(rgbSplit(empty, 2, 1).isEmpty());
    EXPECT_TRUE(screenBlend(unbounded, empty, 1).isEmpty());
    EXPECT_TRUE(multiplyBlend(empty, unbounded).isEmpty());
}

} // namespace
} // namespace blendAndColourKitTests
} // namespace ravelmoss

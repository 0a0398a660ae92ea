// The cut-out finder: masks measured into boxes and shares, mattes measured
// on a narrow copy, the person detector's boxes filtering its masks, and the
// store's kinds, extents, fingerprints and eviction; the fingerprint itself.

#include "core/effects/vision/CutoutFinder.h"
#include "platform/image/Image.h"
#include "platform/image/PixelBuffer.h"
#include "platform/vision/testing/ScriptedVision.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cutoutFinderTests {

using namespace ravelmoss;
using image::Image;
using image::PixelBuffer;
using vision::testing::ScriptedObjectDetector;

namespace {

Image grey(const Rect& extent, float level = 0.3f) { return Image::constant({level, level, level, 1}).cropped(extent); }

// A float mask of ones over [x0, x1) × [y0, y1), rows from the top.
PixelBuffer block(int width, int height, int x0, int y0, int x1, int y1)
{
    auto mask = PixelBuffer::allocate(width, height, image::PixelFormat::rFloat);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            reinterpret_cast<float*>(mask.row(0, y))[x] = (x >= x0 && x < x1 && y >= y0 && y < y1) ? 1.0f : 0.0f;
    return mask;
}

void expectNear(const Rect& got, const Rect& want, double tolerance, const std::string& what)
{
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.width, want.width, tolerance) << what;
    EXPECT_NEAR(got.height, want.height, tolerance) << what;
}

} // namespace

TEST(CutoutFinder, MeasuresAMaskOnePixelInFour)
{
    // A 100 × 50 mask over a 200 × 100 extent at (10, 20): a block of
    // columns 20…39 and rows 10…29 (from the top) holds 10 × 10 samples.
    const Rect e{10, 20, 200, 100};
    const auto cut = CutoutFinder::maskCoverage(block(100, 50, 20, 10, 40, 30), e);
    ASSERT_TRUE(cut.has_value());
    EXPECT_DOUBLE_EQ(cut->coverage, 4.0 * 100 / 5000);
    // Samples at columns 20…38 and rows 10…28, each standing for 2 × 2.
    expectNear(cut->bounds, {10 + 2.0 * 20, 120 - 2.0 * 30, 2.0 * 20, 2.0 * 20}, 1e-9, "bounds");
    EXPECT_EQ(cut->mask.extent().rect(), e);

    // Exactly 0.4 %: 5 samples of 2 × 2 in a 100 × 50 mask is not a cut-out;
    // 6 is.
    EXPECT_FALSE(CutoutFinder::maskCoverage(block(100, 50, 0, 0, 10, 1), e).has_value());
    EXPECT_TRUE(CutoutFinder::maskCoverage(block(100, 50, 0, 0, 12, 1), e).has_value());
    EXPECT_FALSE(CutoutFinder::maskCoverage(PixelBuffer::allocate(10, 10, image::PixelFormat::grey8), e).has_value())
        << "another format";
}

TEST(CutoutFinder, MeasuresAMatteOnACopy128Across)
{
    // A 1920 × 1080 matte, measured at 128 × 72: white over x 480…960 and
    // y (up) 270…810, i.e. columns 32…63 and rows 18…53 from the top.
    const Rect e{0, 0, 1920, 1080};
    const Image matte = Image::constant({1, 1, 1, 1}).cropped({480, 270, 480, 540}).compositedOver(
        Image::constant({0, 0, 0, 1}).cropped(e));
    const auto cut = CutoutFinder::imageMaskCoverage(matte);
    ASSERT_TRUE(cut.has_value());
    EXPECT_NEAR(cut->coverage, 32.0 * 36 / (128 * 72), 1e-9);
    expectNear(cut->bounds, {480, 270, 480, 540}, 1e-9, "bounds");
    EXPECT_EQ(cut->mask.extent().rect(), e) << "the caller's matte itself";

    // A very wide matte is still measured on two rows.
    const Image wide = Image::constant({1, 1, 1, 1}).cropped({0, 0, 4000, 10});
    const auto strip = CutoutFinder::imageMaskCoverage(wide);
    ASSERT_TRUE(strip.has_value());
    expectNear(strip->bounds, {0, 0, 4000, 10}, 1e-9, "wide");
    EXPECT_FALSE(CutoutFinder::imageMaskCoverage(Image::constant({0, 0, 0, 1}).cropped(e)).has_value());
    EXPECT_FALSE(CutoutFinder::imageMaskCoverage(Image::constant({1, 1, 1, 1})).has_value()) << "infinite";
    EXPECT_FALSE(CutoutFinder::imageMaskCoverage(Image::constant({1, 1, 1, 1}).cropped({0, 0, 1, 9})).has_value());
}

TEST(CutoutFinder, StoreAnswersByKindExtentAndFingerprint)
{
    CutoutFinder::Store store;
    int runs = 0;
    const auto detector = [&](const PixelBuffer& analysed) {
        ++runs;
        CutoutFinder::Found found;
        found.masks.push_back(block(analysed.width(), analysed.height(), 0, 0, analysed.width() / 2, analysed.height()));
        return found;
    };
    const Rect e{0, 0, 320, 180};
    const auto first = store.cutouts(grey(e), "subject", detector);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NEAR(first[0].coverage, 0.5, 0.01);
    EXPECT_EQ(store.cutouts(grey(e), "subject", detector).size(), 1u);
    EXPECT_EQ(runs, 1) << "the same picture is answered from the store";
    store.cutouts(grey(e), "people", detector);
    store.cutouts(grey({0, 0, 321, 180}), "subject", detector);
    store.cutouts(grey(e, 0.9), "subject", detector);
    EXPECT_EQ(runs, 4) << "another kind, extent or picture detects again";
    EXPECT_TRUE(store.cutouts(grey({0, 0, 1, 180}), "subject", detector).empty());
    EXPECT_EQ(runs, 4);

    // Nine pictures later the first is analysed again.
    for (int i = 0; i < 8; ++i)
        store.cutouts(grey({0, 0, 100.0 + i, 50}), "subject", detector);
    EXPECT_EQ(store.size(), 8u);
    store.cutouts(grey(e), "subject", detector);
    EXPECT_EQ(runs, 13);

    // Nobody found is remembered too.
    int empties = 0;
    const auto nobody = [&](const PixelBuffer&) {
        ++empties;
        return CutoutFinder::Found{};
    };
    EXPECT_TRUE(store.cutouts(grey(e, 0.6), "nobody", nobody).empty());
    EXPECT_TRUE(store.cutouts(grey(e, 0.6), "nobody", nobody).empty());
    EXPECT_EQ(empties, 1);

    std::vector<std::uint8_t> stored(144, 50), print(144, 52);
    EXPECT_TRUE(CutoutFinder::Store::similar(stored, print)) << "288 in all";
    print[0] = 53;
    EXPECT_FALSE(CutoutFinder::Store::similar(stored, print)) << "289";
}

TEST(CutoutFinder, PeopleAreKeptWhereABodyBoxMeetsThem)
{
    // Three people in a 320 × 180 picture: labels 1 (left), 2 (middle), 3
    // (right, as large as 1). A whole-body box covers the left and right
    // thirds only.
    ScriptedObjectDetector::Script script;
    script.people = ScriptedObjectDetector::instances(
        320, 180, {{1, 10, 20, 60, 160}, {2, 140, 60, 180, 160}, {3, 260, 20, 310, 160}});
    script.wholeBodies = {{0, 0, 0.3, 1}, {0.75, 0, 0.25, 1}};
    const ScriptedObjectDetector detector(script);
    const auto people = CutoutFinder::personCutouts(grey({0, 0, 320, 180}), "people in thirds", &detector);
    ASSERT_EQ(people.size(), 2u);
    EXPECT_LT(people[0].bounds.x, 100) << "equal coverages keep the instances' order";
    EXPECT_GT(people[1].bounds.x, 200);
    EXPECT_NEAR(people[0].coverage, 50.0 * 140 / (320 * 180), 0.01);

    script.wholeBodies.clear();
    const ScriptedObjectDetector nobodyStanding(script);
    EXPECT_TRUE(CutoutFinder::personCutouts(grey({0, 0, 320, 180}, 0.5), "people unconfirmed", &nobodyStanding).empty());

    ScriptedObjectDetector::Script all;
    all.foreground = script.people;
    const ScriptedObjectDetector foreground(all);
    const auto subject = CutoutFinder::foregroundCutouts(grey({0, 0, 320, 180}), "subject of three", &foreground);
    ASSERT_EQ(subject.size(), 1u) << "all objects together";
    EXPECT_NEAR(subject[0].coverage, (2 * 50.0 * 140 + 40.0 * 100) / (320 * 180), 0.01);
}

TEST(CutoutFinder, FingerprintIsTheSixteenByNineGreyOfThePicture)
{
    // Left half black, right half white, whatever the picture's size and place.
    auto pixels = PixelBuffer::allocate(320, 90, image::PixelFormat::bgra8);
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 320; ++x) {
            std::uint8_t* p = pixels.row(0, y) + 4 * x;
            p[0] = p[1] = p[2] = x < 160 ? 0 : 255;
            p[3] = 255;
        }
    const Image picture = Image::fromPixelBuffer(pixels).transformed(AffineTransform::translation(-40, 25));
    const auto print = CutoutFinder::fingerprint(picture);
    ASSERT_EQ(print.size(), 144u);
    for (int y = 0; y < 9; ++y) {
        EXPECT_NEAR(print[std::size_t(y * 16 + 2)], 0, 2) << y;
        EXPECT_NEAR(print[std::size_t(y * 16 + 13)], 255, 2) << y;
    }
    EXPECT_EQ(CutoutFinder::fingerprint(Image::empty()), std::vector<std::uint8_t>(144, 0));
}

TEST(CutoutFinder, FingerprintReadsWorkingValuesSoDarkPicturesAreNotStretched)
{
    // Grey 0.2 in working values is level 51, where its sRGB encoding would
    // be 124; (0.1, 0.3, 0.05) is (25.5 + 2 × 76.5 + 12.75) / 4, about 48.
    struct Case {
        image::Color colour;
        int level;
    };
    for (const Case& c : {Case{{0.2, 0.2, 0.2, 1}, 51}, Case{{0.1, 0.3, 0.05, 1}, 48}, Case{{1, 1, 1, 1}, 255}}) {
        const auto print = CutoutFinder::fingerprint(Image::constant(c.colour).cropped({10, -5, 90, 40}));
        for (std::size_t i : {std::size_t(0), std::size_t(77), std::size_t(143)})
            EXPECT_NEAR(print[i], c.level, 1) << c.colour.r << ", " << c.colour.g << ", " << c.colour.b;
    }

    // Two dark shots 0.004 apart (levels 5 and 6) are one picture to the
    // store; encoded they would be 38 and 43, a miss.
    CutoutFinder::Store store;
    int runs = 0;
    const auto detector = [&](const PixelBuffer&) {
        ++runs;
        return CutoutFinder::Found{};
    };
    store.cutouts(grey({0, 0, 320, 180}, 0.02), "subject", detector);
    store.cutouts(grey({0, 0, 320, 180}, 0.024), "subject", detector);
    EXPECT_EQ(runs, 1) << "the slightly brighter dark shot was analysed again";
}

} // namespace cutoutFinderTests

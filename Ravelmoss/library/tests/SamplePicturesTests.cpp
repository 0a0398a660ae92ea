#include "Ravelmoss/library/SamplePictures.h"

#include "Ravelmoss/library/tests/TileProbes.h"

#include "platform/image/ImageContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace ravelmoss {
namespace samplePicturesTests {
namespace {

using testing::drawTile;
using testing::expectProbes;
using testing::Probe;

TEST(SamplePictures, LandscapeFillsTheCanvasAroundFortyPercentOfItsWidth)
{
    // The 1440 × 960 picture on a 64 × 36 canvas: s = max(64/1440, 36/960) =
    // 0.04444, so the scaled picture is 64 × 42.67; the window's x is held at
    // 0 and its y is 42.67/2 − 18 = 3.33 (from the bottom).
    const QImage& source = SamplePictures::landscapePicture();
    auto picture = SamplePictures::renderPicture(SamplePictures::sampleLandscape(64, 36), 64, 36);
    ASSERT_TRUE(picture.has_value());
    const double s = 64.0 / 1440.0;
    const double y0 = (960 * s) / 2 - 18;
    for (auto [px, rowFromTop] : {std::pair{5, 3}, {32, 10}, {50, 25}, {10, 33}}) {
        // The canvas pixel's centre in the source picture, rows counted from the top.
        const double fromBottom = 36 - rowFromTop - 0.5;
        const double sx = (px + 0.5) / s;
        const double sy = 960 - (fromBottom + y0) / s;
        // Average the source over the area one canvas pixel covers, as the
        // scaled sample blurs it.
        int r = 0, g = 0, b = 0, n = 0;
        for (int dy = -8; dy <= 8; dy += 4)
            for (int dx = -8; dx <= 8; dx += 4) {
                const QColor c = source.pixelColor(std::clamp(int(sx) + dx, 0, 1439), std::clamp(int(sy) + dy, 0, 959));
                r += c.red();
                g += c.green();
                b += c.blue();
                ++n;
            }
        const QColor got = picture->pixelColor(px, rowFromTop);
        EXPECT_NEAR(got.red(), r / n, 24) << px << "," << rowFromTop;
        EXPECT_NEAR(got.green(), g / n, 24) << px << "," << rowFromTop;
        EXPECT_NEAR(got.blue(), b / n, 24) << px << "," << rowFromTop;
    }
}

// Opaque columns of the bottom row and the first opaque row of a picture.
struct Coverage {
    int left = -1, right = -1, top = -1;
};

Coverage coverage(const QImage& picture)
{
    Coverage c;
    const int bottom = picture.height() - 1;
    for (int x = 0; x < picture.width(); ++x) {
        if (picture.pixelColor(x, bottom).alpha() > 128) {
            if (c.left < 0)
                c.left = x;
            c.right = x;
        }
    }
    for (int y = 0; y < picture.height() && c.top < 0; ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixelColor(x, y).alpha() > 128) {
                c.top = y;
                break;
            }
    return c;
}

TEST(SamplePictures, PersonStandsOnTheWideFrameAndIsCutOffInTheTallOne)
{
    // Wide 320 × 180: the bust is the frame's height, centred at 0.42 × 320 =
    // 134.4, and reaches the bottom edge.
    auto wide = SamplePictures::placedPerson(Rect{0, 0, 320, 180});
    ASSERT_TRUE(wide.has_value());
    auto widePicture = SamplePictures::renderPicture(*wide, 320, 180);
    ASSERT_TRUE(widePicture.has_value());
    const Coverage w = coverage(*widePicture);
    ASSERT_GE(w.left, 0);
    EXPECT_NEAR((w.left + w.right + 1) / 2.0, 134.4, 2.0);
    EXPECT_LT(widePicture->pixelColor(5, 90).alpha(), 10) << "beside the person stays clear";

    // Tall 180 × 320: the standing figure is min(352, 468) = 352 high,
    // centred at 90, its picture's bottom 114.4 below the frame: its top lies
    // 320 − (352 − 114.4) = 82.4 rows down, the head starting just below.
    auto tall = SamplePictures::placedPerson(Rect{0, 0, 180, 320});
    ASSERT_TRUE(tall.has_value());
    auto tallPicture = SamplePictures::renderPicture(*tall, 180, 320);
    ASSERT_TRUE(tallPicture.has_value());
    const Coverage t = coverage(*tallPicture);
    const double headTop = 82.4 + 352.0 / 1200.0 * (1200 / 7.6 * 0.15);
    EXPECT_NEAR(t.top, headTop, 3.0);
    ASSERT_GE(t.left, 0);
    EXPECT_NEAR((t.left + t.right + 1) / 2.0, 90, 3.0);
}

TEST(SamplePictures, PersonSampleGivesAWhiteMatteOverTheBackgroundsExtent)
{
    const image::Image background = image::Image::constant(image::Color{0, 0, 1, 1}).cropped(Rect{0, 0, 64, 36});
    auto [picture, matte] = SamplePictures::personSample(background);
    EXPECT_EQ(matte.extent().rect(), (Rect{0, 0, 64, 36}));
    auto mattePixels = SamplePictures::renderPicture(matte, 64, 36);
    auto pictured = SamplePictures::renderPicture(picture, 64, 36);
    ASSERT_TRUE(mattePixels && pictured);
    // The bust's jacket at the bottom, 0.42 × 64 = 27 across; the corners
    // are background.
    expectProbes(*mattePixels, {{"person", 27, 34, QColor(255, 255, 255), 10},
                                {"corner", 2, 2, QColor(0, 0, 0), 10}});
    expectProbes(*pictured, {{"background", 2, 2, QColor(0, 0, 255), 10}});
    EXPECT_GT(pictured->pixelColor(27, 34).red(), 120) << "the red jacket covers the blue";
}

} // namespace
} // namespace samplePicturesTests
} // namespace ravelmoss

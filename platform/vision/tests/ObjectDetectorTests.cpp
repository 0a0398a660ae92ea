// This system's object detector before any learned model: salient regions
// stand for the foreground objects. A flat picture holds nothing; a drawn
// disc is one object that covers the disc far more than the background.

#include "platform/vision/ObjectDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace objectDetectorTests {

using namespace ravelmoss;
using namespace ravelmoss::vision;
using image::PixelBuffer;
using image::PixelFormat;

namespace {

// A grey picture with an optional bright disc, rows from the top.
PixelBuffer picture(int width, int height, double cx = -1, double cy = -1, double radius = 0)
{
    auto p = PixelBuffer::allocate(width, height, PixelFormat::bgra8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool inside = std::hypot(x + 0.5 - cx, y + 0.5 - cy) < radius;
            std::uint8_t* px = p.row(0, y) + 4 * x;
            px[0] = px[1] = px[2] = inside ? 230 : 60;
            px[3] = 255;
        }
    return p;
}

} // namespace

TEST(ObjectDetector, FindsNothingInAFlatPicture)
{
    const auto detector = ObjectDetector::standard();
    for (const auto& blank : {picture(320, 180), picture(1, 1)}) {
        EXPECT_FALSE(detector->foregroundInstances(blank).has_value());
        EXPECT_FALSE(detector->personInstances(blank).has_value());
        EXPECT_TRUE(detector->humanRectangles(blank, true).empty());
        EXPECT_TRUE(detector->humanRectangles(blank, false).empty());
        EXPECT_TRUE(detector->bodyPoses(blank).empty());
        EXPECT_TRUE(detector->classify(blank, {0, 0, 1, 1}).empty()) << "no classifier ships here";
    }
    EXPECT_FALSE(detector->foregroundInstances(PixelBuffer()).has_value());
}

TEST(ObjectDetector, ADrawnDiscIsAForegroundObject)
{
    // Disc of radius 30 around (220, 70), rows from the top.
    const auto found = ObjectDetector::standard()->foregroundInstances(picture(320, 180, 220, 70, 30));
    ASSERT_TRUE(found.has_value());
    ASSERT_FALSE(found->instances.empty());
    ASSERT_EQ(found->labels.width(), 320);
    ASSERT_EQ(found->labels.height(), 180);
    // The label under the disc's centre, and how much of the disc and of the
    // far background it covers.
    const int label = found->labels.row(0, 70)[220];
    ASSERT_NE(label, 0);
    int inDisc = 0, discPixels = 0, inBackground = 0, backgroundPixels = 0;
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 320; ++x) {
            const double d = std::hypot(x + 0.5 - 220, y + 0.5 - 70);
            const bool labelled = found->labels.row(0, y)[x] == label;
            if (d < 25) {
                ++discPixels;
                inDisc += labelled;
            } else if (d > 60) {
                ++backgroundPixels;
                inBackground += labelled;
            }
        }
    EXPECT_GT(double(inDisc) / discPixels, 0.8);
    EXPECT_LT(double(inBackground) / backgroundPixels, 0.05);
}

} // namespace objectDetectorTests

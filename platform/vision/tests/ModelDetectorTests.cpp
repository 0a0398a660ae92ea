// The detectors that run learned models, on pictures drawn here: a figure
// with a head and shoulders, and a blank picture where nothing may be found.
// Structure is asserted with generous margins, never exact numbers. Without
// the models installed every request must answer "nothing", which is
// checked instead.

#include "platform/image/Image.h"
#include "platform/vision/FaceDetector.h"
#include "platform/vision/PersonMask.h"
#include "platform/vision/VisionModels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>

using namespace ravelmoss;
using namespace ravelmoss::vision;
using image::PixelBuffer;
using image::PixelFormat;

namespace {

struct Colour {
    std::uint8_t r, g, b;
};

// A picture painted by a function of the pixel's centre (x right, y down,
// in fractions of the width and height).
PixelBuffer paint(int width, int height, const std::function<Colour(double, double)>& colour)
{
    auto p = PixelBuffer::allocate(width, height, PixelFormat::rgba8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Colour c = colour((x + 0.5) / width, (y + 0.5) / height);
            std::uint8_t* px = p.row(0, y) + 4 * x;
            px[0] = c.r;
            px[1] = c.g;
            px[2] = c.b;
            px[3] = 255;
        }
    return p;
}

bool inEllipse(double x, double y, double cx, double cy, double rx, double ry)
{
    return std::pow((x - cx) / rx, 2) + std::pow((y - cy) / ry, 2) < 1;
}

// Where the drawn person is, in a square picture: head, neck, and shoulders
// running out to the bottom edge.
bool figure(double x, double y)
{
    return inEllipse(x, y, 0.5, 0.36, 0.16, 0.21) || (std::abs(x - 0.5) < 0.07 && y > 0.5 && y < 0.66)
           || (y > 0.64 && inEllipse(x, y, 0.5, 1.05, 0.42, 0.42));
}

Colour person(double x, double y)
{
    if (inEllipse(x, y, 0.5, 0.36, 0.16, 0.21)) {
        if (y < 0.27 && inEllipse(x, y, 0.5, 0.33, 0.17, 0.2))
            return {60, 40, 30}; // hair
        if (inEllipse(x, y, 0.44, 0.36, 0.02, 0.012) || inEllipse(x, y, 0.56, 0.36, 0.02, 0.012))
            return {40, 30, 30}; // eyes
        if (inEllipse(x, y, 0.5, 0.47, 0.05, 0.012))
            return {170, 90, 90}; // mouth
        return {225, 180, 150};
    }
    if (std::abs(x - 0.5) < 0.07 && y > 0.5 && y < 0.66)
        return {215, 170, 140};
    if (y > 0.64 && inEllipse(x, y, 0.5, 1.05, 0.42, 0.42))
        return {40, 70, 140}; // shirt
    return {205, 215, 225};
}

image::Image asImage(const PixelBuffer& p) { return image::Image::fromPixelBuffer(p); }

// The mean mask value over the pixels where `where` holds (mask rows from
// the top, positions in fractions).
double meanWhere(const PixelBuffer& mask, const std::function<bool(double, double)>& where)
{
    double sum = 0;
    int n = 0;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x)
            if (where((x + 0.5) / mask.width(), (y + 0.5) / mask.height())) {
                sum += mask.row(0, y)[x] / 255.0;
                ++n;
            }
    return n ? sum / n : 0;
}

} // namespace

TEST(PersonMask, CoversADrawnPersonAndNothingInABlankPicture)
{
    const auto detector = PersonMask::standard();
    const auto blank = paint(320, 240, [](double, double) { return Colour{205, 215, 225}; });
    EXPECT_FALSE(detector->subjectMask(asImage(blank)).has_value());
    EXPECT_FALSE(detector->subjectMask(image::Image::empty()).has_value());
    EXPECT_FALSE(detector->subjectMask(asImage(blank).cropped({0, 0, 1, 1})).has_value());
    if (!VisionModels::available(VisionModel::personSegmentation))
        GTEST_SKIP() << "the segmentation model is not installed (scripts/setup installs it)";

    const auto drawn = paint(480, 480, person);
    const auto mask = detector->subjectMask(asImage(drawn));
    ASSERT_TRUE(mask.has_value());
    EXPECT_EQ(mask->height(), 384) << "at most 384 rows";
    EXPECT_EQ(mask->width(), 384);
    const double inside = meanWhere(*mask, figure);
    const double outside = meanWhere(*mask, [](double x, double y) {
        return !figure(x, y) && !inEllipse(x, y, 0.5, 0.6, 0.5, 0.6);
    });
    EXPECT_GT(inside, 0.5);
    EXPECT_LT(outside, 0.2);
}

TEST(FaceDetector, FindsTheDrawnFaceWithItsPoints)
{
    const auto blank = paint(320, 240, [](double, double) { return Colour{205, 215, 225}; });
    EXPECT_TRUE(FaceDetector::faces(blank, true).empty());
    if (!VisionModels::available(VisionModel::faceBoxes))
        GTEST_SKIP() << "the face model is not installed (scripts/setup installs it)";

    // The figure in the middle of a wider picture: the head's box is
    // x 0.34…0.66, y (from the top) 0.15…0.57 of the square's 300 pixels.
    const auto drawn = paint(400, 300, [](double x, double y) {
        const double sx = (x * 400 - 50) / 300;
        return sx < 0 || sx > 1 ? Colour{205, 215, 225} : person(sx, y);
    });
    const auto faces = FaceDetector::faces(drawn, true);
    ASSERT_EQ(faces.size(), 1u);
    const FaceDetector::Face& face = faces[0];
    // Eyes drawn at x 0.44 and 0.56 of the square, 0.36 down; the mouth at
    // 0.47 down; in the picture's pixels, y up.
    ASSERT_TRUE(face.leftEye && face.rightEye && face.nose && face.mouth);
    EXPECT_NEAR(face.leftEye->x, 50 + 0.44 * 300, 8);
    EXPECT_NEAR(face.rightEye->x, 50 + 0.56 * 300, 8);
    EXPECT_NEAR(face.leftEye->y, 300 - 0.36 * 300, 8);
    EXPECT_NEAR(face.rightEye->y, 300 - 0.36 * 300, 8);
    EXPECT_NEAR(face.mouth->x, 200, 8);
    EXPECT_NEAR(face.mouth->y, 300 - 0.47 * 300, 10);
    EXPECT_GT(face.nose->y, face.mouth->y);
    EXPECT_LT(face.nose->y, face.leftEye->y);
    EXPECT_NEAR(face.bounds.midX(), 200, 8);
    for (const Point& p : {*face.leftEye, *face.rightEye, *face.mouth})
        EXPECT_TRUE(face.bounds.contains(p));
    EXPECT_GT(face.bounds.width, 0.2 * 300);
    EXPECT_LT(face.bounds.width, 0.5 * 300);

    const auto boxesOnly = FaceDetector::faces(drawn, false);
    ASSERT_EQ(boxesOnly.size(), 1u);
    EXPECT_EQ(boxesOnly[0].bounds, face.bounds);
    EXPECT_FALSE(boxesOnly[0].leftEye.has_value());
}

// The face finder: nothing is found where there is no face, whatever the
// picture's size and origin; a face is found where it is in a picture whose
// extent starts away from the origin; and a face is steadied over time by centre and
// size, carried over a missed frame, and forgotten past the window.

#include "core/effects/vision/FaceFinder.h"
#include "platform/image/Image.h"
#include "platform/vision/VisionModels.h"
#include "platform/vision/testing/DrawnPerson.h"

#include <gtest/gtest.h>

#include <cmath>

namespace faceFinderTests {

using namespace ravelmoss;
using image::Image;
using Face = FaceFinder::Face;

TEST(FaceFinder, FindsNoFaceWhereThereIsNone)
{
    EXPECT_TRUE(vision::FaceDetector::available()) << "opencv-data's face cascade is installed by scripts/setup";
    const Image grey = Image::constant({0.4, 0.4, 0.4, 1});
    EXPECT_TRUE(FaceFinder::faces(grey, true).empty()) << "infinite extent";
    EXPECT_TRUE(FaceFinder::faces(grey.cropped({0, 0, 1, 1}), true).empty());
    EXPECT_TRUE(FaceFinder::faces(grey.cropped({0, 0, 640, 360}), true).empty());
    EXPECT_TRUE(FaceFinder::faces(grey.cropped({-300, 50, 1920, 1080}), false).empty());
    EXPECT_TRUE(FaceFinder::faces(Image::empty(), true).empty());
}

TEST(FaceFinder, FindsAFaceWhereItIsInAPictureAwayFromTheOrigin)
{
    if (!vision::VisionModels::available(vision::VisionModel::faceBoxes))
        GTEST_SKIP() << "the face model is not installed (scripts/setup installs it)";
    // The drawn head and shoulders (its 300-pixel square in the middle of
    // 400 × 300) at twice its size over (−300, 50, 800, 600): searched on a
    // 480 × 360 copy. In the picture's coordinates the square spans
    // x −200 … 400 and y 50 … 650 (y up), so the eyes (0.44 and 0.56 across,
    // 0.36 down) lie at x 64 and 136, y 434, the mouth (0.47 down) at
    // (100, 368), and the head's box is centred on x 100.
    const Image drawn = Image::fromPixelBuffer(vision::testing::drawnPerson());
    const Image away = drawn.transformed(AffineTransform::scale(2, 2).then(AffineTransform::translation(-300, 50)));
    ASSERT_EQ(away.extent().rect(), (Rect{-300, 50, 800, 600}));
    const auto faces = FaceFinder::faces(away, true);
    ASSERT_EQ(faces.size(), 1u);
    const Face& face = faces[0];
    ASSERT_TRUE(face.leftEye && face.rightEye && face.mouth);
    const double slack = 16; // 8 pixels of the detector's own at the drawing's size
    EXPECT_NEAR(std::min(face.leftEye->x, face.rightEye->x), 64, slack);
    EXPECT_NEAR(std::max(face.leftEye->x, face.rightEye->x), 136, slack);
    EXPECT_NEAR(face.leftEye->y, 434, slack);
    EXPECT_NEAR(face.rightEye->y, 434, slack);
    EXPECT_NEAR(face.mouth->x, 100, slack);
    EXPECT_NEAR(face.mouth->y, 368, 2 * slack);
    EXPECT_NEAR(face.bounds.midX(), 100, slack);
    EXPECT_GT(face.bounds.width, 0.2 * 600);
    EXPECT_LT(face.bounds.width, 0.5 * 600);
    for (const Point& p : {*face.leftEye, *face.rightEye, *face.mouth})
        EXPECT_TRUE(face.bounds.contains(p));

    // The same pixels at the origin: the same face, moved by the origin alone.
    const auto atOrigin = FaceFinder::faces(drawn.transformed(AffineTransform::scale(2, 2)), true);
    ASSERT_EQ(atOrigin.size(), 1u);
    EXPECT_NEAR(face.bounds.x, atOrigin[0].bounds.x - 300, 1e-6);
    EXPECT_NEAR(face.bounds.y, atOrigin[0].bounds.y + 50, 1e-6);
    EXPECT_NEAR(face.bounds.width, atOrigin[0].bounds.width, 1e-6);
    EXPECT_NEAR(face.bounds.height, atOrigin[0].bounds.height, 1e-6);
    EXPECT_NEAR(face.mouth->x, atOrigin[0].mouth->x - 300, 1e-6);
    EXPECT_NEAR(face.mouth->y, atOrigin[0].mouth->y + 50, 1e-6);
}

TEST(FaceFinder, SteadiesAFaceByCentreAndSize)
{
    // window 0.3: a face 0.1 older weighs exp(−1).
    const Face first{{100, 100, 40, 40}, Point{110, 125}, std::nullopt, std::nullopt, std::nullopt};
    const Face second{{110, 100, 60, 60}, Point{120, 135}, Point{150, 135}, std::nullopt, std::nullopt};
    ASSERT_TRUE(FaceFinder::cachedFaces(first, "steady", 1.0, 0.3).has_value());
    const auto now = FaceFinder::cachedFaces(second, "steady", 1.1, 0.3);
    ASSERT_TRUE(now.has_value());
    const double w = std::exp(-1.0);
    const auto mean = [&](double older, double newer) { return (w * older + newer) / (w + 1); };
    // Centres (120, 120) and (140, 130); sizes 40 and 60.
    const double cx = mean(120, 140), cy = mean(120, 130), size = mean(40, 60);
    EXPECT_NEAR(now->bounds.width, size, 1e-9);
    EXPECT_NEAR(now->bounds.height, size, 1e-9);
    EXPECT_NEAR(now->bounds.midX(), cx, 1e-9);
    EXPECT_NEAR(now->bounds.midY(), cy, 1e-9);
    EXPECT_NEAR(now->leftEye->x, mean(110, 120), 1e-9);
    EXPECT_EQ(now->rightEye, (Point{150, 135})) << "only the newer face had it";
    EXPECT_FALSE(now->nose.has_value());
}

TEST(FaceFinder, CarriesAMissedFaceOverWithinTheWindowOnly)
{
    EXPECT_FALSE(FaceFinder::cachedFaces(std::nullopt, "carried", 5.0, 0.12).has_value());
    const Face face{{10, 20, 30, 30}, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    FaceFinder::cachedFaces(face, "carried", 5.0, 0.12);
    const auto carried = FaceFinder::cachedFaces(std::nullopt, "carried", 5.05, 0.12);
    ASSERT_TRUE(carried.has_value());
    EXPECT_NEAR(carried->bounds.x, 10, 1e-9);
    EXPECT_NEAR(carried->bounds.y, 20, 1e-9);
    EXPECT_NEAR(carried->bounds.width, 30, 1e-9);
    EXPECT_FALSE(carried->leftEye.has_value());
    EXPECT_FALSE(FaceFinder::cachedFaces(std::nullopt, "carried", 5.2, 0.12).has_value());
    EXPECT_FALSE(FaceFinder::cachedFaces(std::nullopt, "other key", 5.05, 0.12).has_value());
}

} // namespace faceFinderTests

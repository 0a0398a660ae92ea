// The detectors that run learned models, on pictures drawn here: a figure
// with a head and shoulders, and a blank picture where nothing may be found.
// Structure is asserted with generous margins, never exact numbers. Without
// the models installed every request must answer "nothing", which is
// checked instead.

#include "platform/image/Image.h"
#include "platform/vision/FaceDetector.h"
#include "platform/vision/Fingertip.h"
#include "platform/vision/ObjectDetector.h"
#include "platform/vision/PeopleFinder.h"
#include "platform/vision/PersonMask.h"
#include "platform/vision/VisionModels.h"
#include "platform/vision/internal/HandModel.h"
#include "platform/vision/testing/DrawnPerson.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <thread>

namespace modelDetectorTests {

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

using ravelmoss::vision::testing::inEllipse;

// Where the drawn person is, in a square picture: head, neck, and shoulders
// running out to the bottom edge.
bool figure(double x, double y)
{
    return inEllipse(x, y, 0.5, 0.36, 0.16, 0.21) || (std::abs(x - 0.5) < 0.07 && y > 0.5 && y < 0.66)
           || (y > 0.64 && inEllipse(x, y, 0.5, 1.05, 0.42, 0.42));
}

Colour person(double x, double y)
{
    const auto c = ravelmoss::vision::testing::headAndShoulders(x, y);
    return {c[0], c[1], c[2]};
}

// Distance from (x, y) to the segment from a to b.
double toSegment(double x, double y, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax, dy = by - ay;
    const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(x - ax - t * dx, y - ay - t * dy);
}

// A whole standing person, 0.84 of the picture's height (positions in
// fractions, y down): head, neck, torso, arms hanging a little apart, legs.
Colour standing(double x, double y)
{
    const Colour skin{225, 180, 150}, shirt{180, 50, 50}, trousers{40, 50, 90}, shoe{30, 30, 30};
    if (inEllipse(x, y, 0.5, 0.15, 0.045, 0.06)) {
        if (y < 0.12)
            return {60, 40, 30};
        if (inEllipse(x, y, 0.485, 0.15, 0.006, 0.004) || inEllipse(x, y, 0.515, 0.15, 0.006, 0.004))
            return {40, 30, 30};
        return skin;
    }
    if (std::abs(x - 0.5) < 0.02 && y > 0.2 && y < 0.24)
        return skin;
    if (y > 0.23 && y < 0.5 && std::abs(x - 0.5) < 0.09 - (y - 0.23) * 0.05)
        return shirt;
    for (const double side : {-1.0, 1.0}) {
        if (toSegment(x, y, 0.5 + side * 0.08, 0.25, 0.5 + side * 0.12, 0.38) < 0.025)
            return shirt;
        if (toSegment(x, y, 0.5 + side * 0.12, 0.38, 0.5 + side * 0.13, 0.5) < 0.02)
            return skin;
        if (toSegment(x, y, 0.5 + side * 0.045, 0.5, 0.5 + side * 0.05, 0.7) < 0.035)
            return trousers;
        if (toSegment(x, y, 0.5 + side * 0.05, 0.7, 0.5 + side * 0.055, 0.88) < 0.03)
            return trousers;
        if (y > 0.88 && y < 0.91 && x * side > 0.5 * side + 0.03 && x * side < 0.5 * side + 0.1 - 0.0 * side)
            return shoe;
    }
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

TEST(PersonMask, BothSegmentationQualitiesCoverTheDrawnPersonAndNothingElse)
{
    const auto detector = PersonMask::standard();
    const auto blank = paint(320, 240, [](double, double) { return Colour{205, 215, 225}; });
    const auto drawn = paint(480, 480, person);
    for (const auto quality : {PersonMask::Quality::fast, PersonMask::Quality::balanced}) {
        EXPECT_FALSE(detector->personSegmentation(asImage(blank), quality).has_value());
        EXPECT_FALSE(detector->personSegmentation(asImage(blank).cropped({0, 0, 1, 1}), quality).has_value());
        if (!VisionModels::available(VisionModel::personSegmentation))
            GTEST_SKIP() << "the segmentation model is not installed (scripts/setup installs it)";
        const auto mask = detector->personSegmentation(asImage(drawn), quality);
        ASSERT_TRUE(mask.has_value()) << int(quality);
        EXPECT_EQ(mask->format(), PixelFormat::grey8);
        EXPECT_LE(mask->height(), 384);
        EXPECT_GT(meanWhere(*mask, figure), 0.5) << int(quality);
        EXPECT_LT(meanWhere(*mask, [](double x, double y) {
                      return !figure(x, y) && !inEllipse(x, y, 0.5, 0.6, 0.5, 0.6);
                  }),
                  0.2)
            << int(quality);
    }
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

TEST(ObjectDetector, PosesAndMasksTheDrawnPerson)
{
    const auto detector = ObjectDetector::standard();
    const auto blank = paint(320, 240, [](double, double) { return Colour{205, 215, 225}; });
    EXPECT_TRUE(detector->bodyPoses(blank).empty());
    EXPECT_FALSE(detector->personInstances(blank).has_value());
    if (!VisionModels::available(VisionModel::bodyPose) || !VisionModels::available(VisionModel::personSegmentation))
        GTEST_SKIP() << "the pose and segmentation models are not installed (scripts/setup installs them)";

    const auto drawn = paint(300, 400, [](double x, double y) { return standing(0.5 + (x - 0.5) * 0.75, y); });
    const auto bodies = detector->bodyPoses(drawn);
    ASSERT_EQ(bodies.size(), 1u);
    const BodyPose& body = bodies[0];
    // Where the figure's joints were drawn, in fractions of the picture (y
    // up); the person faces us, so their left is on the picture's right.
    struct Expected {
        BodyJoint joint;
        double x, y;
    } expected[] = {
        {BodyJoint::nose, 0.5, 0.85},
        {BodyJoint::leftShoulder, 0.5 + 0.08 / 0.75, 0.75},
        {BodyJoint::rightShoulder, 0.5 - 0.08 / 0.75, 0.75},
        {BodyJoint::leftHip, 0.5 + 0.045 / 0.75, 0.5},
        {BodyJoint::rightHip, 0.5 - 0.045 / 0.75, 0.5},
        {BodyJoint::leftKnee, 0.5 + 0.05 / 0.75, 0.3},
        {BodyJoint::rightKnee, 0.5 - 0.05 / 0.75, 0.3},
        {BodyJoint::leftAnkle, 0.5 + 0.055 / 0.75, 0.12},
        {BodyJoint::rightAnkle, 0.5 - 0.055 / 0.75, 0.12},
    };
    for (const auto& e : expected) {
        ASSERT_TRUE(body.contains(e.joint)) << int(e.joint);
        const JointPoint& p = body.at(e.joint);
        EXPECT_GT(p.confidence, 0.5) << int(e.joint);
        EXPECT_NEAR(p.location.x, e.x, 0.05) << int(e.joint);
        EXPECT_NEAR(p.location.y, e.y, 0.05) << int(e.joint);
    }
    EXPECT_NEAR(body.at(BodyJoint::neck).location.y, 0.75, 0.05);

    // The person's mask covers the drawn body, not the background.
    const auto people = detector->personInstances(drawn);
    ASSERT_TRUE(people.has_value());
    ASSERT_EQ(people->instances.size(), 1u);
    int onBody = 0, bodyPixels = 0, onBackground = 0, backgroundPixels = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 300; ++x) {
            const double fx = 0.5 + ((x + 0.5) / 300 - 0.5) * 0.75, fy = (y + 0.5) / 400;
            const bool labelled = people->labels.row(0, y)[x] == people->instances[0];
            const bool drawnBody = std::abs(fx - 0.5) < 0.05 && fy > 0.25 && fy < 0.6;
            const bool far = std::abs(fx - 0.5) > 0.25;
            bodyPixels += drawnBody;
            onBody += drawnBody && labelled;
            backgroundPixels += far;
            onBackground += far && labelled;
        }
    EXPECT_GT(double(onBody) / bodyPixels, 0.9);
    EXPECT_LT(double(onBackground) / backgroundPixels, 0.02);
}

namespace {

// An open right hand seen from the palm side, fingers up, the index finger
// stretched out above the others (positions in fractions, y down): palm,
// four fingers and a thumb to the picture's left.
Colour openHand(double x, double y)
{
    const Colour skin{225, 180, 150}, background{70, 90, 110};
    const double palmX = 0.5, palmTop = 0.52, palmBottom = 0.78;
    if (std::abs(x - palmX) < 0.13 && y > palmTop && y < palmBottom)
        return skin;
    if (inEllipse(x, y, palmX, palmBottom, 0.13, 0.06) || (std::abs(x - palmX) < 0.08 && y > 0.78 && y < 0.95))
        return skin; // heel of the hand and wrist
    const double fingerX[] = {0.41, 0.47, 0.53, 0.59}, fingerTop[] = {0.16, 0.28, 0.31, 0.38};
    for (int i = 0; i < 4; ++i)
        if (toSegment(x, y, fingerX[i], fingerTop[i], fingerX[i], palmTop + 0.02) < 0.027)
            return skin;
    if (toSegment(x, y, 0.38, 0.72, 0.27, 0.55) < 0.033)
        return skin; // thumb
    return background;
}

} // namespace

TEST(Fingertip, FindsNoHandInABlankPicture)
{
    const auto blank = paint(320, 240, [](double, double) { return Colour{205, 215, 225}; });
    EXPECT_TRUE(Fingertip::standard()->scanHands(asImage(blank)).empty());
    EXPECT_TRUE(Fingertip::detectJoints(asImage(blank)).empty());
    EXPECT_TRUE(Fingertip::detectJoints(image::Image::empty()).empty());
    EXPECT_TRUE(Fingertip::detectJoints(asImage(blank).cropped({0, 0, 1, 1})).empty());
}

TEST(Fingertip, PlacesTheJointsOfAHandInAGivenSquare)
{
    if (!VisionModels::available(VisionModel::handLandmarks))
        GTEST_SKIP() << "the hand models are not installed (scripts/setup installs them)";
    const auto drawn = paint(360, 360, openHand);
    cv::Mat rgb(360, 360, CV_8UC4, drawn.data(0), std::size_t(drawn.stride(0))), three;
    cv::cvtColor(rgb, three, cv::COLOR_RGBA2RGB);
    for (double turn : {0.0, 0.5}) {
        // The picture turned by `turn` radians about its centre, and the
        // square turned with it: the joints must turn along.
        cv::Mat turned;
        const cv::Matx23d spin = cv::getRotationMatrix2D({180, 180}, -turn * 180 / M_PI, 1);
        cv::warpAffine(three, turned, spin, three.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(70, 90, 110));
        const auto hand = internal::handInSquare(turned, {180, 190}, 330, turn);
        ASSERT_TRUE(hand.has_value()) << turn;
        const auto unturn = [&](Point p) {
            const double c = std::cos(turn), s = std::sin(turn), x = p.x - 180, y = p.y - 180;
            return Point{180 + c * x + s * y, 180 - s * x + c * y};
        };
        // Where the joints were drawn (y down): the index fingertip, the
        // thumb tip, the little fingertip, and the index knuckle at the
        // finger's base.
        const struct {
            int joint;
            double x, y;
        } drawnAt[] = {{8, 0.41 * 360, 0.16 * 360}, {4, 0.27 * 360, 0.55 * 360}, {20, 0.59 * 360, 0.38 * 360},
                       {5, 0.41 * 360, 0.53 * 360}};
        for (const auto& d : drawnAt) {
            const Point p = unturn((*hand)[std::size_t(d.joint)]);
            EXPECT_NEAR(p.x, d.x, 16) << "joint " << d.joint << " turn " << turn;
            EXPECT_NEAR(p.y, d.y, 16) << "joint " << d.joint << " turn " << turn;
        }
        const Point wrist = unturn((*hand)[0]);
        EXPECT_GT(wrist.y, 0.75 * 360) << "the wrist is below the palm";
        EXPECT_NEAR(wrist.x, 180, 30);
    }
}

namespace {

// A right hand seen from the palm side, fingers spread and pointing up,
// drawn as it would look: each part (forearm, palm, four fingers, thumb)
// shaded darker towards its edges, so that it reads as round. Flat
// silhouettes do not make the palm model fire; shaded parts do.
struct DrawnHand {
    cv::Mat rgb; // 8-bit RGB, rows from the top
    // Where each fingertip was drawn (pixels, y down): thumb, index,
    // middle, ring, little.
    std::array<cv::Point2d, 5> tips;
};

DrawnHand shadedHand(int size, bool pointing)
{
    const cv::Vec3f skin{225, 180, 150};
    const auto at = [&](double x, double y) {
        return cv::Point2d(size * (0.5 + (x - 0.5) * 0.7), size * (0.5 + (y - 0.5) * 0.7));
    };
    DrawnHand hand;
    hand.rgb = cv::Mat(size, size, CV_8UC3, cv::Scalar(70, 90, 110));
    // One part: its shape, then each of its pixels lit by how deep inside
    // it lies (a round profile, 1 − depth at the rim).
    const auto paintPart = [&](const std::function<void(cv::Mat&)>& shape, double radius, double depth) {
        cv::Mat part(size, size, CV_8U, cv::Scalar(0)), inside;
        shape(part);
        cv::distanceTransform(part, inside, cv::DIST_L2, 5);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                if (!part.at<std::uint8_t>(y, x))
                    continue;
                const double t = std::min(inside.at<float>(y, x) / radius, 1.0);
                const cv::Vec3f lit = skin * float(1 - depth + depth * std::sqrt(t * (2 - t)));
                hand.rgb.at<cv::Vec3b>(y, x) = cv::Vec3b(lit);
            }
    };
    const auto stroke = [&](std::vector<cv::Point2d> points, double radius) {
        paintPart([&](cv::Mat& part) {
            for (std::size_t i = 0; i + 1 < points.size(); ++i)
                cv::line(part, points[i], points[i + 1], 255, int(2 * radius));
            for (const auto& p : points)
                cv::circle(part, p, int(radius), 255, -1);
        }, radius, 0.45);
    };
    const double unit = 0.7 * size;
    stroke({at(0.5, 0.82), at(0.5, 1.3)}, 0.1 * unit); // forearm
    paintPart([&](cv::Mat& part) {
        std::vector<cv::Point> palm;
        for (const auto& [x, y] : {std::pair{0.36, 0.48}, std::pair{0.64, 0.48}, std::pair{0.66, 0.62},
                                  std::pair{0.6, 0.8}, std::pair{0.4, 0.8}, std::pair{0.33, 0.65}})
            palm.push_back(at(x, y));
        cv::fillConvexPoly(part, palm, 255);
    }, 0.1 * unit, 0.27);
    // Index to little finger, fanned 0.2 radians apart; a pointing hand
    // keeps only its index finger out and the others curled to stubs.
    const double base[] = {0.39, 0.47, 0.55, 0.625}, length[] = {0.27, 0.3, 0.28, 0.22};
    for (int i = 0; i < 4; ++i) {
        const double turn = (i - 1.5) * 0.2, reach = pointing && i > 0 ? 0.07 : length[i];
        const cv::Point2d tip = at(base[i] + std::sin(turn) * reach, 0.5 - std::cos(turn) * reach);
        stroke({at(base[i], 0.5), tip}, 0.04 * unit * (i == 3 ? 0.85 : 1));
        hand.tips[std::size_t(i + 1)] = tip;
    }
    hand.tips[0] = at(0.24, 0.52);
    stroke({at(0.4, 0.74), at(0.3, 0.63), hand.tips[0]}, 0.044 * unit); // thumb
    cv::GaussianBlur(hand.rgb, hand.rgb, cv::Size(0, 0), 1.0);
    return hand;
}

PixelBuffer bufferOf(const cv::Mat& rgb)
{
    auto p = PixelBuffer::allocate(rgb.cols, rgb.rows, PixelFormat::rgba8);
    cv::cvtColor(rgb, cv::Mat(rgb.rows, rgb.cols, CV_8UC4, p.data(0), std::size_t(p.stride(0))), cv::COLOR_RGB2RGBA);
    return p;
}

// The tips of a set of joints, in the order of DrawnHand::tips.
std::array<Point, 5> tipsOf(const Fingertip::Joints& j)
{
    return {j.thumbTip, j.indexTip, j.middleTip, j.ringTip, j.littleTip};
}

} // namespace

TEST(Fingertip, FindsADrawnHandAndPlacesItsFingertips)
{
    if (!VisionModels::available(VisionModel::palms) || !VisionModels::available(VisionModel::handLandmarks))
        GTEST_SKIP() << "the hand models are not installed (scripts/setup installs them)";
    const DrawnHand upright = shadedHand(384, false);
    struct Case {
        const char* what;
        double turn;      // radians, clockwise on the screen, about the hand's square's centre
        cv::Size picture; // the hand's square (384) is scaled to `side` and placed at `corner`
        double side;
        cv::Point corner;
    };
    const Case cases[] = {
        {"upright", 0, {384, 384}, 384, {0, 0}},
        {"turned right", 0.5, {384, 384}, 384, {0, 0}},
        {"turned left", -0.8, {384, 384}, 384, {0, 0}},
        {"small, in a wide picture", 0, {640, 360}, 300, {320, 30}},
    };
    for (const Case& c : cases) {
        // The square turned, scaled and placed; the drawn tips moved with it.
        cv::Matx23d place = cv::getRotationMatrix2D({192, 192}, -c.turn * 180 / M_PI, c.side / 384);
        place(0, 2) += c.corner.x + c.side / 2 - 192;
        place(1, 2) += c.corner.y + c.side / 2 - 192;
        cv::Mat picture;
        cv::warpAffine(upright.rgb, picture, place, c.picture, cv::INTER_AREA, cv::BORDER_CONSTANT,
                       cv::Scalar(70, 90, 110));
        const auto joints = Fingertip::detectJoints(asImage(bufferOf(picture)));
        ASSERT_EQ(joints.size(), 1u) << c.what;
        const auto found = tipsOf(joints[0]);
        const double tolerance = 0.04 * c.side;
        for (std::size_t i = 0; i < 5; ++i) {
            const cv::Point2d drawn = place * cv::Vec3d(upright.tips[i].x, upright.tips[i].y, 1);
            // The joints come in the picture's own coordinates, y up.
            EXPECT_NEAR(found[i].x, drawn.x, tolerance) << c.what << ", tip " << i;
            EXPECT_NEAR(found[i].y, c.picture.height - drawn.y, tolerance) << c.what << ", tip " << i;
        }
        // The wrist lies beyond the knuckles, away from the fingertips.
        const Point w = joints[0].wrist, k = joints[0].indexKnuckle, t = joints[0].indexTip;
        EXPECT_GT(std::hypot(w.x - t.x, w.y - t.y), std::hypot(k.x - t.x, k.y - t.y) + 0.1 * c.side) << c.what;
    }
}

TEST(Fingertip, TellsAPointingHandFromAnOpenOneAndFindsTwoHands)
{
    if (!VisionModels::available(VisionModel::palms) || !VisionModels::available(VisionModel::handLandmarks))
        GTEST_SKIP() << "the hand models are not installed (scripts/setup installs them)";
    const auto finder = Fingertip::standard();
    for (const bool pointing : {false, true}) {
        const DrawnHand drawn = shadedHand(384, pointing);
        const auto hands = finder->scanHands(asImage(bufferOf(drawn.rgb)));
        ASSERT_EQ(hands.size(), 1u) << pointing;
        EXPECT_EQ(hands[0].pointing, pointing);
        // In fractions of the picture, y up.
        EXPECT_NEAR(hands[0].tip.x, drawn.tips[1].x / 384, 0.04) << pointing;
        EXPECT_NEAR(hands[0].tip.y, 1 - drawn.tips[1].y / 384, 0.04) << pointing;
        EXPECT_LT(hands[0].palm.y, hands[0].knuckle.y) << "the palm lies below the knuckles";
        EXPECT_GT(hands[0].reach, 0.1);
        EXPECT_LT(hands[0].reach, 0.5);
    }

    // A right hand on the left and a left one (mirrored) on the right.
    const DrawnHand drawn = shadedHand(300, false);
    cv::Mat two(360, 720, CV_8UC3, cv::Scalar(70, 90, 110)), mirrored;
    cv::flip(drawn.rgb, mirrored, 1);
    drawn.rgb.copyTo(two(cv::Rect(20, 30, 300, 300)));
    mirrored.copyTo(two(cv::Rect(400, 30, 300, 300)));
    auto hands = finder->scanHands(asImage(bufferOf(two)));
    ASSERT_EQ(hands.size(), 2u);
    std::sort(hands.begin(), hands.end(), [](const auto& a, const auto& b) { return a.tip.x < b.tip.x; });
    EXPECT_NEAR(hands[0].tip.x, (20 + drawn.tips[1].x) / 720, 0.03);
    EXPECT_NEAR(hands[1].tip.x, (400 + 300 - drawn.tips[1].x) / 720, 0.03);
    for (const auto& hand : hands)
        EXPECT_NEAR(hand.tip.y, 1 - (30 + drawn.tips[1].y) / 360, 0.04);
}

TEST(PersonMask, CoversAWholeStandingPersonFarAway)
{
    if (!VisionModels::available(VisionModel::personSegmentation))
        GTEST_SKIP() << "the segmentation model is not installed (scripts/setup installs it)";
    // The standing figure, 0.6 of the height of a wide picture, right of
    // the middle: 640 × 360, the figure's box x 0.55…0.8 (of the width).
    const auto drawn = paint(640, 360, [](double x, double y) {
        const double fx = 0.5 + (x - 0.675) * (640.0 / 360) / 0.6 * 0.75, fy = 0.5 + (y - 0.55) / 0.6;
        return fx < 0 || fx > 1 || fy < 0 || fy > 1 ? Colour{205, 215, 225} : standing(fx, fy);
    });
    const auto mask = PersonMask::standard()->subjectMask(asImage(drawn));
    ASSERT_TRUE(mask.has_value());
    const auto torso = [](double x, double y) {
        const double fx = 0.5 + (x - 0.675) * (640.0 / 360) / 0.6 * 0.75, fy = 0.5 + (y - 0.55) / 0.6;
        return std::abs(fx - 0.5) < 0.05 && fy > 0.28 && fy < 0.48;
    };
    const double inside = meanWhere(*mask, torso);
    const double far = meanWhere(*mask, [](double x, double) { return x < 0.4; });
    EXPECT_GT(inside, 0.5);
    EXPECT_LT(far, 0.05);
}

TEST(PersonMask, ThreadsAskingAtOnceGetTheSameMasks)
{
    if (!VisionModels::available(VisionModel::personSegmentation))
        GTEST_SKIP() << "the segmentation model is not installed (scripts/setup installs it)";
    const auto detector = PersonMask::standard();
    const image::Image picture = asImage(paint(240, 240, person));
    const auto bytesOf = [](const std::optional<PixelBuffer>& mask) {
        std::vector<std::uint8_t> bytes;
        if (mask)
            for (int y = 0; y < mask->height(); ++y)
                bytes.insert(bytes.end(), mask->row(0, y), mask->row(0, y) + mask->width());
        return bytes;
    };
    const auto alone = bytesOf(detector->subjectMask(picture));
    ASSERT_FALSE(alone.empty());
    std::vector<std::vector<std::uint8_t>> found(12);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 3; ++i)
                found[std::size_t(3 * t + i)] = bytesOf(detector->subjectMask(picture));
        });
    for (auto& thread : threads)
        thread.join();
    for (const auto& mask : found)
        EXPECT_EQ(mask, alone);
}

} // namespace modelDetectorTests

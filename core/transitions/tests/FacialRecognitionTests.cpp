// The facial recognition: its clock texts, cut box, glow and cold grade; the
// outgoing shot untouched before the scan; the cold grade and the display's
// box locked on a scripted face, its marks appearing in turn; the search
// strip on the side away from the face; the match resting in the slot, then
// zooming until the incoming shot fills the frame.

#include "core/transitions/scripted/FaceRecognitionKit.h"
#include "core/transitions/scripted/FaceRecognitionTransition.h"
#include "core/transitions/tests/ScriptedTestSupport.h"

#include "platform/image/KernelCheck.h"
#include "platform/image/filters/FilterFormulas.h"

#include <cmath>
#include <string>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::facialRecognitionTests {
namespace {

using namespace testing;
using image::Image;
using Face = FaceFinder::Face;
namespace formulas = image::formulas;

// A dark outgoing shot and a pale incoming one: the cold grade washes hues
// out, so the two are told apart by their brightness.
const RGBA A{0.35f, 0.08f, 0.04f, 1};
const RGBA B{0.75f, 0.8f, 0.95f, 1};

// The display's line colour, sRGB (0.85, 0.95, 1.0), in working values.
const RGBA line{float(formulas::srgbToLinear(0.85)), float(formulas::srgbToLinear(0.95)), 1, 1};

// The grade's chain of filters, each by its own formula.
RGBA cold(RGBA c, double a)
{
    formulas::Rgba x{c[0], c[1], c[2], c[3]};
    x = formulas::gammaAdjust(x, 1 + 0.25 * a);
    x = formulas::colorControls(x, 1 - 0.85 * a, -0.02 * a, 1 + 0.12 * a);
    x = formulas::colorMatrix(x, {1 - 0.16 * a, 0, 0, 0}, {0, 1 - 0.03 * a, 0, 0}, {0, 0, 1 + 0.08 * a, 0},
                              {0, 0, 0, 1}, {0, 0.01 * a, 0.03 * a, 0});
    return {float(x[0]), float(x[1]), float(x[2]), float(x[3])};
}

// The detector's answer for every picture: the face, with its eyes, nose and
// mouth only when they are asked for.
TransitionRenderer::FaceSearch scripted(std::optional<Face> face)
{
    return [face](const Image&, bool landmarks) -> std::vector<Face> {
        if (!face)
            return {};
        Face f = *face;
        if (!landmarks)
            f.leftEye = f.rightEye = f.nose = f.mouth = std::nullopt;
        return {f};
    };
}

// Each test uses a length of its own, so that the faces it steadies are its own.
Frame drawAt(double p, int frames, const TransitionRenderer::FaceSearch& search, Rect extent = smallFrame)
{
    const auto n = std::int64_t(std::round(p * (frames + 1))) - 1;
    const int w = int(extent.width), h = int(extent.height);
    return render(TransitionRenderer::renderFacialRecognition(solid(A, w, h), solid(B, w, h), n, frames, p, extent,
                                                              search),
                  extent);
}

float luma(RGBA c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; }
// The outgoing shot graded (about 0.06 bright) or the incoming one (about 0.7).
bool outgoing(RGBA c) { return luma(c) < 0.2f; }
bool incoming(RGBA c) { return luma(c) > 0.4f; }

// Its box: 12.5 wide, so that at a lock-on margin of 0.18 the display box's
// edges run through pixel centres, 6.5 … 23.5 both ways.
const Face leftFace{{8.75, 8.75, 12.5, 12.5}, Point{12.5, 17.5}, Point{17.5, 17.5}, Point{15, 14.5}, Point{15, 11.5}};

TEST(FacialRecognitionKit, clockTextsCutBoxesGlowAndColdGrade)
{
    struct Clock {
        bool withFrames;
        std::int64_t frames;
        double seconds;
        const char* text;
    };
    for (const Clock& c : {Clock{true, 0, 290782.8, "80:46:22 24"}, Clock{true, -1, 290782.8, "80:46:22 23"},
                           Clock{true, 30, 766.0, "00:12:47 00"}, Clock{true, 0, 766.0, "00:12:46 00"},
                           Clock{false, 0, 6.0, "00:00:06"}, Clock{false, -1, 6.0, "00:00:05"},
                           Clock{false, 3600 * 30 + 45, 6.0, "01:00:07"}})
        EXPECT_EQ(timecodeText(c.withFrames, c.frames, c.seconds), c.text) << c.frames << " " << c.seconds;

    // The top-left and bottom-right corners are cut; with no cut it is the rectangle.
    const auto corners = [](const draw::Path& path) {
        std::vector<Point> points;
        for (const auto& e : path.elements())
            if (e.verb != draw::Path::Verb::close) points.push_back(e.points[0]);
        return points;
    };
    EXPECT_EQ(corners(chamferedRectPath({10, 20, 40, 30}, 5)),
              (std::vector<Point>{{15, 50}, {50, 50}, {50, 25}, {45, 20}, {10, 20}, {10, 45}}));
    const auto plain = corners(chamferedRectPath({10, 20, 40, 30}, 0));
    for (Point p : plain) EXPECT_TRUE((p.x == 10 || p.x == 50) && (p.y == 20 || p.y == 50)) << p.x << ", " << p.y;

    // The grade leaves a picture alone at 0 and below; at 1 and at 0.5 it is
    // the chain of its filters.
    const Image shot = solid(A);
    EXPECT_EQ(coldGrade(shot, 0).node(), shot.node());
    EXPECT_EQ(coldGrade(shot, -2).node(), shot.node());
    expectPixel(render(coldGrade(shot, 1)), 10, 10, cold(A, 1), 2e-3f);
    expectPixel(render(coldGrade(solid(B), 0.5)), 10, 10, cold(B, 0.5), 2e-3f);

    // A one-pixel white line at x 32 glows: blurred by 1.5 (size 36) with its
    // alpha times 2.5. Two pixels out that is 2.5 × (Φ(2.5/1.5) − Φ(1/1.5)).
    const Image stroke = picture(64, 36, [](int x, int) { return x == 32 ? RGBA{1, 1, 1, 1} : RGBA{0, 0, 0, 0}; });
    const Frame glow = render(hudGlow(stroke, 2.5, 36));
    expectPixel(glow, 32, 18, {1, 1, 1, 1}, 1e-3f);
    const float twoOut = 2.5f * float(0.5 * (std::erfc(-2.5 / 1.5 / std::sqrt(2.0)) - std::erfc(-1.5 / 1.5 / std::sqrt(2.0))));
    expectPixel(glow, 34, 18, {twoOut, twoOut, twoOut, twoOut}, 0.02f);
    expectPixel(glow, 30, 18, {twoOut, twoOut, twoOut, twoOut}, 0.02f);
    EXPECT_LT(glow.at(39, 18)[3], 0.01f);
}

TEST(FacialRecognition, leavesTheOutgoingShotAloneBeforeTheScan)
{
    // Until progress 0.02 the scan has no strength: the outgoing shot itself.
    for (double p : {0.005, 0.015})
        EXPECT_EQ(largestDifference(drawAt(p, 40, scripted(leftFace)), render(solid(A))), 0.0f) << p;
}

TEST(FacialRecognition, gradesTheShotColdAndLocksTheBoxOnTheFace)
{
    // Progress 0.5: full scan strength, the box closed in to 0.18 of the
    // face (found without eyes, nose or mouth, so nothing is marked in it).
    const Face leftBox{leftFace.bounds, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    const Frame f = drawAt(0.5, 41, scripted(leftBox));
    for (int y : {12, 15, 19}) {
        expectPixel(f, 6, y, line, 0.03f);  // left edge at 6.5
        expectPixel(f, 23, y, line, 0.03f); // right edge at 23.5
    }
    // Inside the box and in the corners far from the display: the cold
    // grade, under no more than a faint glare.
    const RGBA graded = cold(A, 1);
    for (auto [x, y] : {std::pair{15, 16}, {62, 2}, {2, 2}})
        expectPixel(f, x, y, {graded[0] + 0.02f, graded[1] + 0.02f, graded[2] + 0.02f, 1}, 0.035f);
    // The same frame again is the same picture.
    EXPECT_EQ(largestDifference(f, drawAt(0.5, 41, scripted(leftBox))), 0.0f);

    // A face on the right: the box follows it, and the strip with the match
    // on its way comes in on the left, away from it.
    const Face rightFace{{44.75, 8.75, 12.5, 12.5}, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    const Frame moved = drawAt(0.5, 42, scripted(rightFace));
    expectPixel(moved, 42, 15, line, 0.03f);
    expectPixel(moved, 59, 15, line, 0.03f);
    EXPECT_TRUE(incoming(moved.at(3, 16)));
    EXPECT_TRUE(outgoing(moved.at(60, 30)));
    // With the face on the left the match is on its way in on the right.
    EXPECT_TRUE(incoming(f.at(56, 16)));
    EXPECT_TRUE(outgoing(f.at(3, 16)));
}

TEST(FacialRecognition, marksTheEyesInTurn)
{
    // The dots (radius 1) sit on the eyes: the left eye's after progress
    // 0.14, the right eye's after 0.19.
    const RGBA graded = cold(A, 1);
    const Frame before = drawAt(0.12, 43, scripted(leftFace));
    EXPECT_TRUE(outgoing(before.at(12, 17)));
    EXPECT_NEAR(before.at(12, 17)[0], graded[0], 0.05f);
    const Frame first = drawAt(0.165, 43, scripted(leftFace));
    expectPixel(first, 12, 17, line, 0.03f);
    EXPECT_TRUE(outgoing(first.at(17, 17)));
    const Frame both = drawAt(0.2, 43, scripted(leftFace));
    expectPixel(both, 12, 17, line, 0.03f);
    expectPixel(both, 17, 17, line, 0.03f);
    // Without a face the box closes on the middle and nothing is marked.
    const Frame none = drawAt(0.2, 44, scripted(std::nullopt));
    EXPECT_TRUE(outgoing(none.at(12, 17)));
    EXPECT_TRUE(outgoing(none.at(32, 18)));
}

TEST(FacialRecognition, theMatchRestsInTheSlotThenFillsTheFrame)
{
    // No face: the box is the middle square, so the slot is on the right:
    // 0.26 × 36 = 9.36 high, 16.64 wide, at (35.26, 12.17).
    const auto none = scripted(std::nullopt);
    // 0.65: the graded incoming shot at alpha 0.85 over the graded outgoing
    // one, probed 4.7 pixels inside the lit frame that closes round the slot.
    const Frame resting = drawAt(0.65, 45, none);
    expectPixel(resting, 46, 16, mix(cold(A, 1), cold(B, 1), 0.85f), 0.03f);
    EXPECT_TRUE(outgoing(resting.at(30, 14)));
    // 0.85: halfway zoomed, by (64 / 16.64)^0.5 = 1.961 about a centre
    // halfway to the frame's: the match covers x 21.5 … 54.1, y 8.2 … 26.6,
    // its glowing frame zoomed with it up to about x 12 on the left.
    const Frame zooming = drawAt(0.85, 45, none);
    EXPECT_TRUE(outgoing(zooming.at(8, 17)));
    EXPECT_TRUE(incoming(zooming.at(26, 17)));
    EXPECT_TRUE(incoming(zooming.at(38, 12)));
    // At the end the incoming shot fills the frame, its grade gone.
    const Frame end = drawAt(0.999, 45, none);
    for (auto [x, y] : {std::pair{0, 0}, {63, 35}, {32, 18}, {5, 30}, {60, 3}})
        expectPixel(end, x, y, B, 0.01f);
}

TEST(FacialRecognition, isFiniteRepeatableAndFitsAPortraitFrame)
{
    expectFiniteAndRepeatable(TransitionKind::facialRecognition);
    // Portrait, 36 × 64: sizes follow the width. The header's rule spans the
    // width near the top; the slot sits low, at (9.95, 7.2), 6.89 × 12.24,
    // and the match has come to rest in it.
    const Rect tall{0, 0, 36, 64};
    const Frame f = drawAt(0.62, 46, scripted(std::nullopt), tall);
    const RGBA rule = f.at(19, 62);
    EXPECT_GT(rule[0], 0.5f);
    EXPECT_GT(rule[2], 0.9f);
    expectPixel(f, 13, 13, mix(cold(A, 1), cold(B, 1), 0.85f), 0.04f);
    EXPECT_TRUE(outgoing(f.at(33, 40)));
}

class FacialRecognitionKernelCheck : public ::testing::TestWithParam<image::KernelCheckGroup> {};

TEST_P(FacialRecognitionKernelCheck, compilesAndRendersFiniteValues)
{
    for (const auto& problem : image::checkKernels({"recognitionColdGrade", "recognitionGlow", "recognitionLayers"}, GetParam()))
        ADD_FAILURE() << problem.name << ": " << problem.problem;
}

INSTANTIATE_TEST_SUITE_P(Groups, FacialRecognitionKernelCheck, ::testing::ValuesIn(image::kernelCheckGroups()),
                         [](const auto& info) { return std::string(image::kernelCheckGroupName(info.param)); });

} // namespace
} // namespace ravelmoss::facialRecognitionTests

// The duplicate-print look and the optical dissolve, probed at 64 × 36:
// the print's colour from the curve, saturation and warm cast; its sub-pixel
// enlargement, offset and splice jump, measured by undoing the colour pixel
// by pixel; its grain by frame; and which print of the dissolve jumps when.

#include "core/transitions/scripted/DupeLook.h"

#include "TransitionTestSupport.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/transitions/TransitionRenderer.h"
#include "platform/image/Kernel.h"
#include "platform/image/KernelCheck.h"
#include "platform/image/filters/Filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::dupeLookTests {
namespace {

using namespace testing;
using image::Image;

const Rect C{0, 0, 64, 36};

Image flat(RGBA c) { return picture(64, 36, [c](int, int) { return c; }); }

RGBA mean(const Frame& f)
{
    RGBA sum{0, 0, 0, 0};
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            for (int c = 0; c < 4; ++c) sum[std::size_t(c)] += f.at(x, y)[std::size_t(c)];
    for (float& v : sum) v /= float(f.width * f.height);
    return sum;
}

// The print's colour for a picture whose channels lie on the curve's points
// (square roots 0, 0.25, 0.5, 0.75, 1): the curve, then saturation 1.08
// about the luminance, then the warm cast.
RGBA printed(RGBA c)
{
    const std::map<float, float> curve{{0.0f, 0.0f}, {0.0625f, 0.0256f}, {0.25f, 0.25f}, {0.5625f, 0.6889f}, {1.0f, 1.0f}};
    RGBA t{curve.at(c[0]), curve.at(c[1]), curve.at(c[2]), 1};
    const float grey = 0.2125f * t[0] + 0.7154f * t[1] + 0.0721f * t[2];
    for (int i = 0; i < 3; ++i) t[std::size_t(i)] = grey + (t[std::size_t(i)] - grey) * 1.08f;
    return {1.02f * t[0] + 0.004f, 0.98f * t[1], t[2] + 0.006f, 1};
}

TEST(DupeLook, colourFollowsTheCurveTheSaturationAndTheWarmCast)
{
    // The grain averages out over the frame; what is left is the grade.
    for (const RGBA c : {RGBA{0.0625f, 0.0625f, 0.0625f, 1}, RGBA{0.25f, 0.25f, 0.25f, 1},
                         RGBA{0.5625f, 0.5625f, 0.5625f, 1}, RGBA{0.5625f, 0.0625f, 0.25f, 1}}) {
        const RGBA got = mean(render(dupeLook(flat(c), 12, false, C)));
        const RGBA want = printed(c);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(got[std::size_t(i)], want[std::size_t(i)], 3e-3f)
                << "picture (" << c[0] << ", " << c[1] << ", " << c[2] << ") channel " << i;
    }
}

// For every pixel, the grey a flat picture would need to come out of the
// look as that pixel does: the grade undone pixel by pixel (one frame's
// grain lies at the same place whatever the picture), so a ramp's printed
// value tells where in the picture the pixel was read from.
class Undo {
public:
    Undo(std::int64_t frame, bool jump)
    {
        for (int k = 0; k <= steps; ++k) {
            const float v = float(k) / steps;
            levels_.push_back(render(dupeLook(flat({v, v, v, 1}), frame, jump, C)));
        }
    }

    float grey(const Frame& out, int x, int y) const
    {
        const float g = out.at(x, y)[1];
        for (int k = 0; k < steps; ++k) {
            const float lo = levels_[std::size_t(k)].at(x, y)[1], hi = levels_[std::size_t(k + 1)].at(x, y)[1];
            if (g >= lo && g <= hi && hi > lo) return (float(k) + (g - lo) / (hi - lo)) / steps;
        }
        ADD_FAILURE() << "no grey gives " << g << " at (" << x << ", " << y << ")";
        return 0;
    }

private:
    static constexpr int steps = 20;
    std::vector<Frame> levels_;
};

TEST(DupeLook, thePrintIsEnlargedMovedAndDroppedOnASplice)
{
    // Vertical ramp: grey (Y - 15) / 6 between pixel centres 15.5 and 20.5.
    // Horizontal ramp: (X - 26) / 12 between 26.5 and 37.5. The print reads
    // the picture at P = (p - mid - offset) / 1.008 + mid, with the offset
    // (0.0015, -0.0025) × 36 plus a drop of 0.003 × 36 on a splice.
    const Image rising = picture(64, 36, [](int, int y) {
        const float v = std::clamp((float(y) + 0.5f - 15) / 6, 0.0f, 1.0f);
        return RGBA{v, v, v, 1};
    });
    const Image across = picture(64, 36, [](int x, int) {
        const float v = std::clamp((float(x) + 0.5f - 26) / 12, 0.0f, 1.0f);
        return RGBA{v, v, v, 1};
    });
    struct Case { const char* what; bool jump; bool vertical; double offset; };
    for (const Case c : {Case{"down", false, true, -0.0025 * 36}, Case{"down on a splice", true, true, -0.0055 * 36},
                         Case{"right", false, false, 0.0015 * 36}, Case{"right on a splice", true, false, 0.0015 * 36}}) {
        const Undo undo(7, c.jump);
        const Frame f = render(dupeLook(c.vertical ? rising : across, 7, c.jump, C));
        for (int p = c.vertical ? 16 : 28; p <= (c.vertical ? 19 : 35); ++p) {
            double sum = 0;
            int n = 0;
            for (int q = 4; q < (c.vertical ? 60 : 32); ++q, ++n)
                sum += c.vertical ? undo.grey(f, q, p) : undo.grey(f, p, q);
            const double read = c.vertical ? 15 + 6 * sum / n : 26 + 12 * sum / n;
            const double mid = c.vertical ? 18 : 32;
            const double want = (p + 0.5 - mid - c.offset) / 1.008 + mid;
            EXPECT_NEAR(read, want, 0.012) << c.what << ", pixel " << p;
        }
    }
}

TEST(DupeLook, theEdgesRepeatSoThePrintCoversTheFrame)
{
    // A picture with a red rim: the enlarged, dropped print is opaque right
    // to the corners, where the rim repeats.
    const Image rimmed = picture(64, 36, [](int x, int y) {
        return x == 0 || y == 0 || x == 63 || y == 35 ? RGBA{1, 0, 0, 1} : RGBA{0.25f, 0.25f, 0.25f, 1};
    });
    const Image print = dupeLook(rimmed, 3, true, C);
    EXPECT_EQ(print.extent().rect(), C);
    const Frame f = render(print);
    for (const auto& [x, y] : {std::pair{0, 0}, {63, 0}, {0, 35}, {63, 35}, {32, 0}, {0, 18}}) {
        EXPECT_NEAR(f.at(x, y)[3], 1.0f, 1e-3f) << "alpha at " << x << ", " << y;
        EXPECT_GT(f.at(x, y)[0], 0.8f) << "the rim at " << x << ", " << y;
    }
}

TEST(DupeLook, grainChangesEveryFrameAndRepeatsAfter997)
{
    const Image grey = flat({0.25f, 0.25f, 0.25f, 1});
    const Frame a = render(dupeLook(grey, 3, false, C));
    EXPECT_LT(largestDifference(a, render(dupeLook(grey, 1000, false, C))), 1e-4f);
    EXPECT_GT(largestDifference(a, render(dupeLook(grey, 4, false, C))), 0.01f);
    EXPECT_GT(largestDifference(a, render(dupeLook(grey, -1, false, C))), 0.01f);
    // Grainy: the flat picture comes out speckled.
    double spread = 0;
    const RGBA m = mean(a);
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x) spread += std::pow(a.at(x, y)[1] - m[1], 2);
    EXPECT_GT(std::sqrt(spread / (64 * 36)), 0.004);
}

// The grade is drawn in one pass; a colourful picture graded pixel by pixel
// must come out as the documented steps make it, one filter after another:
// the curve, saturation 1.08, the warm cast, then the frame's grain.
TEST(DupeLook, theOnePassGradeIsTheStepsOneAfterAnother)
{
    const Image colourful = picture(64, 36, [](int x, int y) {
        return RGBA{float(x) / 63, float(y) / 35, float((x * 3 + y * 5) % 17) / 16, 1};
    });
    for (const auto& [frame, jump] : {std::pair{std::int64_t{5}, false}, {std::int64_t{-1}, true}}) {
        // The same geometry and softening as the look's first steps.
        const double drop = jump ? 0.003 * 36 : 0;
        const AffineTransform gate = AffineTransform::translation(-32, -18)
                                         .then(AffineTransform::scale(1.008, 1.008))
                                         .then(AffineTransform::translation(32 + 0.0015 * 36, 18 - 0.0025 * 36 - drop));
        Image steps = image::gaussianBlur(colourful.clampedToExtent().transformed(gate), 0.0007 * 36).cropped(C);
        steps = image::toneCurve(steps, {{{0, 0, 0, 0}, {0.25, 0.16, 0, 0}, {0.5, 0.5, 0, 0}, {0.75, 0.83, 0, 0},
                                          {1, 1, 0, 0}}});
        steps = image::colorControls(steps, 1.08);
        image::ColorMatrixVectors warm;
        warm.r = {1.02, 0, 0, 0};
        warm.g = {0, 0.98, 0, 0};
        warm.bias = {0.004, 0, 0.006, 0};
        steps = image::colorMatrix(steps, warm).cropped(C);
        const float seed = float(std::fmod(double(frame) + 0.5, 997.0) * 37.1);
        steps = *filmGrainKernel.apply(steps.extent(), {steps, image::Vec4{seed, 1, 0.11f, 0}});
        const Frame want = render(steps), got = render(dupeLook(colourful, frame, jump, C));
        EXPECT_LT(largestDifference(got, want), 3e-3f) << "frame " << frame;
    }
}

TEST(DupeLook, anEmptyOrEndlessRectangleLeavesThePictureCutToIt)
{
    const Image grey = flat({0.25f, 0.25f, 0.25f, 1});
    EXPECT_TRUE(dupeLook(grey, 0, true, Rect{0, 0, 0, 36}).isEmpty());
    EXPECT_TRUE(dupeLook(Image(), 0, true, C).isEmpty());
}

Image dissolve(const Image& from, const Image& to, double progress, int frames)
{
    return TransitionRenderer::render(from, to, TransitionKind::opticalDissolve, progress, C, frames, 1, 0);
}

TEST(OpticalDissolve, blendsTwoPrintsAtTheProgress)
{
    const RGBA dark{0.0625f, 0.0625f, 0.0625f, 1}, light{0.5625f, 0.5625f, 0.5625f, 1};
    for (const double p : {0.2, 0.5, 0.8}) {
        const RGBA got = mean(render(dissolve(flat(dark), flat(light), p, 9)));
        const RGBA a = printed(dark), b = printed(light);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(got[std::size_t(i)], a[std::size_t(i)] * (1 - p) + b[std::size_t(i)] * p, 3e-3f)
                << "progress " << p << " channel " << i;
    }
    expectPixel(render(dissolve(flat(dark), flat(light), 0, 9)), 10, 10, dark, 1e-3f);
    expectPixel(render(dissolve(flat(dark), flat(light), 1, 9)), 10, 10, light, 1e-3f);
}

TEST(OpticalDissolve, theOutgoingPrintJumpsFirstAndTheIncomingOneLast)
{
    // Steep ramps at different heights, so that each print's jump shows in
    // rows of its own, even where its weight is only a tenth.
    auto rampAt = [](int y0) {
        return picture(64, 36, [y0](int, int y) {
            const float v = std::clamp((float(y) + 0.5f - float(y0)) / 2, 0.0f, 1.0f);
            return RGBA{v, v, v, 1};
        });
    };
    const Image up = rampAt(22), down = rampAt(10);
    struct Case { int frames; int index; bool fromJumps, toJumps; };
    for (const Case c : {Case{9, 0, true, false}, Case{9, 4, false, false}, Case{9, 8, false, true},
                         Case{1, 0, true, true}}) {
        const double p = double(c.index + 1) / (c.frames + 1);
        const Frame got = render(dissolve(up, down, p, c.frames));
        for (const bool fromJumps : {false, true})
            for (const bool toJumps : {false, true}) {
                const Image made =
                    withAlpha(dupeLook(down, c.index, toJumps, C), p).compositedOver(dupeLook(up, c.index, fromJumps, C));
                const float d = largestDifference(got, render(made));
                if (fromJumps == c.fromJumps && toJumps == c.toJumps)
                    EXPECT_LT(d, 2e-3f) << c.frames << " frames, index " << c.index;
                else
                    EXPECT_GT(d, 4e-3f) << c.frames << " frames, index " << c.index << ": from " << fromJumps
                                        << ", to " << toJumps << " looks the same";
            }
    }
}

class DupeLookKernels : public ::testing::TestWithParam<image::KernelCheckGroup> {};

TEST_P(DupeLookKernels, compileAndRenderFiniteValues)
{
    for (const auto& problem : image::checkKernels({"dupeGrade"}, GetParam()))
        ADD_FAILURE() << problem.name << ": " << problem.problem;
}

INSTANTIATE_TEST_SUITE_P(Groups, DupeLookKernels, ::testing::ValuesIn(image::kernelCheckGroups()),
                         [](const auto& info) { return std::string(image::kernelCheckGroupName(info.param)); });

} // namespace
} // namespace ravelmoss::dupeLookTests

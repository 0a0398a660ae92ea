#include "core/transitions/TransitionRenderer.h"
#include "core/transitions/internal/TransitionBodies.h"
#include "core/transitions/tests/TransitionTestSupport.h"

#include "platform/image/RenderHeadroom.h"

#include <cmath>
#include <limits>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::transitionDispatchTests {
namespace {

using namespace testing;
using image::Image;
using image::OutputColorSpace;

const Rect frame{0, 0, 64, 36};
const RGBA A{0.8f, 0.2f, 0.1f, 1};
const RGBA B{0.1f, 0.3f, 0.9f, 1};

Image render(TransitionKind kind, double p, std::optional<double> softness = std::nullopt)
{
    return TransitionRenderer::render(solid(A), solid(B), kind, p, frame, 30, softness);
}

// Every kind this renderer draws itself shows the outgoing picture at
// progress 0 and the incoming one at 1, in standard and high dynamic range.
// Each kind is its own test so that they run side by side.
const TransitionKind builtKinds[] = {
    TransitionKind::crossDissolve, TransitionKind::fadeThroughBlack, TransitionKind::fadeThroughWhite,
    TransitionKind::blurDissolve,  TransitionKind::zoomBlur,        TransitionKind::mosaic,
    TransitionKind::zoomIn,        TransitionKind::zoomOut,         TransitionKind::wipeLeft,
    TransitionKind::wipeRight,     TransitionKind::wipeUp,          TransitionKind::wipeDown,
    TransitionKind::wipeBottomLeft, TransitionKind::wipeBottomRight, TransitionKind::circleOpen,
    TransitionKind::circleClose,   TransitionKind::slideLeft,       TransitionKind::slideRight,
    TransitionKind::slideUp,       TransitionKind::slideDown,       TransitionKind::cube,
    TransitionKind::flip,          TransitionKind::doorway,         TransitionKind::copyMachine,
    TransitionKind::barsSwipe,     TransitionKind::pageCurl,        TransitionKind::pageCurlRight,
    TransitionKind::ripple,        TransitionKind::swipe,           TransitionKind::dreamSequence,
    TransitionKind::pencilSketch,  TransitionKind::enhance,         TransitionKind::spinningHeadline,
    TransitionKind::flood,         TransitionKind::digitized,       TransitionKind::dominoes,
    TransitionKind::jigsaw,        TransitionKind::rearProjection, TransitionKind::facialRecognition,
    TransitionKind::stickerPeel,   TransitionKind::sitcomCredits,
};

struct Range {
    const char* name;
    double headroom;
    float brightness; // how far the test pictures reach
    OutputColorSpace space;
};

class EveryBuiltKind : public ::testing::TestWithParam<TransitionKind> {};

TEST_P(EveryBuiltKind, showsTheOutgoingPictureAtZeroAndTheIncomingAtOne)
{
    const TransitionKind kind = GetParam();
    for (const Range& range : {Range{"SDR", 1.0, 1.0f, OutputColorSpace::sRGB},
                               Range{"HLG", 2.0, 2.5f, OutputColorSpace::hlg}}) {
        SCOPED_TRACE(range.name);
        image::RenderHeadroomScope headroom(range.headroom);
        const float k = range.brightness;
        const Image from = picture(64, 36, [k](int x, int y) {
            return RGBA{k * float(x) / 63, k * float(y) / 35, 0.3f * k, 1};
        });
        const Image to = picture(64, 36, [k](int x, int y) {
            return RGBA{0.9f * k, 0.5f * k * float(63 - x) / 63, 0.8f * k * float(y) / 35, 1};
        });
        const Frame outgoing = testing::render(from, frame, range.space);
        const Frame incoming = testing::render(to, frame, range.space);
        EXPECT_LT(largestDifference(testing::render(TransitionRenderer::render(from, to, kind, 0, frame, 30), frame,
                                                    range.space),
                                    outgoing),
                  4e-3f);
        EXPECT_LT(largestDifference(testing::render(TransitionRenderer::render(from, to, kind, 1, frame, 30), frame,
                                                    range.space),
                                    incoming),
                  4e-3f);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryBuiltKind, ::testing::ValuesIn(builtKinds),
                         [](const auto& info) { return std::string(info.param.rawValue()); });

TEST(Dispatch, theDissolveMixesByProgressAndKeepsDrawingPastTheEnd)
{
    expectPixel(testing::render(render(TransitionKind::crossDissolve, 0.25)), 10, 10, mix(A, B, 0.25f));
    expectPixel(testing::render(render(TransitionKind::crossDissolve, 0.5)), 40, 30, mix(A, B, 0.5f));
    // No bounds test: at 1.2 the incoming picture weighs 1.2 over the outgoing one.
    expectPixel(testing::render(render(TransitionKind::crossDissolve, 1.2)), 5, 5,
                {1.2f * B[0] - 0.2f * A[0], 1.2f * B[1] - 0.2f * A[1], 1.2f * B[2] - 0.2f * A[2], 1});
}

TEST(Dispatch, fadesPassThroughTheirColourAtTheMidpoint)
{
    const Frame white = testing::render(render(TransitionKind::fadeThroughWhite, 0.5));
    for (auto [x, y] : {std::pair{0, 0}, {63, 35}, {32, 18}})
        expectPixel(white, x, y, {1, 1, 1, 1});
    // A quarter in: the outgoing picture at half weight over black.
    expectPixel(testing::render(render(TransitionKind::fadeThroughBlack, 0.25)), 20, 20, scaled(A, 0.5f));
    expectPixel(testing::render(render(TransitionKind::fadeThroughBlack, 0.75)), 20, 20, scaled(B, 0.5f));
}

TEST(Dispatch, wipesMoveASoftEdgeAsWideAsTheSoftness)
{
    // wipeRight with a 1-pixel edge at 0.5 on a 64-wide frame: the edge's
    // white end lies at x = 0.5 · 65 - 1 = 31.5, its black end at 32.5.
    for (double softness : {1.0, 0.0, -5.0}) {
        const Frame f = testing::render(render(TransitionKind::wipeRight, 0.5, softness));
        expectPixel(f, 30, 18, B);
        expectPixel(f, 31, 18, B); // centre 31.5: the white end
        expectPixel(f, 32, 18, A); // centre 32.5: the black end
        expectPixel(f, 40, 18, A);
    }
    // The default edge is 50 pixels: a = 0.5 · 114 = 57, white at 7, black
    // at 57; the centre 31.5 lies 24.5/50 along it.
    const Frame soft = testing::render(render(TransitionKind::wipeRight, 0.5));
    expectPixel(soft, 31, 18, mix(B, A, 0.49f));
    expectPixel(soft, 6, 18, B);
    expectPixel(soft, 57, 18, A);
    // wipeUp: from the bottom; wipeLeft: from the right edge.
    const Frame up = testing::render(render(TransitionKind::wipeUp, 0.5, 1));
    expectPixel(up, 10, 16, B); // y centre 16.5 < 0.5 · 37 - 1 = 17.5
    expectPixel(up, 10, 19, A);
    const Frame left = testing::render(render(TransitionKind::wipeLeft, 0.5, 1));
    expectPixel(left, 40, 5, B);
    expectPixel(left, 20, 5, A);
}

TEST(Dispatch, theDiagonalWipePassesTheFarCornersAtTheMidpoint)
{
    // wipeBottomRight, softness 1, progress 0.5: the edge runs through the
    // bottom-left and top-right corners; the incoming picture is above it.
    const Frame f = testing::render(render(TransitionKind::wipeBottomRight, 0.5, 1));
    expectPixel(f, 4, 30, B);  // top-left, above the diagonal
    expectPixel(f, 60, 4, A);  // bottom-right, below it
    expectPixel(f, 20, 18, B); // just above the line y = 36 x / 64 near its middle (y 11.25)
    expectPixel(f, 44, 18, A); // below it (the line is at y 24.75)
}

TEST(Dispatch, slidesMoveBothPicturesByWholeFrameSizes)
{
    const Frame left = testing::render(render(TransitionKind::slideLeft, 0.5));
    expectPixel(left, 10, 10, A);
    expectPixel(left, 50, 10, B);
    const Frame down = testing::render(render(TransitionKind::slideDown, 0.25));
    expectPixel(down, 10, 5, A);   // outgoing moved down by 9
    expectPixel(down, 10, 30, B);  // incoming from above, its bottom at 27
    expectPixel(down, 10, 26, A);
}

TEST(Dispatch, slidesLeaveNoSeamAtFractionalOffsets)
{
    // Half way across 33 pixels both pictures move by 16.5: pixel 16 is half
    // the outgoing picture's last column and half the incoming one's first.
    // It must be their even mix, opaque, not a half-covered gap; across
    // the slides up and down the same holds for row 8.
    const Rect odd{0, 0, 33, 17};
    for (TransitionKind kind : {TransitionKind::slideLeft, TransitionKind::slideRight, TransitionKind::slideUp,
                                TransitionKind::slideDown}) {
        SCOPED_TRACE(std::string(kind.rawValue()));
        const Frame f = testing::render(
            TransitionRenderer::render(solid(A, 33, 17), solid(B, 33, 17), kind, 0.5, odd, 30), odd);
        expectPixel(f, 16, 8, mix(A, B, 0.5f), 0.02f);
        for (int x = 0; x < 33; ++x)
            for (int y = 0; y < 17; ++y)
                ASSERT_GT(f.at(x, y)[3], 0.999f) << x << ", " << y;
    }
}

TEST(Dispatch, aProgressThatIsNotANumberStandsAtTheStart)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (TransitionKind kind : builtKinds) {
        SCOPED_TRACE(std::string(kind.rawValue()));
        expectPixel(testing::render(render(kind, nan)), 20, 20, A);
        expectPixel(testing::render(render(kind, inf)), 20, 20, B);
        expectPixel(testing::render(render(kind, -inf)), 20, 20, A);
    }
}

TEST(Dispatch, framesWithoutAreaOrLengthDrawWithoutFailing)
{
    const std::optional<std::vector<std::string>> noScript;
    for (TransitionKind kind : TransitionKind::allCases()) {
        SCOPED_TRACE(std::string(kind.rawValue()));
        for (Rect extent : {Rect{0, 0, 0, 0}, Rect{0, 0, 64, 0}, Rect{0, 0, std::numeric_limits<double>::infinity(), 36}}) {
            const Image out = TransitionRenderer::render(solid(A), solid(B), kind, 0.3, extent, 30);
            expectPixel(testing::render(out), 5, 5, A);
        }
        // A transition far longer than either clip, and one of no frames.
        for (int frames : {0, std::numeric_limits<int>::max(), -7}) {
            const Image out = TransitionRenderer::render(solid(A), solid(B), kind, 0.97, frame, frames);
            EXPECT_EQ(testing::render(out).width, 64);
        }
    }
}

TEST(Dispatch, theLitEntryPointIsPlainInStandardRange)
{
    const Image plain = render(TransitionKind::crossDissolve, 0.4);
    const Image lit = TransitionRenderer::renderLit(solid(A), solid(B), TransitionKind::crossDissolve, 0.4, frame);
    EXPECT_LT(largestDifference(testing::render(plain), testing::render(lit)), 1e-6f);
}

TEST(Dispatch, thePersonMatteCoversThePictureEvenWithNobodyInIt)
{
    const Image matte = TransitionRenderer::personMatte(solid(A));
    EXPECT_EQ(matte.extent().rect(), frame);
    expectPixel(testing::render(matte), 30, 30, {0, 0, 0, 1});
}

} // namespace
} // namespace ravelmoss::transitionDispatchTests

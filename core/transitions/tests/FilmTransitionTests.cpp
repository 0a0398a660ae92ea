// The film transitions: the burn's hole and lamp, the cue dot's frames and
// the new reel's slipped first frame, the reel run-out's leader, tail and
// empty gate, the lost loop's roll through a frame line, the tape splice's
// steps and the silent film's iris and card.

#include "core/transitions/TransitionRenderer.h"
#include "core/transitions/scripted/FilmTransitions.h"
#include "core/transitions/tests/TvFilmLensTestSupport.h"

#include "platform/image/KernelCheck.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {
namespace {

using namespace testing;
using image::Image;

const Rect frame{0, 0, 64, 36};
const Rect wide{0, 0, 320, 180};
const RGBA A{0.8f, 0.2f, 0.1f, 1};
const RGBA B{0.1f, 0.3f, 0.9f, 1};
const RGBA black{0, 0, 0, 1};

Frame draw(TransitionKind kind, double p, Rect bounds = frame, RGBA from = A, RGBA to = B)
{
    return drawBetweenColours(kind, p, bounds, from, to);
}

TEST(FilmBurn, burnsAHoleToTheLampThenTheGlareFadesOffTheNextShot)
{
    // Early on the film only jumps in the gate; far from the burn it is
    // the picture.
    expectPixel(draw(TransitionKind::filmBurn, 0.05), 0, 35, A, 0.01f);
    // At 0.3 a hole has opened about (0.6 W, 0.42 H): lamp light there,
    // the picture still in the far corner.
    const Frame burning = draw(TransitionKind::filmBurn, 0.3);
    int lamp = 0;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x)
            lamp += luminance(burning.at(x, y)) > 0.8f;
    EXPECT_GT(lamp, 20);
    EXPECT_LT(lamp, 64 * 36 / 2);
    expectPixel(burning, 0, 35, A, 0.02f);
    // At 0.72 the lamp covers the incoming picture; by the end it is gone.
    expectPixel(draw(TransitionKind::filmBurn, 0.72), 32, 18, {1, linear(0.96f), linear(0.88f), 1}, 3e-3f);
    expectPixel(draw(TransitionKind::filmBurn, 0.99), 32, 18, B, 3e-3f);
}

TEST(CueMarks, flashesTheDotOnItsFramesAndSlipsTheNewReelIn)
{
    // 30 frames: the dot on frames 4 to 6 and 15 to 17, about (0.87, 0.87)
    // of the short side from the top right; the cut at frame 18.
    const RGBA cream{linear(0.97f), linear(0.96f), linear(0.92f), 1};
    expectPixel(draw(TransitionKind::cueMarks, atFrame(5), wide), 296, 156, cream, 0.01f);
    expectPixel(draw(TransitionKind::cueMarks, atFrame(16), wide), 296, 156, cream, 0.01f);
    EXPECT_LT(draw(TransitionKind::cueMarks, atFrame(8), wide).at(296, 156)[2], 0.4f);
    // Frame 18 slips down, leaving black at the top, and flashes bright.
    const Frame slipped = draw(TransitionKind::cueMarks, atFrame(18), wide);
    EXPECT_LT(luminance(slipped.at(160, 178)), 0.02f);
    EXPECT_GT(median(slipped, 100, 60, 1), 2 * B[1]);
    // Later the new reel runs on, still a touch warm and dark.
    const Frame later = draw(TransitionKind::cueMarks, atFrame(26), wide);
    EXPECT_NEAR(median(later, 100, 60, 2), B[2], 0.12f);
    EXPECT_LT(median(later, 100, 60, 0), 0.3f);
}

TEST(ReelRunOut, runsThroughLeaderAndTheEmptyGateToTheNextReel)
{
    // 30 frames: the picture to frame 3, leader 4 to 8, the tail on 9, the
    // lit gate 10 to 17, the slipped flash on 18.
    EXPECT_NEAR(median(draw(TransitionKind::reelRunOut, atFrame(2)), 20, 10, 0), A[0], 0.05f);
    const Frame leader = draw(TransitionKind::reelRunOut, atFrame(6));
    EXPECT_LT(median(leader, 20, 10, 1), 0.05f);
    const Frame tail = draw(TransitionKind::reelRunOut, atFrame(9));
    EXPECT_LT(median(tail, 20, 28, 1), 0.1f);
    EXPECT_GT(median(tail, 20, 1, 1), 0.5f);
    const Frame gate = draw(TransitionKind::reelRunOut, atFrame(12));
    EXPECT_GT(median(gate, 28, 14, 1), 0.7f);
    const Frame flash = draw(TransitionKind::reelRunOut, atFrame(18));
    EXPECT_LT(luminance(flash.at(32, 35)), 0.05f);
    EXPECT_GT(median(flash, 28, 10, 2), 1.5f * B[2]);
    EXPECT_NEAR(median(draw(TransitionKind::reelRunOut, 0.995), 20, 10, 2), B[2], 0.02f);
}

TEST(LostLoop, rollsTheFrameLineThroughAndLandsOnTheNextPicture)
{
    EXPECT_NEAR(median(draw(TransitionKind::lostLoop, 0.05), 20, 10, 0), A[0], 0.05f);
    EXPECT_NEAR(median(draw(TransitionKind::lostLoop, 0.97), 20, 10, 2), B[2], 0.05f);
    // Mid-roll some rows lie in the dark frame line.
    const Frame rolling = draw(TransitionKind::lostLoop, 0.5);
    float darkest = 10, brightest = 0;
    for (int y = 0; y < 36; ++y) {
        float sum = 0;
        for (int x = 0; x < 64; ++x)
            sum += luminance(rolling.at(x, y));
        darkest = std::min(darkest, sum / 64);
        brightest = std::max(brightest, sum / 64);
    }
    EXPECT_LT(darkest, 0.6f * brightest);
}

TEST(TapeSplice, yellowsTheStepsAroundTheSpliceAndShowsTheFrameLine)
{
    // 30 frames: 18 steps, the splice at step 9. Steps 0 to 6 and 12 on
    // are the plain pictures.
    expectPixel(draw(TransitionKind::tapeSplice, 0.2), 32, 18, A, 1e-4f);
    expectPixel(draw(TransitionKind::tapeSplice, 0.75), 32, 18, B, 1e-4f);
    // Step 7: the lower 58 % yellowed and softened, the rest as it was.
    const Frame band = draw(TransitionKind::tapeSplice, 0.42, wide, B, A);
    EXPECT_NEAR(median(band, 150, 20, 2), 0.78f * B[2] + 0.035f, 0.03f);
    EXPECT_NEAR(median(band, 150, 150, 2), B[2], 0.03f);
    // The splice step: the outgoing picture below the frame line at
    // 0.275 to 0.33 of the height, the incoming one above, both yellowed.
    const Frame splice = draw(TransitionKind::tapeSplice, 0.52, wide);
    EXPECT_LT(median(splice, 150, 51, 0, 5), 0.12f);
    EXPECT_GT(median(splice, 150, 120, 2), median(splice, 150, 120, 0));
    EXPECT_GT(median(splice, 150, 10, 0), median(splice, 150, 10, 2));
}

TEST(SilentFilm, irisesToAnIntertitleAndOpensOnTheNextShot)
{
    // Fading in, the old film darkens toward the corners, and the
    // transition's own vignette (0.76 deep at 0.15, reaching the corners
    // at 0.65 of its depth) darkens them further, to about half of what
    // the old film alone leaves there.
    const Frame worn = draw(TransitionKind::silentFilm, 0.15, wide);
    EXPECT_LT(median(worn, 0, 0, 1), 0.22f * median(worn, 156, 86, 1));
    // Closing: at 0.28 the iris is half the half-diagonal; the corners are
    // black, the middle is the picture.
    const Frame closing = draw(TransitionKind::silentFilm, 0.28);
    expectPixel(closing, 0, 0, black, 0.01f);
    EXPECT_GT(closing.at(32, 18)[0], 0.2f);
    // The card: mostly near black, with cream lettering and borders.
    const Frame card = draw(TransitionKind::silentFilm, 0.5, wide);
    int cream = 0, dark = 0;
    for (int y = 0; y < 180; y += 2)
        for (int x = 0; x < 320; x += 2) {
            const float l = luminance(card.at(x, y));
            cream += l > 0.3f;
            dark += l < 0.05f;
        }
    EXPECT_GT(cream, 50);
    EXPECT_GT(dark, 320 * 180 / 4 / 2);
    // Frames 14 and 15 share one step of the film: the same picture.
    EXPECT_EQ(largestDifference(draw(TransitionKind::silentFilm, atFrame(14)),
                                draw(TransitionKind::silentFilm, atFrame(15))),
              0.0f);
    EXPECT_GT(largestDifference(draw(TransitionKind::silentFilm, atFrame(15)),
                                draw(TransitionKind::silentFilm, atFrame(16))),
              0.0f);
    // Opening from a closed iris, and at the end the plain incoming shot.
    expectPixel(draw(TransitionKind::silentFilm, 0.64), 10, 10, black, 0.01f);
    expectPixel(draw(TransitionKind::silentFilm, 0.999), 32, 18, B, 0.03f);
}

TEST(FilmTransitions, onePixelFramesStayFiniteAndFramesRepeat)
{
    for (TransitionKind kind : {TransitionKind::filmBurn, TransitionKind::cueMarks, TransitionKind::reelRunOut,
                                TransitionKind::lostLoop, TransitionKind::tapeSplice, TransitionKind::silentFilm}) {
        SCOPED_TRACE(std::string(kind.rawValue()));
        for (double p : {0.1, 0.5, 0.9}) {
            const Frame f = testing::render(
                TransitionRenderer::render(solid(A, 1, 1), solid(B, 1, 1), kind, p, {0, 0, 1, 1}), {0, 0, 1, 1});
            for (float v : f.rgba)
                EXPECT_TRUE(std::isfinite(v));
        }
        EXPECT_EQ(largestDifference(draw(kind, 0.37), draw(kind, 0.37)), 0.0f);
    }
}

class FilmKernels : public ::testing::TestWithParam<image::KernelCheckGroup> {};

TEST_P(FilmKernels, compileAndRenderFiniteValues)
{
    for (const auto& problem : image::checkKernels({"filmBurn", "filmStrip"}, GetParam()))
        ADD_FAILURE() << problem.name << ": " << problem.problem;
}

INSTANTIATE_TEST_SUITE_P(Groups, FilmKernels, ::testing::ValuesIn(image::kernelCheckGroups()),
                         [](const auto& info) { return std::string(image::kernelCheckGroupName(info.param)); });

} // namespace
} // namespace ravelmoss

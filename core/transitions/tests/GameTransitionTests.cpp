// The retro game and home-computer transitions, probed at 64 × 36 where
// their schedules and geometry put things.

#include "core/transitions/TransitionRenderer.h"
#include "core/transitions/scripted/GameTransitions.h"
#include "core/transitions/tests/ScriptedTestSupport.h"

#include "platform/image/RenderHeadroom.h"

#include <cmath>
#include <numbers>

namespace ravelmoss {
namespace {

using namespace testing;
using image::Image;

const Rect frame{0, 0, 64, 36};
const RGBA red{1, 0, 0, 1};
const RGBA green{0, 1, 0, 1};
const RGBA blue{0, 0, 1, 1};

double progressOf(int i, int n) { return double(i + 1) / double(n + 1); }

Frame draw(TransitionKind kind, const Image& from, const Image& to, double p, int frames = 30)
{
    return testing::render(TransitionRenderer::render(from, to, kind, p, frame, frames));
}

float share(const Frame& f, RGBA want, float tolerance)
{
    int near = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const RGBA got = f.at(x, y);
            bool ok = true;
            for (int c = 0; c < 3; ++c) ok = ok && std::abs(got[c] - want[c]) <= tolerance;
            near += ok;
        }
    return float(near) / float(f.width * f.height);
}

// The value of each pixel is its row over 35: a picture whose shifts show.
Image rows() { return picture(64, 36, [](int, int y) { return RGBA{float(y) / 35, float(y) / 35, 0.2f, 1}; }); }

const TransitionKind gameKinds[] = {TransitionKind::screenMelt, TransitionKind::battleSwirl,
                                    TransitionKind::mode7Floor, TransitionKind::tapeLoading,
                                    TransitionKind::dotMatrixPrint};

TEST(GameTransitions, everyKindIsFiniteDeterministicAndStartsAndEndsOnThePictures)
{
    for (TransitionKind kind : gameKinds) {
        SCOPED_TRACE(std::string(kind.rawValue()));
        expectFiniteAndRepeatable(kind);
        // High-dynamic-range light survives where the incoming picture shows.
        image::RenderHeadroomScope headroom(2.0);
        const Frame end = draw(kind, solid(red), solid({2.5f, 2.5f, 2.5f, 1}), 0.995);
        EXPECT_GT(end.at(32, 18)[1], 2.0f);
    }
}

TEST(GameTransitions, theScreenMeltsInColumnsOnTheirOwnDelays)
{
    const auto& delays = TransitionRenderer::meltDelays();
    const double first[] = {4, 4, 3, 3, 2, 2, 3, 2, 1, 0};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(delays[std::size_t(i)], first[i]) << i;
    for (std::size_t i = 0; i < delays.size(); ++i) {
        EXPECT_GE(delays[i], 0);
        EXPECT_LE(delays[i], 15);
        if (i > 0) {
            EXPECT_LE(std::abs(delays[i] - delays[i - 1]), 1);
        }
    }
    // Every column is down by the whole height at the end.
    for (float drop : TransitionRenderer::meltDrops(1, 36)) EXPECT_FLOAT_EQ(drop, 36);
    // Nine ticks in (p = 9/42), the first columns (delay 4) have fallen
    // 2^5 − 1 = 31 of 200 steps, 36 × 31/200 = 5.58 pixels. Pixel column 0
    // holds columns 0 to 2; its centre lies in column 1.
    const double p = 9.0 / 42;
    EXPECT_NEAR(TransitionRenderer::meltDrops(p, 36)[1], 5.58, 1e-4);
    const Frame melting = draw(TransitionKind::screenMelt, rows(), solid(blue), p);
    // Below the drop the column shows the picture read 5.58 higher: row 10
    // shows the value at y = 10.5 + 5.58, (16.08 − 0.5)/35.
    EXPECT_NEAR(melting.at(0, 10)[0], (16.08f - 0.5f) / 35, 3e-3f);
    // Within 5.58 of the top, the incoming picture.
    expectPixel(melting, 0, 32, blue);
    // Before any column moves, the outgoing picture.
    EXPECT_LT(largestDifference(draw(TransitionKind::screenMelt, rows(), solid(blue), 1e-3), testing::render(rows())),
              2e-3f);
}

TEST(GameTransitions, theFloorTipsBackTurnsAndTipsUpOnTheNextPicture)
{
    const auto camera = TransitionRenderer::mode7Camera(0.5, {0, 0, 1920, 1080});
    EXPECT_NEAR(camera.tilt, 1.43, 1e-12);
    EXPECT_NEAR(camera.lift, 1.2 * 1080, 1e-9);
    EXPECT_NEAR(camera.turn, std::numbers::pi, 1e-12);
    EXPECT_NEAR(camera.travel, 2 * 1080, 1e-9);
    EXPECT_NEAR(camera.mix, 0.5, 1e-12);
    EXPECT_NEAR(camera.block, 1080.0 / 224, 1e-12);
    // A frame 336 pixels high or less never goes blocky.
    EXPECT_LE(TransitionRenderer::mode7Camera(0.5, {0, 0, 600, 336}).block, 1.5);
    // At the ends the plane faces the camera: the plain pictures.
    EXPECT_LT(largestDifference(draw(TransitionKind::mode7Floor, rows(), solid(blue), 1e-3), testing::render(rows())),
              3e-3f);
    // Halfway: sky above the horizon (blue over red), the floor below,
    // half the outgoing red and half the incoming green.
    const Frame middle = draw(TransitionKind::mode7Floor, solid(red), solid(green), 0.5);
    const RGBA sky = middle.at(32, 35), floor = middle.at(32, 0);
    EXPECT_GT(sky[2], sky[0] + 0.2f);
    EXPECT_NEAR(floor[0], floor[1], 0.05f);
    EXPECT_GT(floor[0], floor[2] + 0.2f);
}

TEST(GameTransitions, theBattleBlinksSwirlsToBlackAndRevealsInBlocks)
{
    // 30 frames: the blinks are frames 0 and 2, white at 0.85 over the picture.
    const RGBA blink{0.85f + 0.15f * 0.2f, 0.85f + 0.15f * 0.2f, 0.85f + 0.15f * 0.2f, 1};
    const Image grey = solid({0.2f, 0.2f, 0.2f, 1});
    for (int i : {0, 2}) expectPixel(draw(TransitionKind::battleSwirl, grey, solid(blue), progressOf(i, 30)), 9, 9, blink);
    for (int i : {1, 3})
        expectPixel(draw(TransitionKind::battleSwirl, grey, solid(blue), progressOf(i, 30)), 9, 9, {0.2f, 0.2f, 0.2f, 1});
    // With 100 frames each blink lasts 5: frames 2–6 and 8–12.
    for (int i : {2, 6, 8, 12})
        expectPixel(draw(TransitionKind::battleSwirl, grey, solid(blue), progressOf(i, 100), 100), 9, 9, blink);
    for (int i : {1, 7, 13})
        expectPixel(draw(TransitionKind::battleSwirl, grey, solid(blue), progressOf(i, 100), 100), 9, 9,
                    {0.2f, 0.2f, 0.2f, 1});
    // The spiral has nearly closed by 0.5, and from 0.52 to 0.6 all is black.
    EXPECT_GT(share(draw(TransitionKind::battleSwirl, grey, solid(blue), 0.5), {0, 0, 0, 1}, 1e-3f), 0.85f);
    EXPECT_GT(share(draw(TransitionKind::battleSwirl, grey, solid(blue), 0.55), {0, 0, 0, 1}, 1e-4f), 0.999f);
    // At 0.6 the incoming picture comes back in blocks 0.09 × 36 = 3.24 wide:
    // a block holds one colour; at 0.92 it is the clean picture.
    const Image stripes = picture(64, 36, [](int x, int) { return x % 2 ? red : blue; });
    const Frame blocky = draw(TransitionKind::battleSwirl, grey, stripes, 0.6);
    EXPECT_LT(largestDifference(blocky, draw(TransitionKind::battleSwirl, grey, stripes, 0.6)), 1e-6f);
    int changes = 0;
    for (int x = 1; x < 64; ++x) changes += std::abs(blocky.at(x, 18)[0] - blocky.at(x - 1, 18)[0]) > 0.1f;
    EXPECT_LT(changes, 24);
    EXPECT_LT(largestDifference(draw(TransitionKind::battleSwirl, grey, stripes, 0.93), testing::render(stripes)),
              2e-3f);
}

TEST(GameTransitions, aHomeComputerLoadsThePictureLineByLineInsideAStripedBorder)
{
    // At 0.05 no stripes yet: a plain grey border (0.84 in sRGB) round the
    // shrinking outgoing picture.
    // The border is drawn in sRGB; the computer's own paper is made with
    // the kernels' gamma of 2.2.
    const float paper = float(std::pow((0.84 + 0.055) / 1.055, 2.4));
    const float screenPaper = float(std::pow(0.84, 2.2));
    const Frame early = draw(TransitionKind::tapeLoading, solid(blue), solid(red), 0.05);
    expectPixel(early, 0, 0, {paper, paper, paper, 1}, 0.01f);
    expectPixel(early, 32, 18, blue);
    // The pilot tone's stripes are red and cyan.
    const RGBA pilot = draw(TransitionKind::tapeLoading, solid(blue), solid(red), 0.15).at(1, 18);
    EXPECT_GT(std::max(pilot[0], pilot[1]), 0.5f);
    EXPECT_LT(pilot[0] * pilot[1], 0.01f) << "neither red nor cyan";
    // At 0.3, floor(L) = 4 lines are in: the first line of each of the first
    // four block rows, interleaved; the lines between still show the
    // outgoing picture. The screen's top edge is at 32.04, one dot a pixel.
    const Frame loading = draw(TransitionKind::tapeLoading, solid(blue), solid(red), 0.3);
    expectPixel(loading, 32, 31, {screenPaper, screenPaper, screenPaper, 1}, 0.01f);
    expectPixel(loading, 32, 29, blue);
    // At 0.72 the first block row has its colour, the rest is black ink on paper.
    const Frame colouring = draw(TransitionKind::tapeLoading, solid(blue), solid(red), 0.72);
    EXPECT_GT(colouring.at(32, 30)[0], 0.5f);
    EXPECT_LT(colouring.at(32, 30)[1], 0.05f);
    expectPixel(colouring, 32, 10, {screenPaper, screenPaper, screenPaper, 1}, 0.01f);
    // The same frame always has the same stripes; the next frame others.
    const Frame a = draw(TransitionKind::tapeLoading, solid(blue), solid(red), progressOf(12, 30));
    const Frame b = draw(TransitionKind::tapeLoading, solid(blue), solid(red), progressOf(13, 30));
    EXPECT_GT(largestDifference(a, b), 0.1f);
}

TEST(GameTransitions, aDotMatrixPrinterPrintsTheNextPictureOnTheFollowingSheet)
{
    const Image white = solid({1, 1, 1, 1}), black = solid({0, 0, 0, 1});
    // At the very start the view is the old sheet with the outgoing picture
    // over it; at the very end the incoming picture.
    // (The sheet's edges fall between pixels, so the outermost ring of
    // pixels blends with the paper.)
    auto inside = [](const Frame& a, const Frame& b) {
        float most = 0;
        for (int y = 1; y < 35; ++y)
            for (int x = 1; x < 63; ++x)
                for (std::size_t c = 0; c < 3; ++c) most = std::max(most, std::abs(a.at(x, y)[c] - b.at(x, y)[c]));
        return most;
    };
    EXPECT_LT(inside(draw(TransitionKind::dotMatrixPrint, rows(), black, 1e-4), testing::render(rows())), 5e-3f);
    EXPECT_LT(inside(draw(TransitionKind::dotMatrixPrint, black, rows(), 1 - 1e-4), testing::render(rows())), 1e-2f);
    // Halfway six of the twelve passes are printed and the paper has fed up
    // by six bands of 0.66 × 36 / 12 = 1.98: the new sheet's printed part
    // lies between y = 9.36 and 21.24, the old sheet above it.
    const Frame inked = draw(TransitionKind::dotMatrixPrint, white, black, 0.5);
    const Frame blank = draw(TransitionKind::dotMatrixPrint, white, white, 0.5);
    EXPECT_LT(inked.at(32, 17)[1], 0.6f * blank.at(32, 17)[1]);
    // The old sheet printed from a white picture is bare paper.
    const RGBA paper = inked.at(32, 34);
    EXPECT_GT(paper[0], 0.75f);
    EXPECT_GE(paper[0], paper[2]);
    // The printer's beige front panel fills the bottom (0 to y = 4.14).
    const RGBA panel = inked.at(32, 1);
    EXPECT_GT(panel[0], 0.4f);
    EXPECT_GT(panel[0], panel[2] + 0.05f);
}

} // namespace
} // namespace ravelmoss

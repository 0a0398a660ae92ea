// The dot-matrix printout, probed where its timeline says what a viewer sees.

#include "core/transitions/scripted/game/DotMatrixPrint.h"
#include "core/transitions/tests/GameTestSupport.h"

#include <cmath>
#include <numbers>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::dotMatrixPrintTests {
namespace {

using namespace testing;
using gametesting::draw; // not the drawing namespace
using gametesting::rows;
using image::Image;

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
} // namespace ravelmoss::dotMatrixPrintTests

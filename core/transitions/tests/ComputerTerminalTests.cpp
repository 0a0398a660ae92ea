// The computer terminal, probed where its timeline says what a viewer sees.

#include "core/transitions/scripted/movie/ComputerTerminal.h"
#include "core/transitions/tests/MovieTestSupport.h"

#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::computerTerminalTests {
namespace {

using namespace testing;
using movietesting::blue;
using movietesting::grey;
using movietesting::draw; // not the drawing namespace
using movietesting::count;
using image::Image;

TEST(MovieTransitions, aGreenTerminalTypesItsLinesAndBlanksBeforeTheNextShot)
{
    struct Case {
        const char* line;
        std::size_t columns;
        std::vector<std::string> want;
    } cases[] = {
        {"HELLO WORLD", 40, {"HELLO WORLD"}},
        {"   ", 40, {}},
        {"AB CD EF", 5, {"AB CD", "EF"}},
        {"ABCDEFGHIJ KL", 4, {"ABCD", "KL"}},
        {"  TWO   SPACES ", 40, {"TWO SPACES"}},
    };
    for (const Case& c : cases) EXPECT_EQ(TransitionRenderer::wrapTerminalLine(c.line, c.columns), c.want) << c.line;

    // 320 × 180: one-pixel dots, the first line's top at y = 157, the text
    // 40 pixels in from the left. At 0.5 four lines stand in the upper left.
    const Rect screen{0, 0, 320, 180};
    const Image from = solid(grey, 320, 180), to = solid(blue, 320, 180);
    auto text = [](RGBA c) { return c[1] > 0.5f && c[1] > 2 * c[0]; };
    const Frame typing = draw(TransitionKind::computerTerminal, from, to, 0.5, screen);
    EXPECT_GT(count(typing, 30, 120, 160, 165, text), 20);
    EXPECT_EQ(count(typing, 0, 10, 320, 80, text), 0);
    // Blank between 0.86 and 0.9: nearly black, no text.
    EXPECT_EQ(count(draw(TransitionKind::computerTerminal, from, to, 0.87, screen), 0, 0, 320, 180,
                    [](RGBA c) { return c[1] > 0.05f; }),
              0);
    EXPECT_LT(largestDifference(draw(TransitionKind::computerTerminal, from, to, 0.975, screen),
                                testing::render(to, screen)),
              1e-6f);
}

} // namespace
} // namespace ravelmoss::computerTerminalTests

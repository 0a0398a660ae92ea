// The movie and television transitions, probed where their timelines and
// geometry say what a viewer sees.

#include "core/transitions/TransitionRenderer.h"
#include "core/transitions/scripted/MovieTransitions.h"
#include "core/transitions/tests/ScriptedTestSupport.h"

#include "platform/image/RenderHeadroom.h"

#include <cmath>

namespace ravelmoss {
namespace {

using namespace testing;
using image::Image;

const Rect frame{0, 0, 64, 36};
const RGBA red{1, 0, 0, 1};
const RGBA blue{0, 0, 1, 1};
const RGBA grey{0.5f, 0.5f, 0.5f, 1};

using Script = std::optional<std::vector<std::string>>;

Frame draw(TransitionKind kind, const Image& from, const Image& to, double p, Rect extent = frame,
           const Script& script = std::nullopt)
{
    return testing::render(
        TransitionRenderer::render(from, to, kind, p, extent, 30, std::nullopt, std::nullopt, script), extent);
}

// How many pixels of a region pass a test.
int count(const Frame& f, int x0, int y0, int x1, int y1, const std::function<bool(RGBA)>& test)
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += test(f.at(x, y));
    return n;
}

const TransitionKind movieKinds[] = {TransitionKind::hyperspace, TransitionKind::timeJump, TransitionKind::digitalRain,
                                     TransitionKind::mapRoute, TransitionKind::trailerCard,
                                     TransitionKind::computerTerminal};

TEST(MovieTransitions, everyKindIsFiniteDeterministicAndEndsOnTheIncomingPicture)
{
    for (TransitionKind kind : movieKinds) {
        SCOPED_TRACE(std::string(kind.rawValue()));
        expectFiniteAndRepeatable(kind);
        image::RenderHeadroomScope headroom(2.0);
        const Frame end = draw(kind, solid(red), solid({2.5f, 2.5f, 2.5f, 1}), 0.999);
        EXPECT_GT(end.at(32, 18)[1], 2.0f);
    }
}

TEST(MovieTransitions, hyperspaceDarkensIntoATunnelAndAWhiteFlash)
{
    // Inside the tunnel (u = 0.9 of the first half) the frame is blue cloud:
    // nothing of the red outgoing picture.
    const Frame tunnel = draw(TransitionKind::hyperspace, solid(red), solid(grey), 0.45);
    for (auto [x, y] : {std::pair{2, 2}, std::pair{60, 30}}) EXPECT_GT(tunnel.at(x, y)[2], tunnel.at(x, y)[0] + 0.1f);
    // At 0.718 (u = 0.436 of the second half) the veil is wholly opaque.
    const Frame veil = draw(TransitionKind::hyperspace, solid(red), solid(grey), 0.718);
    expectPixel(veil, 5, 5, {0.92f, 0.96f, 1.0f, 1}, 0.01f);
    expectPixel(veil, 50, 30, {0.92f, 0.96f, 1.0f, 1}, 0.01f);
}

TEST(MovieTransitions, theTimeJumpStrikesArcsHidesTheCutInAFlashAndLeavesFireTracks)
{
    const Image dim = solid({0.2f, 0.2f, 0.2f, 1});
    // Arcs strike while the charge builds: white-hot bolt cores.
    const Frame arcs = draw(TransitionKind::timeJump, dim, solid(blue), 0.3);
    EXPECT_GE(count(arcs, 0, 0, 64, 36, [](RGBA c) { return c[0] > 0.6f && c[1] > 0.6f && c[2] > 0.6f; }), 3);
    // At 0.43 the flash is full over the jump point (32, 14.4).
    const RGBA flash = draw(TransitionKind::timeJump, dim, solid(blue), 0.43).at(32, 14);
    EXPECT_GT(std::min({flash[0], flash[1], flash[2]}), 0.8f);
    // Fire on the ground after the cut: orange below the horizon.
    const Frame fire = draw(TransitionKind::timeJump, dim, solid({0, 0, 0.2f, 1}), 0.8);
    EXPECT_GT(count(fire, 0, 0, 64, 14, [](RGBA c) { return c[0] > 0.3f && c[0] > c[2]; }), 3);
    // At the end, the incoming picture.
    EXPECT_LT(largestDifference(draw(TransitionKind::timeJump, dim, solid(blue), 0.999), testing::render(solid(blue))),
              3e-3f);
}

TEST(MovieTransitions, digitalRainTurnsTheShotGreenAndFormsTheNext)
{
    // Just before the cut the outgoing picture is fully tinted: green, no red.
    const Frame cut = draw(TransitionKind::digitalRain, solid(red), solid(blue), 0.49);
    int reddish = count(cut, 0, 0, 64, 36, [](RGBA c) { return c[0] > c[1] + 0.02f; });
    EXPECT_EQ(reddish, 0);
    EXPECT_GT(count(cut, 0, 0, 64, 36, [](RGBA c) { return c[1] > 0.05f; }), 5) << "no glyphs fall";
    // The katakana atlas holds 64 cells of 48 × 64 in 8 columns.
    const auto& atlas = TransitionRenderer::katakanaAtlas();
    EXPECT_EQ(atlas.picture.extent(), image::Extent(Rect{0, 0, 384, 512}));
}

TEST(MovieTransitions, aRedRouteCrossesTheSepiaMap)
{
    // At 0.5 the route has run r = 0.5675 of the way from (12.8, 10.8)
    // towards (51.2, 25.2); pixel (23, 14) lies on it.
    const Frame map = draw(TransitionKind::mapRoute, solid(grey), solid(grey), 0.5);
    const RGBA line = map.at(23, 14);
    EXPECT_GT(line[0], 2 * line[1]);
    // Elsewhere the picture is printed in sepia on the paper.
    const RGBA paper = map.at(56, 6);
    EXPECT_GT(paper[0], paper[1]);
    EXPECT_GT(paper[1], paper[2]);
    EXPECT_LT(paper[0], 2 * paper[1]);
    // Before the route starts and after the map lifts, the pictures.
    EXPECT_LT(largestDifference(draw(TransitionKind::mapRoute, solid(grey), solid(blue), 1e-3),
                                testing::render(solid(grey))),
              2e-3f);
}

TEST(MovieTransitions, trailerCardsShowTheLinesOnBlackThenCutToTheNextShot)
{
    const Rect wide{0, 0, 192, 108};
    const Image from = solid(grey, 192, 108), to = solid(blue, 192, 108);
    // Pushing in: half faded at 0.05 over the near-black card.
    expectPixel(draw(TransitionKind::trailerCard, from, to, 0.05, wide), 96, 54, {0.25f, 0.25f, 0.25f, 1}, 0.01f);
    // Black with grain between cards, the clean next shot from 0.92.
    EXPECT_EQ(count(draw(TransitionKind::trailerCard, from, to, 0.11, wide), 0, 0, 192, 108,
                    [](RGBA c) { return c[0] > 0.08f; }),
              0);
    EXPECT_LT(largestDifference(draw(TransitionKind::trailerCard, from, to, 0.93, wide), testing::render(to, wide)),
              1e-6f);
    // Mid-card, pale lettering across the middle, black above and below.
    const Frame card = draw(TransitionKind::trailerCard, from, to, 0.25, wide);
    EXPECT_GT(count(card, 20, 44, 172, 64, [](RGBA c) { return c[0] > 0.3f; }), 10);
    EXPECT_EQ(count(card, 0, 80, 192, 108, [](RGBA c) { return c[0] > 0.1f; }), 0);
    // Without a script, or with an empty one, the built-in lines.
    const Script builtIn = std::vector<std::string>{"IN A WORLD\u2026", "ONE STORY\u2026", "COMING SOON."};
    EXPECT_EQ(largestDifference(card, draw(TransitionKind::trailerCard, from, to, 0.25, wide, builtIn)), 0.0f);
    EXPECT_EQ(largestDifference(card, draw(TransitionKind::trailerCard, from, to, 0.25, wide,
                                           std::vector<std::string>{})),
              0.0f);
    // A script of its own writes other words.
    EXPECT_GT(largestDifference(card, draw(TransitionKind::trailerCard, from, to, 0.25, wide,
                                           std::vector<std::string>{"THE LAST SUMMER"})),
              0.1f);
}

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
} // namespace ravelmoss

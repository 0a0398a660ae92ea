// The jigsaw: its board, its interlocking cut and its timings, and what a
// viewer sees at 64 × 36 at either end and once the pieces have settled.

#include "core/transitions/TransitionRenderer.h"
#include "core/transitions/scripted/CubePuzzle.h"
#include "core/transitions/tests/ScriptedTestSupport.h"

#include "core/render/kit/SeededRandoms.h"
#include "platform/image/RenderHeadroom.h"

#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::cubePuzzleTests {
namespace {

using namespace testing;
using image::Image;
using Stage::Float2;
using Stage::Polygon;

const Rect frame{0, 0, 64, 36};

Frame draw(const Image& from, const Image& to, double p, Rect extent = frame)
{
    return testing::render(TransitionRenderer::render(from, to, TransitionKind::jigsaw, p, extent, 30), frame);
}

TEST(Jigsaw, theShorterSideOfTheBoardAlwaysHasSevenPieces)
{
    struct Case {
        float aspect;
        int columns, rows;
        float width, height;
    };
    for (Case c : {Case{16.0f / 9, 12, 7, 12.4444f, 7}, Case{4.0f / 3, 9, 7, 9.3333f, 7}, Case{1, 7, 7, 7, 7},
                   Case{9.0f / 16, 7, 12, 7, 12.4444f}}) {
        SCOPED_TRACE(c.aspect);
        const auto board = Puzzle::board(c.aspect);
        ASSERT_TRUE(board);
        EXPECT_EQ(board->columns, c.columns);
        EXPECT_EQ(board->rows, c.rows);
        EXPECT_NEAR(board->width, c.width, 1e-3f);
        EXPECT_NEAR(board->height, c.height, 1e-3f);
    }
    for (float bad : {0.0f, -1.0f, NAN, INFINITY, 1000.0f}) EXPECT_FALSE(Puzzle::board(bad)) << bad;
}

TEST(Jigsaw, tabsAreSeededDraws)
{
    for (std::uint64_t seed : {0ull, 1ull, 77ull, 0xFFFFFFFFFFFFFFFFull}) {
        const Puzzle::Tab tab = Puzzle::tabDraws(seed);
        EXPECT_EQ(tab.direction, seededRandoms(seed, 1) < 0.5 ? -1.0f : 1.0f);
        EXPECT_FLOAT_EQ(tab.offset, float((seededRandoms(seed, 2) - 0.5) * 0.1));
        EXPECT_FLOAT_EQ(tab.size, float(seededRandoms(seed, 3) * 0.2 + 0.9));
    }
}

// The outline of piece (r, c) on the board.
Polygon onBoard(const std::vector<Polygon>& outlines, int C, float w, float h, int r, int c)
{
    Polygon p = outlines[std::size_t(r * C + c)];
    for (Float2& q : p) q = {q.x + w * (float(c) + 0.5f), q.y + h * (float(r) + 0.5f)};
    return p;
}

bool holds(const Polygon& p, Float2 q)
{
    for (Float2 v : p)
        if (std::abs(v.x - q.x) < 1e-4f && std::abs(v.y - q.y) < 1e-4f) return true;
    return false;
}

TEST(Jigsaw, neighboursInterlockAndTheBorderIsStraight)
{
    const int C = 12, R = 7;
    const float W = 12.4444f, H = 7, w = W / C, h = H / R;
    const auto outlines = Puzzle::outlines(C, R, W, H);
    ASSERT_EQ(outlines.size(), std::size_t(C * R));
    // Across every inner edge what sticks out of one piece is exactly the
    // hole in the other: each point past the edge's line is a point of the
    // neighbour's outline, and only one of the two sticks out.
    auto across = [&](const Polygon& a, const Polygon& b, auto beyond) {
        int outA = 0, outB = 0;
        for (Float2 q : a)
            if (beyond(q, 1.0f)) {
                ++outA;
                EXPECT_TRUE(holds(b, q)) << q.x << "," << q.y;
            }
        for (Float2 q : b)
            if (beyond(q, -1.0f)) {
                ++outB;
                EXPECT_TRUE(holds(a, q)) << q.x << "," << q.y;
            }
        EXPECT_TRUE((outA > 20) != (outB > 20)) << outA << " " << outB;
    };
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c) {
            const Polygon here = onBoard(outlines, C, w, h, r, c);
            if (r + 1 < R) {
                const float line = h * float(r + 1);
                across(here, onBoard(outlines, C, w, h, r + 1, c),
                       [line](Float2 q, float side) { return side * (q.y - line) > 1e-4f; });
            }
            if (c + 1 < C) {
                const float line = w * float(c + 1);
                across(here, onBoard(outlines, C, w, h, r, c + 1),
                       [line](Float2 q, float side) { return side * (q.x - line) > 1e-4f; });
            }
            // Nothing crosses the board's border, and along it there is no
            // neck of a tab: only the corners lie on the border's lines.
            for (Float2 q : here) {
                EXPECT_GE(q.x, -1e-5f);
                EXPECT_LE(q.x, W + 1e-5f);
                EXPECT_GE(q.y, -1e-5f);
                EXPECT_LE(q.y, H + 1e-5f);
                const bool inside = q.x > w * c + 1e-4f && q.x < w * (c + 1) - 1e-4f;
                if (r == 0 && inside) {
                    EXPECT_GT(q.y, 0.05f * h);
                }
                if (r == R - 1 && inside) {
                    EXPECT_LT(q.y, H - 0.05f * h);
                }
            }
        }
    // A tabbed edge adds 57 points; a corner piece has two of them.
    EXPECT_EQ(outlines[0].size(), 1u + 57 + 57 + 1);
}

TEST(Jigsaw, drawnOutlinesLieInsideTheCutBy0_012)
{
    const auto outlines = Puzzle::outlines(7, 7, 7, 7);
    const Polygon cut = outlines[0];
    const Polygon drawn = Puzzle::shrunk(cut, 0.012f);
    ASSERT_EQ(drawn.size(), cut.size());
    // The lower-left corner moves in along its diagonal: 0.012 from both sides.
    EXPECT_NEAR(drawn[0].x, -0.5f + 0.012f, 1e-5f);
    EXPECT_NEAR(drawn[0].y, -0.5f + 0.012f, 1e-5f);
    // Every point moves by at least 0.012 and at most 0.012 ÷ 0.3, inwards.
    for (std::size_t i = 0; i < cut.size(); ++i) {
        const float moved = std::hypot(drawn[i].x - cut[i].x, drawn[i].y - cut[i].y);
        EXPECT_GE(moved, 0.012f - 1e-5f) << i;
        EXPECT_LE(moved, 0.04f + 1e-5f) << i;
    }
    // The corner piece's straight bottom and left edges move in with the rest.
    for (Float2 q : drawn) {
        EXPECT_GT(q.x, -0.5f);
        EXPECT_GT(q.y, -0.5f);
    }
}

TEST(Jigsaw, piecesDropFromTheTopLeftAndSettleIntoTheirSlots)
{
    const auto puzzle = Puzzle::init(12, 7, 12.4444f, 7);
    ASSERT_TRUE(puzzle);
    ASSERT_EQ(puzzle->cuts.size(), 84u);
    float first = 10, last = 0;
    for (const Puzzle::Cut& c : puzzle->cuts) {
        EXPECT_GE(c.drop, 0.8f);
        EXPECT_LE(c.drop, 1.75f);
        first = std::min(first, c.drop);
        last = std::max(last, c.drop);
    }
    // Top-left piece (row 6, column 0): 0.8 + 0.95 × 0.3 u(72, 40).
    EXPECT_FLOAT_EQ(puzzle->cuts[72].drop, float(0.8 + 0.95 * 0.3 * seededRandoms(72, 40)));
    EXPECT_NEAR(puzzle->cuts[72].rest.position.x, 12.4444f / 24, 1e-4f);
    EXPECT_NEAR(puzzle->cuts[72].rest.position.y, 6.5f, 1e-5f);
    EXPECT_FLOAT_EQ(puzzle->cuts[72].laid.position.z, 0.5f);

    const Puzzle::Cut cut = puzzle->cuts[40];
    const auto& laid = cut.laid.position;
    // Before its drop: nowhere. Halfway down its 0.16 fall: 3 units up, still
    // at its offset and tilted. From 0.34 after its drop: in its slot, flat.
    EXPECT_FALSE(Puzzle::laidPose(cut, cut.drop));
    const auto falling = Puzzle::laidPose(cut, cut.drop + 0.08);
    ASSERT_TRUE(falling);
    EXPECT_NEAR(falling->position.z, laid.z + 3, 1e-4f);
    EXPECT_NEAR(falling->position.x, laid.x + cut.offset.x, 1e-5f);
    EXPECT_NEAR(falling->position.y, laid.y + cut.offset.y, 1e-5f);
    // Tilt 0.15 after turn: the rotation's angle lies between the two's difference and sum.
    const float angle = 2 * std::acos(std::min(1.0f, std::abs(falling->orientation.w)));
    EXPECT_GE(angle, 0.15f - std::abs(cut.turn) - 1e-4f);
    EXPECT_LE(angle, 0.15f + std::abs(cut.turn) + 1e-4f);
    for (double after : {0.34, 0.5, 1.0}) {
        const auto settled = Puzzle::laidPose(cut, cut.drop + after);
        ASSERT_TRUE(settled);
        EXPECT_NEAR(settled->position.x, laid.x, 1e-6f);
        EXPECT_NEAR(settled->position.y, laid.y, 1e-6f);
        EXPECT_NEAR(settled->position.z, laid.z, 1e-3f);
        EXPECT_NEAR(settled->orientation.w, 1, 1e-6f);
    }
}

TEST(Jigsaw, theFlatPicturesCoverTheStartAndTheEnd)
{
    const Image from = solid({0.3f, 0.02f, 0.02f, 1}), to = solid({0.02f, 0.02f, 0.3f, 1});
    EXPECT_LT(largestDifference(draw(from, to, 0.001), testing::render(from)), 0.005f);
    EXPECT_LT(largestDifference(draw(from, to, 0.999), testing::render(to)), 0.005f);
}

TEST(Jigsaw, noIncomingPieceBeforeTheFirstDropAndEveryOneInPlaceAtTheEnd)
{
    const Image from = solid({0.3f, 0.02f, 0.02f, 1});
    // Incoming: blue above the middle, green below.
    const Image to = picture(64, 36, [](int, int y) {
        return y >= 18 ? RGBA{0.02f, 0.02f, 0.3f, 1} : RGBA{0.02f, 0.3f, 0.02f, 1};
    });
    // 0.3: τ = 0.75, before the first drop at 0.8. The table is brown, the
    // outgoing pieces red: nothing blue or green anywhere.
    const Frame early = draw(from, to, 0.3);
    EXPECT_EQ(countPixels(early, [](RGBA c) { return leadingChannel(c) == 1 || leadingChannel(c) == 2; }), 0);
    // The blast has bared the wooden table here and there: brown, its green
    // a fifth to two thirds of its red (the outgoing pieces' is a fifteenth).
    const int table = countPixels(early, [](RGBA c) { return c[1] > 0.2f * c[0] && c[1] < 0.7f * c[0] && c[2] < c[1]; });
    EXPECT_GT(table, 0.1 * 64 * 36);
    // 0.9: τ = 2.25, every piece has lain flat in its slot since τ = 2.09.
    // The board's height fills the picture (5.14 pixels a piece); each
    // piece shows its own part of the incoming picture.
    const Frame done = draw(from, to, 0.9);
    const float cell = 36.0f / 7;
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 12; ++c) {
            const int x = int((c + 0.5f) * cell), y = int((r + 0.5f) * cell);
            EXPECT_EQ(leadingChannel(done.at(x, y)), y >= 18 ? 2 : 1) << r << "," << c;
        }
    EXPECT_GT(countPixels(done, [](RGBA c) { return leadingChannel(c) == 1 || leadingChannel(c) == 2; }), 0.9 * 64 * 36);
}

TEST(Jigsaw, framesOfOneAspectRatioShareOnePuzzle)
{
    const Image from = solid({0.3f, 0.02f, 0.02f, 1}), to = solid({0.02f, 0.02f, 0.3f, 1});
    draw(from, to, 0.5, frame);
    draw(from, to, 0.5, {0, 0, 128, 72});
    const auto board = Puzzle::board(16.0f / 9);
    int entries = 0;
    for (const auto& [key, puzzle] : Puzzle::cache().entries()) {
        if (key[0] == 12 && key[1] == 7) {
            ++entries;
            EXPECT_EQ(key[2], board->width);
        }
    }
    EXPECT_EQ(entries, 1);
    // The cache keeps the last three boards.
    for (Rect extent : {Rect{0, 0, 40, 40}, Rect{0, 0, 40, 30}, Rect{0, 0, 30, 40}, Rect{0, 0, 36, 64}})
        draw(from, to, 0.5, extent);
    EXPECT_EQ(Puzzle::cache().entries().size(), 3u);
}

TEST(Jigsaw, isFiniteDeterministicAndKeepsHighDynamicRangeLight)
{
    expectFiniteAndRepeatable(TransitionKind::jigsaw);
    image::RenderHeadroomScope headroom(2.0);
    const Frame lit = draw(solid({2.5f, 2.0f, 1.5f, 1}), solid({0, 0, 1, 1}), 0.05);
    float most = 0;
    for (std::size_t i = 0; i < lit.rgba.size(); i += 4) most = std::max(most, lit.rgba[i]);
    EXPECT_GT(most, 1.5f);
}

TEST(Jigsaw, aStageThatCannotDrawCutsAtTheMiddle)
{
    // The stage draws nothing wider than 16384 pixels; a board far from
    // square is not cut at all. The pictures stand in.
    const Image from = solid({0.3f, 0.02f, 0.02f, 1}), to = solid({0.02f, 0.02f, 0.3f, 1});
    for (Rect extent : {Rect{0, 0, 20000, 11250}, Rect{0, 0, 64000, 36}}) {
        expectPixel(draw(from, to, 0.49, extent), 20, 20, {0.3f, 0.02f, 0.02f, 1});
        expectPixel(draw(from, to, 0.5, extent), 20, 20, {0.02f, 0.02f, 0.3f, 1});
    }
}

} // namespace
} // namespace ravelmoss::cubePuzzleTests

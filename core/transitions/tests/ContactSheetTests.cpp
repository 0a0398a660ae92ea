// The contact sheet, probed where its geometry says what a viewer sees.

#include "core/transitions/scripted/play/ContactSheet.h"
#include "core/transitions/tests/PlayTestSupport.h"
#include "platform/draw/TextLayout.h"

#include "platform/image/RenderHeadroom.h"

#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::contactSheetTests {
namespace {

using namespace testing;
using playtesting::frame;
using playtesting::draw; // not the drawing namespace
using image::Image;

TEST(PlayTransitions, theShotJoinsAContactSheetAndALoupeFindsTheNext)
{
    // At 0.2 the whole sheet is in view: the outgoing frame (a white shot's
    // print) left of the middle at (26.9, 18), the incoming one (a black
    // shot's) right of it at (37.1, 18).
    const Image white = solid({1, 1, 1, 1}), black = solid({0, 0, 0, 1});
    const Frame sheet = draw(TransitionKind::contactSheet, white, black, 0.2);
    EXPECT_GT(sheet.at(27, 18)[0], 0.6f);
    EXPECT_LT(sheet.at(37, 18)[0], 0.1f);
    // Near the end the loupe covers the frame and shows the incoming shot.
    const Image rows = picture(64, 36, [](int, int y) { return RGBA{0.3f, float(y) / 35, 0.6f, 1}; });
    const Frame end = draw(TransitionKind::contactSheet, white, rows, 0.999);
    // (The glass's rim shading has faded with its bending, so the corners,
    // under the rim, are not darkened.)
    for (int y : {1, 4, 18, 31, 34})
        for (int x : {1, 32, 62}) expectPixel(end, x, y, {0.3f, float(y) / 35, 0.6f, 1}, 0.02f);
}

TEST(PlayTransitions, theContactSheetsPencilLoupeAndBendBetweenTheEnds)
{
    // Drawn at 640 × 360: the pencil's stroke (0.03 of a frame's width) is
    // 3 pixels wide there, and the lens's bend moves an edge by 3 pixels.
    // Frames are cw = 640 / 6.6 = 96.97 by ch = 54.55; cellB, the incoming
    // frame, spans x 322.42 … 419.39, y 152.73 … 207.27, centre (370.9, 180).
    const Rect E{0, 0, 640, 360};
    const Image white = solid({1, 1, 1, 1}, 640, 360);
    const Image rows = picture(640, 360, [](int, int y) { return RGBA{0.3f, float(y) / 359, 0.6f, 1}; });
    const auto isRed = [](RGBA c) { return c[0] > 0.5f && c[1] < 0.1f; };

    // 0.3: the view V = (5.38, 2.61, 630.71, 354.77) (smoothstep(0.24) of the
    // way to the wide view), so the screen is the sheet × 1.0147 less 5.5 and
    // 2.7. The loop's 27 points (⌊smoothstep(0.364) × 91⌋) run clockwise from
    // the upper left to 0.329 of a turn: over the top and down the right side
    // to 16° above its middle. Its rect is cellB grown to half sides 58.2 and
    // 36.5 about the centre.
    const Frame loop = draw(TransitionKind::contactSheet, white, rows, 0.3, 30, E);
    EXPECT_PRED1(isRed, loop.at(370, 218)); // the top, θ = 90°
    EXPECT_PRED1(isRed, loop.at(428, 200)); // the last point, 26, at θ = 16°: y 200.6
    EXPECT_FALSE(isRed(loop.at(428, 197))) << "point 27, at θ = 12° (y 198), is not drawn yet";
    EXPECT_FALSE(isRed(loop.at(370, 143))) << "nor is the bottom";

    // 0.56: m = 0.5, the loupe halfway from S = (764.97, −57.68) to cellB's
    // centre and at the top of its arc: C = (567.94, 61.16 + 0.3 R) with
    // R = 0.864 × hypot(cw, ch) = 96.13, so C.y = 90.0. V = (31.71, 15.39,
    // 585.29, 329.23) puts it at P = (586.4, 81.6) with radius Rs = 105.1 on
    // screen; its dark ring runs from 105.1 to 118.8 about P.
    const Frame slide = draw(TransitionKind::contactSheet, white, rows, 0.56, 30, E);
    EXPECT_LT(slide.at(586, 193)[1], 0.02f) << "the ring above the centre (without the arc it is 31 px lower)";
    EXPECT_LT(slide.at(474, 81)[1], 0.02f) << "the ring left of the centre";
    EXPECT_GT(slide.at(586, 206)[1], 0.3f) << "the sheet above the ring";
    EXPECT_GT(slide.at(586, 81)[1], 0.1f) << "the lens, not the ring, at the centre";

    // 0.9: V = (255.79, 119.02, 216.81, 121.95) (0.8535 of the way to cellB
    // enlarged 1.6 times); the loupe sits on cellB's centre, at (339.8, 180)
    // on screen, radius 283.8. The colour picture shows at alpha
    // smoothstep(0.545) = 0.57 over its print, whose red and blue differ
    // by under 0.02: red − blue = 0.57 × (0.3 − 0.6).
    const Frame reveal = draw(TransitionKind::contactSheet, white, rows, 0.9, 30, E);
    const RGBA centre = reveal.at(340, 180);
    EXPECT_NEAR(centre[0] - centre[2], 0.57f * (0.3f - 0.6f), 0.025f);
    // The bend, 1 − smoothstep(0.783) = 0.12, draws the lens from
    // 1 − 0.18 × 0.12 × ρ² of each point's distance: cellB's left edge,
    // unbent at x 110.8 (ρ = 0.81), shows at x 107.5.
    EXPECT_LT(reveal.at(109, 180)[0] - reveal.at(109, 180)[2], -0.1f) << "the picture, pushed out by the bend";
    EXPECT_LT(reveal.at(105, 180)[1], 0.05f) << "the film beside it";
}

TEST(ContactSheet, stripLabelsRunOnFromStripToStripTowardsLowerStrips)
{
    // n = 21 − 8 × strip + frame: strip 0 carries 21 to 28, strip 1 13 to
    // 20, and strip 3 runs through zero from −3 to 4.
    const struct {
        int strip, frame;
        const char *number, *lettered;
    } cases[] = {{0, 0, "21", "21A"}, {0, 7, "28", "28A"}, {1, 0, "13", "13A"}, {2, 7, "12", "12A"},
                 {3, 0, "-3", "-3A"}, {3, 3, "0", "0A"},   {3, 7, "4", "4A"},   {-4, 0, "53", "53A"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.strip) + " " + std::to_string(c.frame));
        const auto labels = TransitionRenderer::contactStripLabels(c.strip, c.frame);
        EXPECT_EQ(labels[0], c.number);
        EXPECT_EQ(labels[1], c.lettered);
    }
}

TEST(ContactSheet, edgeNumbersAreSetOncePerLabelAndSizeInABoundedCache)
{
    const auto a = TransitionRenderer::edgeNumberLine("21", 12);
    ASSERT_TRUE(a);
    // Asked again, the same line; at another size, a line of its own, wider
    // in proportion.
    EXPECT_EQ(TransitionRenderer::edgeNumberLine("21", 12).get(), a.get());
    const auto larger = TransitionRenderer::edgeNumberLine("21", 14);
    ASSERT_TRUE(larger);
    EXPECT_NE(larger.get(), a.get());
    EXPECT_NEAR(larger->width / a->width, 14.0 / 12.0, 0.03);
    EXPECT_GT(TransitionRenderer::edgeNumberLine("21A", 12)->width, a->width);

    // Drawing a frame twice sets no line the second time.
    const Image white = solid({1, 1, 1, 1}), black = solid({0, 0, 0, 1});
    draw(TransitionKind::contactSheet, white, black, 0.2);
    const std::size_t kept = TransitionRenderer::edgeNumberLinesKept();
    draw(TransitionKind::contactSheet, white, black, 0.2);
    EXPECT_EQ(TransitionRenderer::edgeNumberLinesKept(), kept);

    // More labels than the cache holds: it stays within its bound, and a
    // line that left is set again when asked for.
    for (std::size_t i = 0; i < TransitionRenderer::edgeNumberLinesLimit + 20; ++i)
        TransitionRenderer::edgeNumberLine(std::to_string(1000 + i), 9);
    EXPECT_LE(TransitionRenderer::edgeNumberLinesKept(), TransitionRenderer::edgeNumberLinesLimit);
    const auto again = TransitionRenderer::edgeNumberLine("21", 12);
    ASSERT_TRUE(again);
    EXPECT_NE(again.get(), a.get());
    EXPECT_EQ(again->width, a->width);
}

} // namespace
} // namespace ravelmoss::contactSheetTests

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

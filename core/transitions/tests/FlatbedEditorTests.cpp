// The flatbed editing table, probed where its geometry says what a viewer sees.

#include "core/transitions/scripted/play/FlatbedEditor.h"
#include "core/transitions/tests/PlayTestSupport.h"

#include "platform/image/RenderHeadroom.h"

#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::flatbedEditorTests {
namespace {

using namespace testing;
using playtesting::red;
using playtesting::blue;
using playtesting::grey;
using playtesting::draw; // not the drawing namespace
using image::Image;

TEST(PlayTransitions, aFilmEditingTableRunsTheSplicedStripThroughItsViewer)
{
    // At 0.3 the whole table shows: the viewer (16.6 to 47.4 across, 13 to
    // 31.7 up) with the outgoing picture, the grey-green deck around it.
    const Frame table = draw(TransitionKind::flatbedEditor, solid(red), solid(blue), 0.3);
    EXPECT_GT(table.at(32, 22)[0], table.at(32, 22)[2] + 0.3f);
    const RGBA deck = table.at(2, 33);
    EXPECT_LT(deck[0], 0.3f);
    EXPECT_GE(deck[1], deck[0]);
    // By 0.6 the splice has passed the gate: the viewer shows the incoming
    // picture, running.
    const RGBA running = draw(TransitionKind::flatbedEditor, solid(red), solid(blue), 0.6).at(32, 22);
    EXPECT_GT(running[2], running[0] + 0.3f);
}

TEST(PlayTransitions, theEditorsStripFramesAreReducedWithoutAliasing)
{
    // One-pixel stripes reduced to 7 × 4, as the strip's frames are: each
    // small pixel covers about nine stripes, so it is their mean, 0.5. A
    // bilinear reduction reads two stripes per pixel and swings from 0.08 to
    // 0.92 across the row.
    const Image stripes = picture(64, 36, [](int x, int) {
        const float v = x % 2 ? 1.0f : 0.0f;
        return RGBA{v, v, v, 1};
    });
    const Image small = TransitionRenderer::lanczosResize(stripes, 7, 4);
    ASSERT_EQ(small.extent().rect(), (Rect{0, 0, 7, 4}));
    const Frame f = testing::render(small, {0, 0, 7, 4});
    for (int y = 1; y < 3; ++y)
        for (int x = 1; x < 6; ++x)
            expectPixel(f, x, y, {0.5f, 0.5f, 0.5f, 1}, 0.06f);
    EXPECT_TRUE(TransitionRenderer::lanczosResize(Image(), 7, 4).isEmpty());
    EXPECT_TRUE(TransitionRenderer::lanczosResize(stripes, 0, 4).isEmpty());
}

TEST(PlayTransitions, theEditorsStripShowsItsFramesReducedWithoutAliasing)
{
    // One-pixel stripes on a 640 × 360 frame. At 0.25 the whole table shows,
    // still: the strip runs across at 41.2 to 81.2 up, its frames 0.9 F =
    // 70.97 wide every F = 78.85 from x1 = 320 + (0.8 F × 30 × 0.25 mod F),
    // the gate's housing over its middle fifth. Each frame is a picture
    // reduced nine times: every pixel the mean of its stripes, 0.5. Sampled
    // between two stripes, as a bilinear reduction would, they would swing
    // from dark to light.
    const Rect big{0, 0, 640, 360};
    const Image stripes = picture(640, 360, [](int x, int) {
        const float v = x % 2 ? 1.0f : 0.0f;
        return RGBA{v, v, v, 1};
    });
    const Frame f = draw(TransitionKind::flatbedEditor, stripes, stripes, 0.25, 30, big);
    const double F = 0.7 * 0.16 * 360 * 640 / 360 * 1.1, x1 = 320 + std::fmod(0.8 * F * 30 * 0.25, F);
    int probed = 0;
    for (double k = -4; k <= 3; ++k) {
        if (x1 + k * F + 0.9 * F > 0.4 * 640 && x1 + k * F < 0.6 * 640)
            continue;
        for (int x = int(std::ceil(x1 + k * F + 6)); x + 6 < x1 + k * F + 0.9 * F; x += 3) {
            if (x < 0 || x >= 640)
                continue;
            for (int y : {50, 61, 72}) {
                const RGBA c = f.at(x, y);
                EXPECT_NEAR(c[1], 0.5f, 0.08f) << "strip frame pixel (" << x << ", " << y << ")";
                ++probed;
            }
        }
    }
    EXPECT_GT(probed, 300);
}

} // namespace
} // namespace ravelmoss::flatbedEditorTests

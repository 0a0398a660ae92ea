// The drawn-prop cache: one drawing per name and rectangle, emptied whole
// when full, and pictures that read back what was drawn.

#include "core/transitions/scripted/PropCache.h"
#include "core/transitions/tests/TransitionTestSupport.h"

#include <string>

namespace ravelmoss::propcache {
namespace {

using namespace testing;
using image::Image;

TEST(PropCache, drawsOncePerNameAndRectAndEmptiesWhenFull)
{
    int drawn = 0;
    const auto draw = [&drawn] {
        ++drawn;
        return solid({0.2f, 0.4f, 0.6f, 1}, 64, 36);
    };
    const Rect frame{0, 0, 64, 36};
    TransitionRenderer::cachedPropImage("test prop", frame, draw);
    TransitionRenderer::cachedPropImage("test prop", frame, draw);
    EXPECT_EQ(drawn, 1);
    TransitionRenderer::cachedPropImage("test prop", frame.offsetBy(1, 0), draw); // moved by a pixel
    EXPECT_EQ(drawn, 2);
    TransitionRenderer::cachedPropImage("other prop", frame, draw);
    EXPECT_EQ(drawn, 3);

    // Enough other keys to fill the cache: the insertion that finds it full
    // empties it, so the first key is drawn again.
    for (int i = 0; i < int(TransitionRenderer::propCacheLimit); ++i)
        TransitionRenderer::cachedPropImage("filler " + std::to_string(i), frame, draw);
    drawn = 0;
    TransitionRenderer::cachedPropImage("test prop", frame, draw);
    EXPECT_EQ(drawn, 1);
}

TEST(PropCache, keysKeepFractionsAndBakedPropsShowTheDrawing)
{
    EXPECT_EQ(TransitionRenderer::propKey("deck", {0, 0, 1920, 1080}), "deck 1920.0x1080.0@0.0,0.0");
    EXPECT_EQ(TransitionRenderer::propKey("deck", {0.5, -2, 1919.5, 1080}), "deck 1919.5x1080.0@0.5,-2.0");

    // A prop at an offset rectangle comes back over that rectangle with the
    // drawing's colours: a left half red and a right half blue.
    const Rect at{10, 5, 32, 18};
    const Image prop = TransitionRenderer::cachedPropImage("test halves", at, [] {
        return picture(32, 18, [](int x, int) { return x < 16 ? RGBA{1, 0, 0, 1} : RGBA{0, 0, 1, 1}; })
            .transformed(AffineTransform::translation(10, 5));
    });
    EXPECT_EQ(prop.extent().rect(), at);
    const Frame f = render(prop, {0, 0, 64, 36});
    expectPixel(f, 12, 10, {1, 0, 0, 1}, 2e-3f);
    expectPixel(f, 40, 20, {0, 0, 1, 1}, 2e-3f);
    expectPixel(f, 5, 2, {0, 0, 0, 0}, 1e-6f);
}

} // namespace
} // namespace ravelmoss::propcache

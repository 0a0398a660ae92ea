// The coverage of a person matte: the white share and its box, measured on
// a rendering 128 pixels wide, with mattes of odd shapes read at a bounded
// number of rows.

#include "EffectTestSupport.h"

#include "core/effects/vision/MatteCoverage.h"
#include "platform/image/filters/Filters.h"

namespace matteCoverageTests {

using namespace ravelmoss;
using namespace ravelmoss::testing;

namespace {

image::Image white(const Rect& r)
{
    return image::Image::constant(image::Color{1, 1, 1, 1}).cropped(r);
}

// A black matte of w × h with a white block, y up.
image::Image matteWith(int w, int h, const Rect& block)
{
    return picture(w, h, [&](int x, int y) -> RGBA {
        const bool in = block.contains(Point{x + 0.5, y + 0.5});
        return in ? RGBA{1, 1, 1, 1} : RGBA{0, 0, 0, 1};
    });
}

} // namespace

TEST(MatteCoverage, theWhiteShareAndItsBoxAreReadAt128PixelsWide)
{
    // 256 × 144 is read at 128 × 72: every measured pixel stands for 2 × 2.
    const auto c = MatteCoverage::measure(matteWith(256, 144, {64, 36, 64, 36}));
    ASSERT_TRUE(c);
    EXPECT_NEAR(c->coverage, 32.0 * 18 / (128 * 72), 1e-9);
    EXPECT_NEAR(c->bounds.x, 64, 1e-9);
    EXPECT_NEAR(c->bounds.y, 36, 1e-9);
    EXPECT_NEAR(c->bounds.width, 64, 1e-9);
    EXPECT_NEAR(c->bounds.height, 36, 1e-9);

    // A matte away from the origin reports its box where it is.
    const auto moved = MatteCoverage::measure(
        matteWith(256, 144, {64, 36, 64, 36}).transformed(AffineTransform::translation(1000, -50)));
    ASSERT_TRUE(moved);
    EXPECT_NEAR(moved->bounds.x, 1064, 1e-9);
    EXPECT_NEAR(moved->bounds.y, -14, 1e-9);

    // 36 measured pixels of 9,216 (0.0039) are too little; 40 are enough.
    EXPECT_FALSE(MatteCoverage::measure(matteWith(256, 144, {0, 0, 12, 12})));
    EXPECT_TRUE(MatteCoverage::measure(matteWith(256, 144, {0, 0, 20, 8})));
    EXPECT_FALSE(MatteCoverage::measure(matteWith(256, 144, {0, 0, 0, 0})));
}

TEST(MatteCoverage, oddShapesAreReadAtBoundedRowsAndBadMattesGiveNothing)
{
    // A sliver 2 wide and 100,000 high would ask for 6.4 million rows at its
    // own aspect; it is read at the bound and still measured whole.
    const Rect tall{0, 0, 2, 100000};
    const auto t = MatteCoverage::measure(white(tall));
    ASSERT_TRUE(t);
    EXPECT_NEAR(t->coverage, 1, 1e-9);
    EXPECT_NEAR(t->bounds.height, 100000, 1e-6);
    EXPECT_NEAR(t->bounds.width, 2, 1e-9);

    // A very wide matte is read on at least 2 rows.
    const auto w = MatteCoverage::measure(white({0, 0, 100000, 2}));
    ASSERT_TRUE(w);
    EXPECT_NEAR(w->bounds.height, 2, 1e-9);

    EXPECT_FALSE(MatteCoverage::measure(image::Image::empty()));
    EXPECT_FALSE(MatteCoverage::measure(image::Image::constant(image::Color{1, 1, 1, 1})));
    EXPECT_FALSE(MatteCoverage::measure(white({0, 0, 1, 50})));
    EXPECT_FALSE(MatteCoverage::measure(white({0, 0, 50, 1.5})));
}

} // namespace matteCoverageTests

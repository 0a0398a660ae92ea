#include "platform/draw/BitmapContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace bitmapContextTests {

using namespace ravelmoss;
using namespace ravelmoss::draw;

namespace {

constexpr double tolerance = 2.5 / 255;

std::unique_ptr<BitmapContext> make(BitmapContext::Kind kind, double w, double h)
{
    auto context = BitmapContext::make(kind, w, h);
    EXPECT_TRUE(context);
    return context;
}

double grey(BitmapContext& context, int x, int y) { return context.bitmap().sample(x, y).red; }

Path circle(Point c, double r)
{
    Path p;
    p.addEllipse({c.x - r, c.y - r, 2 * r, 2 * r});
    return p;
}

} // namespace

TEST(BitmapContext, SizesRoundUpAndAbsurdSizesAreRefused)
{
    struct Case {
        double w, h;
        int width, height; // 0: refused
    } cases[] = {
        {0.4, 1, 1, 1},
        {100.2, 50, 101, 50},
        {0, 10, 0, 0},
        {-3, 10, 0, 0},
        {std::nan(""), 10, 0, 0},
        {std::numeric_limits<double>::infinity(), 10, 0, 0},
        {1e9, 1e9, 0, 0},
        {40000, 2, 0, 0},
        {20000, 20000, 0, 0},
    };
    for (const Case& c : cases) {
        auto context = BitmapContext::make(BitmapContext::Kind::grey, c.w, c.h);
        if (c.width == 0) {
            EXPECT_FALSE(context) << c.w << " × " << c.h;
            continue;
        }
        ASSERT_TRUE(context) << c.w << " × " << c.h;
        EXPECT_EQ(context->width(), c.width);
        EXPECT_EQ(context->height(), c.height);
    }
}

TEST(BitmapContext, EachKindStartsAsDocumented)
{
    auto opaque = make(BitmapContext::Kind::opaque, 4, 4);
    auto clear = make(BitmapContext::Kind::premultiplied, 4, 4);
    auto mask = make(BitmapContext::Kind::grey, 4, 4);
    Bitmap o = opaque->bitmap(), c = clear->bitmap(), m = mask->bitmap();
    EXPECT_EQ(o.format, BitmapFormat::opaqueSRGB);
    EXPECT_EQ(o.sample(1, 1).alpha, 1);
    EXPECT_EQ(o.sample(1, 1).red, 0);
    EXPECT_EQ(c.format, BitmapFormat::premultipliedSRGB);
    EXPECT_EQ(c.sample(1, 1).alpha, 0);
    EXPECT_EQ(m.format, BitmapFormat::grey8);
    EXPECT_EQ(m.sample(1, 1).red, 0);
    EXPECT_EQ(m.pixels.size(), 16u);
    // Masks are drawn white on black without setting a colour.
    mask->fillRect({0, 0, 2, 4});
    EXPECT_NEAR(grey(*mask, 0, 0), 1, tolerance);
    EXPECT_NEAR(grey(*mask, 3, 0), 0, tolerance);
    // Greys land exactly; colours by their luminance.
    mask->setFillColor(Color::grey(0.4));
    mask->fillRect({2, 2, 1, 1});
    EXPECT_EQ(mask->bitmap().pixels[4 + 2], 102);
    mask->setFillColor({0, 1, 0, 1});
    mask->fillRect({3, 3, 1, 1});
    EXPECT_NEAR(grey(*mask, 3, 3), 0.7152, tolerance);
}

TEST(BitmapContext, OriginIsBottomLeftAndYGoesUp)
{
    auto context = make(BitmapContext::Kind::grey, 8, 8);
    context->fillRect({0, 0, 8, 2});
    Bitmap bitmap = context->bitmap();
    // The bottom rows of the picture are the last rows in memory.
    EXPECT_EQ(bitmap.pixels[7 * 8], 255);
    EXPECT_EQ(bitmap.pixels[0], 0);
}

TEST(BitmapContext, ArcsKeepTheirDirection)
{
    // From the top of the circle to its right: clockwise passes the upper
    // right quadrant, counter-clockwise the other three.
    struct Case {
        bool clockwise;
        double upperRight, upperLeft, lowerLeft, lowerRight;
    } cases[] = {{true, 1, 0, 0, 0}, {false, 0, 1, 1, 1}};
    for (const Case& c : cases) {
        auto context = make(BitmapContext::Kind::grey, 40, 40);
        Path path;
        path.moveTo({20, 20});
        path.addArc({20, 20}, 15, std::numbers::pi / 2, 0, c.clockwise);
        path.close();
        context->fillPath(path);
        EXPECT_NEAR(grey(*context, 27, 27), c.upperRight, tolerance) << c.clockwise;
        EXPECT_NEAR(grey(*context, 13, 27), c.upperLeft, tolerance) << c.clockwise;
        EXPECT_NEAR(grey(*context, 13, 13), c.lowerLeft, tolerance) << c.clockwise;
        EXPECT_NEAR(grey(*context, 27, 13), c.lowerRight, tolerance) << c.clockwise;
    }
}

TEST(BitmapContext, FillRulesAndEllipsesAndRoundedCorners)
{
    Path ring = circle({20, 20}, 15);
    ring.addPath(circle({20, 20}, 7));
    auto evenOdd = make(BitmapContext::Kind::grey, 40, 40);
    evenOdd->fillPath(ring, FillRule::evenOdd);
    EXPECT_NEAR(grey(*evenOdd, 20, 20), 0, tolerance); // the hole
    EXPECT_NEAR(grey(*evenOdd, 31, 20), 1, tolerance);
    EXPECT_NEAR(grey(*evenOdd, 20, 37), 0, tolerance);
    auto nonZero = make(BitmapContext::Kind::grey, 40, 40);
    nonZero->fillPath(ring, FillRule::nonZero);
    EXPECT_NEAR(grey(*nonZero, 20, 20), 1, tolerance);

    // Corners 10 wide and 4 high: the corner pixel is cut, a pixel inside
    // the corner's ellipse is not.
    auto rounded = make(BitmapContext::Kind::grey, 40, 20);
    Path box;
    box.addRoundedRect({0, 0, 40, 20}, 10, 4);
    rounded->fillPath(box);
    EXPECT_NEAR(grey(*rounded, 0, 0), 0, tolerance);
    EXPECT_NEAR(grey(*rounded, 1, 10), 1, tolerance);  // the corner is only 4 high
    EXPECT_NEAR(grey(*rounded, 2, 0), 0, tolerance);   // but 10 wide
    EXPECT_NEAR(grey(*rounded, 12, 0), 1, tolerance);
}

TEST(BitmapContext, DashesFallWhereTheAbsoluteLengthsSay)
{
    struct Case {
        double phase, scale;
        std::vector<int> on, off; // probe columns
    } cases[] = {
        // on 0–10, off 10–15, on 15–25, off 25–30, …
        {0, 1, {5, 20, 35}, {12, 27, 42}},
        // three units into the pattern: on 0–7, off 7–12, on 12–22
        {3, 1, {3, 17}, {9, 24}},
        // lengths are in user space: a scale of 2 doubles them
        {0, 2, {10, 40}, {24, 54}},
    };
    for (const Case& c : cases) {
        auto context = make(BitmapContext::Kind::grey, 64, 10);
        context->scaleBy(c.scale, 1);
        context->setLineWidth(4);
        context->setLineDash(c.phase, {10, 5});
        Path line;
        line.moveTo({0, 5});
        line.lineTo({64, 5});
        context->strokePath(line);
        Bitmap bitmap = context->bitmap();
        for (int x : c.on)
            EXPECT_NEAR(bitmap.sample(x, 5).red, 1, tolerance) << "phase " << c.phase << " x " << x;
        for (int x : c.off)
            EXPECT_NEAR(bitmap.sample(x, 5).red, 0, tolerance) << "phase " << c.phase << " x " << x;
        EXPECT_NEAR(bitmap.sample(c.on[0], 8).red, 0, tolerance); // 4 wide about y = 5
    }
}

TEST(BitmapContext, CapsAndJoinsShapeTheStroke)
{
    auto butt = make(BitmapContext::Kind::grey, 40, 20);
    auto square = make(BitmapContext::Kind::grey, 40, 20);
    square->setLineCap(LineCap::square);
    for (BitmapContext* context : {butt.get(), square.get()}) {
        context->setLineWidth(6);
        Path line;
        line.moveTo({10, 10});
        line.lineTo({30, 10});
        context->strokePath(line);
    }
    EXPECT_NEAR(grey(*butt, 8, 10), 0, tolerance);
    EXPECT_NEAR(grey(*square, 8, 10), 1, tolerance); // the cap reaches 3 past the end

    // A right-angled corner 6 wide: only the miter fills the outer corner.
    struct Case {
        LineJoin join;
        double corner;
    } joins[] = {{LineJoin::miter, 1}, {LineJoin::bevel, 0}, {LineJoin::round, 0}};
    for (const Case& c : joins) {
        auto context = make(BitmapContext::Kind::grey, 30, 30);
        context->setLineWidth(6);
        context->setLineJoin(c.join);
        Path corner;
        corner.moveTo({5, 5});
        corner.lineTo({20, 5});
        corner.lineTo({20, 20});
        context->strokePath(corner);
        EXPECT_NEAR(grey(*context, 22, 2), c.corner, 0.05) << static_cast<int>(c.join); // the round join grazes it
        EXPECT_NEAR(grey(*context, 19, 4), 1, tolerance);
    }
}

TEST(BitmapContext, LinearGradientsPaintOnlyWhereTheyReach)
{
    Gradient redToBlue{{{1, 0, 0, 1}, {0, 0, 1, 1}}, {}};
    struct Case {
        GradientExtension extension;
        Color left, right; // expected before the start and after the end
    } cases[] = {
        {{false, false}, {0, 1, 0, 1}, {0, 1, 0, 1}}, // the green background stays
        {{true, false}, {1, 0, 0, 1}, {0, 1, 0, 1}},
        {{true, true}, {1, 0, 0, 1}, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        auto context = make(BitmapContext::Kind::opaque, 64, 10);
        context->setFillColor({0, 1, 0, 1});
        context->fillRect({0, 0, 64, 10});
        context->drawLinearGradient(redToBlue, {16, 0}, {48, 0}, c.extension);
        Bitmap b = context->bitmap();
        auto expect = [&](int x, Color want) {
            Bitmap::Sample s = b.sample(x, 5);
            EXPECT_NEAR(s.red, want.red, tolerance) << x;
            EXPECT_NEAR(s.green, want.green, tolerance) << x;
            EXPECT_NEAR(s.blue, want.blue, tolerance) << x;
        };
        expect(5, c.left);
        expect(60, c.right);
        // Midway the sRGB components are halfway (pixel 31's centre is at t = 15.5/32).
        EXPECT_NEAR(b.sample(31, 5).red, 1 - 15.5 / 32, 0.01);
        EXPECT_NEAR(b.sample(31, 5).blue, 15.5 / 32, 0.01);
    }
}

TEST(BitmapContext, RadialGradientsRunFromCircleToCircle)
{
    Gradient whiteToBlack{{Color::grey(1), Color::grey(0)}, {0, 1}};
    auto plain = make(BitmapContext::Kind::grey, 64, 64);
    plain->setFillColor(Color::grey(0.5));
    plain->fillRect({0, 0, 64, 64});
    plain->drawRadialGradient(whiteToBlack, {32, 32}, 0, {32, 32}, 16);
    Bitmap b = plain->bitmap();
    EXPECT_NEAR(b.sample(32, 32).red, 1 - std::hypot(0.5, 0.5) / 16, 0.01);
    EXPECT_NEAR(b.sample(40, 32).red, 1 - std::hypot(8.5, 0.5) / 16, 0.01);
    EXPECT_NEAR(b.sample(32, 52).red, 0.5, tolerance); // past the end circle: untouched

    auto extended = make(BitmapContext::Kind::grey, 64, 64);
    extended->setFillColor(Color::grey(0.5));
    extended->fillRect({0, 0, 64, 64});
    extended->drawRadialGradient(whiteToBlack, {32, 32}, 0, {32, 32}, 16, {false, true});
    EXPECT_NEAR(extended->bitmap().sample(32, 52).red, 0, tolerance);

    // Two circles: a small start circle off to the left inside the end circle.
    auto offset = make(BitmapContext::Kind::grey, 64, 64);
    offset->drawRadialGradient(whiteToBlack, {24, 32}, 4, {32, 32}, 24);
    Bitmap o = offset->bitmap();
    EXPECT_NEAR(o.sample(24, 32).red, 0, tolerance);   // inside the start circle: not reached
    EXPECT_GT(o.sample(29, 32).red, 0.9);              // just outside it: nearly white
    EXPECT_NEAR(o.sample(62, 62).red, 0, tolerance);   // beyond the end circle
}

TEST(BitmapContext, ShadowsFallBelowWithAGaussianOfHalfTheBlur)
{
    auto context = make(BitmapContext::Kind::premultiplied, 64, 64);
    context->setShadow(Shadow{{0, -10}, 4, {0, 0, 0, 1}});
    context->setFillColor({1, 1, 1, 1});
    context->fillRect({16, 32, 32, 16}); // y 32…48
    Bitmap b = context->bitmap();
    // The shadow is the rectangle moved down by 10 (y 22…38), its edge
    // blurred by a Gaussian of sigma 2: 50 % on the edge, 16 % one sigma out.
    auto alpha = [&](int y) { return b.sample(32, y).alpha; };
    EXPECT_NEAR(alpha(26), 1, 0.02);
    EXPECT_NEAR(b.sample(32, 26).red, 0, tolerance); // black
    double atEdge = 0.5 * (alpha(21) + alpha(22));    // the edge lies between rows 21 and 22
    EXPECT_NEAR(atEdge, 0.5, 0.04);
    EXPECT_NEAR(alpha(20), 0.5 * std::erfc(1.5 / 2 / std::sqrt(2.0)), 0.04); // centre 1.5 px outside
    EXPECT_NEAR(alpha(14), 0, 0.01);
    EXPECT_NEAR(alpha(52), 0, 0.01); // nothing above the shape
    EXPECT_NEAR(b.sample(32, 40).red, 1, tolerance); // the shape over its shadow
}

TEST(BitmapContext, WideShadowsFollowTheGaussianToo)
{
    // A 40 × 40 square's shadow, blurred by sigma 5, 10 and 30: the shadow's
    // alpha is the product of two differences of the normal distribution.
    auto phi = [](double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); };
    for (double sigma : {5.0, 10.0, 30.0}) {
        auto context = make(BitmapContext::Kind::premultiplied, 128, 128);
        context->setShadow(Shadow{{0, 0}, 2 * sigma, {0, 0, 0, 1}});
        context->setFillColor({1, 1, 1, 1});
        context->fillRect({44, 44, 40, 40});
        Bitmap b = context->bitmap();
        // Outside the square, where the shadow shows.
        for (auto [x, y] : {std::pair{41, 64}, {30, 64}, {64, 20}, {30, 30}, {100, 90}}) {
            double cx = x + 0.5, cy = y + 0.5;
            double want = (phi((84 - cx) / sigma) - phi((44 - cx) / sigma)) * (phi((84 - cy) / sigma) - phi((44 - cy) / sigma));
            EXPECT_NEAR(b.sample(x, y).alpha, want, 0.03) << "sigma " << sigma << " at " << x << ", " << y;
        }
    }
}

TEST(BitmapContext, AbsurdShadowsAndWidthsStayBounded)
{
    for (double big : {1e6, 1e15, 1e300}) {
        auto context = make(BitmapContext::Kind::grey, 64, 64);
        context->setShadow(Shadow{{0, -1}, big, {0, 0, 0, 1}});
        context->fillRect({8, 8, 8, 8});
        context->setShadow(Shadow{{big, -big}, 2, {0, 0, 0, 1}});
        context->fillRect({20, 20, 8, 8});
        context->setShadow(std::nullopt);
        context->setLineWidth(big);
        Path line;
        line.moveTo({-big, 40});
        line.lineTo({big, 40});
        context->strokePath(line);
        Bitmap b = context->bitmap();
        EXPECT_NEAR(b.sample(12, 12).red, 1, tolerance) << big; // the shapes are drawn
        EXPECT_NEAR(b.sample(24, 24).red, 1, tolerance) << big;
    }
}

TEST(BitmapContext, BlendModesActWithinTheShape)
{
    auto setUp = [] {
        auto context = BitmapContext::make(BitmapContext::Kind::premultiplied, 20, 10);
        context->setFillColor({0, 0, 1, 1});
        context->fillRect({0, 0, 20, 10});
        return context;
    };
    auto copy = setUp();
    copy->setBlendMode(BlendMode::copy);
    copy->setFillColor({1, 0, 0, 0.5});
    copy->fillRect({0, 0, 10, 10});
    Bitmap c = copy->bitmap();
    EXPECT_NEAR(c.sample(5, 5).alpha, 0.5, tolerance);
    EXPECT_NEAR(c.sample(5, 5).red, 0.5, tolerance);
    EXPECT_NEAR(c.sample(5, 5).blue, 0, tolerance);
    EXPECT_NEAR(c.sample(15, 5).blue, 1, tolerance); // outside the shape: untouched

    auto out = setUp();
    out->setBlendMode(BlendMode::destinationOut);
    out->fillRect({0, 0, 10, 10});
    EXPECT_NEAR(out->bitmap().sample(5, 5).alpha, 0, tolerance);
    EXPECT_NEAR(out->bitmap().sample(15, 5).alpha, 1, tolerance);

    auto clear = setUp();
    clear->clearRect({10, 0, 10, 10});
    EXPECT_NEAR(clear->bitmap().sample(15, 5).alpha, 0, tolerance);
    EXPECT_NEAR(clear->bitmap().sample(5, 5).alpha, 1, tolerance);

    // Source-in paints the source only where the destination already is.
    auto in = BitmapContext::make(BitmapContext::Kind::premultiplied, 20, 10);
    in->fillRect({0, 0, 10, 10});
    in->setBlendMode(BlendMode::sourceIn);
    in->setFillColor({0, 1, 0, 1});
    in->fillRect({0, 0, 20, 10});
    Bitmap i = in->bitmap();
    EXPECT_NEAR(i.sample(5, 5).green, 1, tolerance);
    EXPECT_NEAR(i.sample(15, 5).alpha, 0, tolerance);
}

TEST(BitmapContext, SourceInGradientFillsTheTextShapeOnly)
{
    // How titles colour their letters: a shape, then a gradient source-in.
    auto context = make(BitmapContext::Kind::premultiplied, 40, 10);
    context->beginTransparencyLayer();
    context->fillRect({10, 0, 20, 10});
    context->setBlendMode(BlendMode::sourceIn);
    context->drawLinearGradient({{{1, 0, 0, 1}, {0, 0, 1, 1}}, {}}, {0, 0}, {40, 0}, {true, true});
    context->endTransparencyLayer();
    Bitmap b = context->bitmap();
    EXPECT_NEAR(b.sample(5, 5).alpha, 0, tolerance);
    EXPECT_NEAR(b.sample(12, 5).red, 1 - 12.5 / 40, 0.01);
    EXPECT_NEAR(b.sample(28, 5).blue, 28.5 / 40, 0.01);
}

TEST(BitmapContext, TransparencyLayersComposeAsOne)
{
    auto context = make(BitmapContext::Kind::premultiplied, 30, 10);
    context->setAlpha(0.5);
    context->beginTransparencyLayer();
    context->setFillColor({1, 0, 0, 1});
    context->fillRect({0, 0, 20, 10});
    context->fillRect({10, 0, 20, 10});
    context->endTransparencyLayer();
    Bitmap b = context->bitmap();
    // The overlap is as transparent as the rest: the layer went down once.
    EXPECT_NEAR(b.sample(15, 5).alpha, 0.5, tolerance);
    EXPECT_NEAR(b.sample(5, 5).alpha, 0.5, tolerance);
}

TEST(BitmapContext, ClipsNarrowAndRestoreWithTheState)
{
    auto context = make(BitmapContext::Kind::grey, 40, 10);
    context->saveState();
    context->clipToRect({0, 0, 20, 10});
    Path hole;
    hole.addRect({0, 0, 40, 10});
    hole.addRect({5, 2, 5, 6});
    context->clip(hole, FillRule::evenOdd);
    context->fillRect({0, 0, 40, 10});
    context->restoreState();
    EXPECT_NEAR(grey(*context, 2, 5), 1, tolerance);
    EXPECT_NEAR(grey(*context, 7, 5), 0, tolerance);  // the even-odd hole
    EXPECT_NEAR(grey(*context, 30, 5), 0, tolerance); // outside the clip
    context->setFillColor(Color::grey(0.5));
    context->fillRect({25, 0, 10, 10}); // after the restore the clip is gone
    EXPECT_NEAR(grey(*context, 30, 5), 0.5, tolerance);
}

TEST(BitmapContext, TransformsSaveAndRestore)
{
    auto context = make(BitmapContext::Kind::grey, 20, 20);
    context->saveState();
    context->translateBy(10, 10);
    context->rotateBy(std::numbers::pi / 2); // +x now points up
    context->fillRect({0, 0, 8, 2});         // becomes x −2…0, y 0…8
    context->restoreState();
    context->fillRect({0, 0, 2, 2});
    Bitmap b = context->bitmap();
    EXPECT_NEAR(b.sample(9, 15).red, 1, tolerance);
    EXPECT_NEAR(b.sample(15, 11).red, 0, tolerance);
    EXPECT_NEAR(b.sample(1, 1).red, 1, tolerance);
}

TEST(BitmapContext, BitmapsDrawUprightAndScaledSmoothly)
{
    Bitmap source;
    source.format = BitmapFormat::premultipliedSRGB;
    source.width = 2;
    source.height = 2;
    // Top row: red, green; bottom row: blue, white (bytes are B, G, R, A).
    source.pixels = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255};
    auto context = make(BitmapContext::Kind::opaque, 32, 32);
    context->drawBitmap(source, {0, 0, 32, 32});
    Bitmap b = context->bitmap();
    // Pixel centres sit half a pixel past the source centres: a few per cent of blend.
    EXPECT_NEAR(b.sample(8, 24).red, 1, 0.05);
    EXPECT_NEAR(b.sample(24, 24).green, 1, 0.05);
    EXPECT_NEAR(b.sample(8, 8).blue, 1, 0.05);
    EXPECT_NEAR(b.sample(24, 8).red, 1, 0.05);
    EXPECT_NEAR(b.sample(24, 8).blue, 1, 0.05);
    // Between the centres the colours blend rather than jump.
    double between = b.sample(16, 24).red;
    EXPECT_GT(between, 0.2);
    EXPECT_LT(between, 0.8);
}

TEST(BitmapContext, ShrunkenBitmapsAverageTheirDetail)
{
    // One-pixel stripes, every third one white, shrunk eightfold: each pixel
    // averages two or three white stripes of eight, not whatever two
    // neighbours a plain bilinear sample happens to hit.
    Bitmap stripes;
    stripes.format = BitmapFormat::grey8;
    stripes.width = 64;
    stripes.height = 64;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            stripes.pixels.push_back(x % 3 == 0 ? 255 : 0);
    auto context = make(BitmapContext::Kind::grey, 8, 8);
    context->drawBitmap(stripes, {0, 0, 8, 8});
    Bitmap b = context->bitmap();
    for (int x = 0; x < 8; ++x) {
        EXPECT_GT(b.sample(x, 4).red, 0.2) << x;
        EXPECT_LT(b.sample(x, 4).red, 0.42) << x;
    }
}

TEST(BitmapContext, UnusableInputDrawsNothing)
{
    auto context = make(BitmapContext::Kind::grey, 10, 10);
    Path bad;
    bad.moveTo({1, 1});
    bad.lineTo({std::nan(""), 5});
    bad.lineTo({8, 8});
    context->fillPath(bad);
    context->strokePath(bad);
    context->setLineDash(0, {0, 0});
    context->setLineDash(std::nan(""), {3, 3});
    context->drawLinearGradient({{Color::grey(1)}, {}}, {0, 0}, {std::nan(""), 0});
    context->drawRadialGradient({{Color::grey(1)}, {}}, {0, 0}, -1, {5, 5}, 3);
    context->drawBitmap(Bitmap{}, {0, 0, 10, 10});
    context->endTransparencyLayer(); // no layer open
    context->restoreState();          // nothing saved
    Bitmap b = context->bitmap();
    for (auto p : b.pixels)
        ASSERT_EQ(p, 0);
}

} // namespace bitmapContextTests

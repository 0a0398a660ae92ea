#include "core/render/kit/FilmDirt.h"

#include "core/render/kit/SeededRandoms.h"
#include "platform/draw/BitmapContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace ravelmoss {
namespace filmDirtTests {
namespace {

int quadCount(const draw::Path& p)
{
    int n = 0;
    for (const auto& e : p.elements()) n += e.verb == draw::Path::Verb::quad;
    return n;
}

// Grey levels of a drawing into a grey bitmap of w × h (fill and stroke white).
draw::Bitmap drawGrey(int w, int h, const std::function<void(draw::BitmapContext&)>& drawing)
{
    auto c = draw::BitmapContext::make(draw::BitmapContext::Kind::grey, w, h);
    EXPECT_TRUE(c);
    if (!c) return {};
    drawing(*c);
    return c->bitmap();
}

int litPixels(const draw::Bitmap& b)
{
    int n = 0;
    for (auto v : b.pixels) n += v > 127;
    return n;
}

TEST(BlobPath, fiveToEightCornersWithinItsSizeAndFixedBySeed)
{
    std::set<int> counts;
    for (std::uint64_t seed = 0; seed < 60; ++seed) {
        const draw::Path blob = blobPath(seed, {50, 40}, 10);
        const int corners = quadCount(blob);
        counts.insert(corners);
        EXPECT_GE(corners, 5);
        EXPECT_LE(corners, 8);
        EXPECT_EQ(blob.elements().back().verb, draw::Path::Verb::close);
        EXPECT_EQ(blob, blobPath(seed, {50, 40}, 10));
        // Corners lie at most half the size out, stretched up to 2.5 times.
        const Rect b = blob.controlBounds();
        EXPECT_GE(b.minX(), 50 - 12.5);
        EXPECT_LE(b.maxX(), 50 + 12.5);
        EXPECT_GE(b.minY(), 40 - 12.5);
        EXPECT_LE(b.maxY(), 40 + 12.5);
    }
    EXPECT_EQ(counts.size(), 4u); // every count occurs
    EXPECT_NE(blobPath(1, {0, 0}, 10), blobPath(2, {0, 0}, 10));
}

TEST(HairPoints, fifteenToTwentyEightPointsFromTheStartOverTheLength)
{
    for (std::uint64_t seed = 0; seed < 40; ++seed) {
        const auto points = hairPoints(seed, 0.3, seed % 2 == 0, {5, 7}, 30);
        ASSERT_GE(points.size(), 15u);
        ASSERT_LE(points.size(), 28u);
        EXPECT_EQ(points.front(), (Point{5, 7}));
        double length = 0;
        for (std::size_t i = 1; i < points.size(); ++i)
            length += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
        EXPECT_NEAR(length, 30, 1e-9);
    }
    // Without the random angle, the first step heads near the given angle
    // (turned by at most one step's curl, wiggle and kink: 0.22 + 0.2 + 0.9).
    const auto east = hairPoints(3, 0, false, {0, 0}, 100);
    EXPECT_LT(std::abs(std::atan2(east[1].y, east[1].x)), 1.33);
}

TEST(JaggedPoints, endsFixedCoarseCourseByTheFirstSeed)
{
    const Point a{10, 20}, b{200, 60};
    const auto one = jaggedPoints(5, 6, false, a, b, 0.28);
    ASSERT_EQ(one.size(), 129u);
    EXPECT_EQ(one.front(), a);
    EXPECT_EQ(one.back(), b);
    // The first three passes (every sixteenth point) follow seed A only.
    const auto other = jaggedPoints(5, 999, false, a, b, 0.28);
    bool detailDiffers = false;
    for (std::size_t i = 0; i < 129; ++i) {
        if (i % 16 == 0) EXPECT_EQ(one[i], other[i]) << i;
        else detailDiffers |= !(one[i] == other[i]);
    }
    EXPECT_TRUE(detailDiffers);
    // With allA the second seed is not read at all.
    EXPECT_EQ(jaggedPoints(5, 6, true, a, b, 0.28), jaggedPoints(5, 7, true, a, b, 0.28));
    // The first midpoint moves by at most roughness × length along the normal.
    const double length = std::hypot(190, 40);
    const Point m = one[64];
    const double across = std::abs((m.x - 105) * (-40) + (m.y - 40) * 190) / length;
    EXPECT_LE(across, 0.28 * length + 1e-9);
    // Coincident ends give coincident points.
    for (const Point& p : jaggedPoints(1, 2, false, {3, 3}, {3, 3}, 0.5)) EXPECT_EQ(p, (Point{3, 3}));
}

TEST(FilmScratches, candidatesFromTheAmountChangingEverySixFrames)
{
    auto draw = [](std::int64_t frame, double amount) {
        return drawGrey(64, 36, [&](draw::BitmapContext& c) { filmScratches(c, frame, 1.5, amount, {0, 0, 64, 36}); });
    };
    EXPECT_EQ(litPixels(draw(7, 0)), 0);
    EXPECT_EQ(litPixels(draw(7, std::nan(""))), 0);
    EXPECT_EQ(litPixels(draw(7, -1)), 0);
    // 0.6 × 4 = 2.4 gives 2 candidates, 0.625 × 4 = 2.5 gives 3: they differ
    // exactly when the third candidate shows (u(g, 12) < 0.7, g = frame / 6).
    for (std::int64_t frame : {-13, 0, 6, 12, 18, 24, 30, 36}) {
        const bool third = seededRandoms(std::uint64_t(frame / 6), 12) < 0.7;
        EXPECT_EQ(draw(frame, 0.6) != draw(frame, 0.625), third) << frame;
    }
}

TEST(FilmDirt, specksAndHairsStayInTheirDomain)
{
    auto draw = [](std::uint64_t seed, double amount) {
        return drawGrey(120, 80, [&](draw::BitmapContext& c) { drawFilmDirt(c, seed, amount, {0, 0, 120, 80}, 800, 1); });
    };
    EXPECT_EQ(litPixels(draw(9, std::nan(""))), 0);
    EXPECT_EQ(draw(9, 0.8), draw(9, 0.8));
    EXPECT_GT(litPixels(draw(9, 1)), 0);
    // Edge hairs start at an edge and head inwards: the root is drawn within
    // the edge band of the rectangle.
    for (std::uint64_t seed = 1; seed < 12; ++seed) {
        auto hair = drawGrey(120, 80, [&](draw::BitmapContext& c) { drawEdgeHair(c, seed, 3, 100, {0, 0, 120, 80}, 1); });
        int nearEdge = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 120; ++x)
                if ((x < 4 || x >= 116 || y < 4 || y >= 76) && hair.sample(x, y).red > 0.5) ++nearEdge;
        EXPECT_GT(nearEdge, 0) << seed;
    }
}

TEST(InstantPhotoMarks, wordsOfElevenPointLettersAlongTheLine)
{
    EXPECT_TRUE(instantPhotoMarks(3, 10, 20, 8, 4).empty()); // width at most twice the letter size
    EXPECT_TRUE(instantPhotoMarks(3, 10, 20, 100, 0).empty());
    EXPECT_TRUE(instantPhotoMarks(3, 10, 20, 100, -2).empty());
    EXPECT_TRUE(instantPhotoMarks(3, 10, 20, std::nan(""), 4).empty());
    const auto words = instantPhotoMarks(3, 10, 20, 200, 6);
    ASSERT_FALSE(words.empty());
    for (const auto& w : words) {
        EXPECT_EQ(w.size() % 11, 0u);
        EXPECT_GE(w.size(), 22u);
        EXPECT_LE(w.size(), 77u);
        for (const Point& p : w) {
            EXPECT_GT(p.x, 10 - 6);
            EXPECT_LT(p.x, 10 + 200 + 6);
            EXPECT_NEAR(p.y, 20, 6 * 4);
        }
    }
    EXPECT_EQ(words, instantPhotoMarks(3, 10, 20, 200, 6));
}

TEST(CoffeeRing, faintBrownDiscWithDarkerRings)
{
    auto c = draw::BitmapContext::make(draw::BitmapContext::Kind::premultiplied, 100, 100);
    ASSERT_TRUE(c);
    coffeeRing(*c, 7, {50, 50}, 40);
    const draw::Bitmap b = c->bitmap();
    // The disc's centre: brown at alpha 0.09.
    const auto centre = b.sample(50, 50);
    EXPECT_NEAR(centre.alpha, 0.09, 0.01);
    EXPECT_NEAR(centre.red / centre.alpha, 0.66, 0.08);
    // Somewhere on the rim the rings lie darker than the disc.
    double strongest = 0;
    for (int a = 0; a < 360; a += 2) {
        const double t = a * 3.14159265 / 180;
        strongest = std::max(strongest, b.sample(int(50 + 40 * std::cos(t)), int(50 + 40 * std::sin(t))).alpha);
    }
    EXPECT_GT(strongest, 0.25);
    EXPECT_EQ(b.sample(2, 2).alpha, 0.0);
}

TEST(AeroplanePath, nosePointsAlongXAndTheWingsMirror)
{
    const draw::Path plane = aeroplanePath(100);
    const Rect b = plane.controlBounds();
    EXPECT_NEAR(b.minX(), -50, 1e-9);
    EXPECT_NEAR(b.maxX(), 50, 1e-9);
    EXPECT_NEAR(b.maxY(), 58, 1e-9);
    EXPECT_NEAR(b.minY(), -58, 1e-9);
    auto bitmap = drawGrey(120, 140, [&](draw::BitmapContext& c) {
        c.translateBy(60, 70);
        c.fillPath(plane);
    });
    // Fuselage at the centre, a wing above and below, nothing beside the nose.
    EXPECT_GT(bitmap.sample(60, 70).red, 0.9);
    EXPECT_GT(bitmap.sample(58, 70 + 40).red, 0.9);
    EXPECT_GT(bitmap.sample(58, 70 - 40).red, 0.9);
    EXPECT_LT(bitmap.sample(60 + 45, 70 + 20).red, 0.1);
}

} // namespace
} // namespace filmDirtTests
} // namespace ravelmoss

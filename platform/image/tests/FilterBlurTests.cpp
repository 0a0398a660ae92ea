// Blurs, resampling and the area average: properties a person can check on
// tiny pictures (a flat picture stays flat, a dot spreads by the radius,
// the mean of a known picture), and the extents and regions they promise.

#include "platform/image/filters/Filters.h"
#include "platform/image/internal/Node.h"
#include "platform/image/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace ravelmoss::image {
namespace filterBlurTests {
namespace {

using testing::Frame;
using testing::renderFloat;

// A black picture with one white pixel whose lower-left corner is (x, y).
Image dot(int w, int h, int x, int y, float value = 1)
{
    std::vector<std::array<float, 4>> pixels(std::size_t(w) * std::size_t(h), {0, 0, 0, 1});
    pixels[std::size_t(h - 1 - y) * std::size_t(w) + std::size_t(x)] = {value, value, value, 1};
    return Image::fromPixelBuffer(testing::floatPicture(w, h, pixels), ColorHandling::unmanaged);
}

struct Moments {
    double mass = 0, meanX = 0, meanY = 0, varianceX = 0, varianceY = 0;
};

Moments moments(const Frame& f)
{
    Moments m;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const double v = f.at(x, y)[0];
            m.mass += v;
            m.meanX += v * (x + 0.5);
            m.meanY += v * (y + 0.5);
        }
    m.meanX /= m.mass;
    m.meanY /= m.mass;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const double v = f.at(x, y)[0];
            m.varianceX += v * (x + 0.5 - m.meanX) * (x + 0.5 - m.meanX);
            m.varianceY += v * (y + 0.5 - m.meanY) * (y + 0.5 - m.meanY);
        }
    m.varianceX /= m.mass;
    m.varianceY /= m.mass;
    return m;
}

TEST(FilterBlur, GaussianKeepsAFlatPictureFlat)
{
    const Image flat = Image::constant({0.5f, 0.25f, 0.75f, 1});
    for (double radius : {0.01, 0.06, 0.7, 3.0, 20.0, 200.0}) {
        SCOPED_TRACE(radius);
        const Frame f = renderFloat(gaussianBlur(flat, radius), {0, 0, 16, 9});
        testing::expectPixel(f, 0, 0, {0.5f, 0.25f, 0.75f, 1}, 2e-3f);
        testing::expectPixel(f, 15, 8, {0.5f, 0.25f, 0.75f, 1}, 2e-3f);
    }
}

TEST(FilterBlur, GaussianSpreadsADotToItsStandardDeviation)
{
    // Full resolution, and the reduced-resolution path of larger radii.
    for (double sigma : {1.5, 3.0, 6.0, 12.0}) {
        SCOPED_TRACE(sigma);
        const Frame f = renderFloat(gaussianBlur(dot(128, 128, 64, 64), sigma), {0, 0, 128, 128});
        const Moments m = moments(f);
        EXPECT_NEAR(m.mass, 1, 0.02);
        EXPECT_NEAR(m.meanX, 64.5, 0.1);
        EXPECT_NEAR(m.meanY, 64.5, 0.1);
        EXPECT_NEAR(std::sqrt(m.varianceX), sigma, 0.06 * sigma);
        EXPECT_NEAR(std::sqrt(m.varianceY), sigma, 0.06 * sigma);
    }
}

// Narrow Gaussians are drawn in one pass, wider ones in two; against the
// formula: each pixel the sum of its neighbours within 3 sigma weighted by
// exp(-d^2 / 2 sigma^2) on each axis, normalised, nothing beyond the
// picture's edge; within 1/255 on a picture of fine detail, where pairing
// neighbouring taps would show.
TEST(FilterBlur, GaussiansFollowTheFormula)
{
    constexpr int W = 64, H = 36;
    auto value = [](int x, int y) { return ((x * 7 + y * 13) % 11) / 10.0; };
    std::vector<std::array<float, 4>> pixels;
    for (int row = 0; row < H; ++row)
        for (int x = 0; x < W; ++x) {
            const float v = float(value(x, H - 1 - row));
            pixels.push_back({v, 0.25f, 1 - v, 1});
        }
    const Image picture = Image::fromPixelBuffer(testing::floatPicture(W, H, pixels), ColorHandling::unmanaged);
    for (double sigma : {0.2, 0.45, 0.6, 0.756, 1.0, 1.3, 1.5, 2.0, 2.5, 3.0, 4.0}) {
        SCOPED_TRACE(sigma);
        const int radius = int(std::ceil(3 * sigma));
        std::vector<double> w(std::size_t(radius) + 1);
        double total = 0;
        for (int i = 0; i <= radius; ++i) {
            w[std::size_t(i)] = std::exp(-i * i / (2 * sigma * sigma));
            total += i ? 2 * w[std::size_t(i)] : w[std::size_t(i)];
        }
        const Frame f = renderFloat(gaussianBlur(picture, sigma), {0, 0, W, H});
        for (const auto& [x, y] : {std::pair{0, 0}, {1, 17}, {20, 10}, {33, 21}, {63, 35}, {62, 1}}) {
            double want = 0, alpha = 0;
            for (int dy = -radius; dy <= radius; ++dy)
                for (int dx = -radius; dx <= radius; ++dx) {
                    const int sx = x + dx, sy = y + dy;
                    if (sx < 0 || sy < 0 || sx >= W || sy >= H)
                        continue;
                    const double k = w[std::size_t(std::abs(dx))] * w[std::size_t(std::abs(dy))] / (total * total);
                    want += k * value(sx, sy);
                    alpha += k;
                }
            const auto got = f.at(x, y);
            EXPECT_NEAR(got[0], want, 2e-3) << "(" << x << ", " << y << ")";
            EXPECT_NEAR(got[1], 0.25 * alpha, 2e-3) << "(" << x << ", " << y << ")";
            EXPECT_NEAR(got[3], alpha, 2e-3) << "(" << x << ", " << y << ")";
        }
    }
}

// Wide Gaussians are drawn at reduced size (from two halvings on, the first
// two as one 4 x 4 mean) and enlarged: against the formula at full size,
// on a picture with a bright patch as a glow would spread it, plain and
// clamped to its edges, the difference stays within a small tolerance.
TEST(FilterBlur, WideGaussiansStayCloseToTheFullSizeFormula)
{
    constexpr int W = 96, H = 54;
    auto value = [](int x, int y) {
        const bool patch = x >= 30 && x < 50 && y >= 20 && y < 34;
        return patch ? 1.0 : 0.1 + 0.002 * x;
    };
    std::vector<std::array<float, 4>> pixels;
    for (int row = 0; row < H; ++row)
        for (int x = 0; x < W; ++x) {
            const float v = float(value(x, H - 1 - row));
            pixels.push_back({v, 0.5f * v, 0.2f, 1});
        }
    const Image picture = Image::fromPixelBuffer(testing::floatPicture(W, H, pixels), ColorHandling::unmanaged);
    for (const bool clamped : {false, true})
        for (double sigma : {6.0, 9.0, 14.0, 24.0}) {
            SCOPED_TRACE(::testing::Message() << "sigma " << sigma << (clamped ? ", clamped" : ""));
            const int radius = int(std::ceil(3 * sigma));
            std::vector<double> w(std::size_t(radius) + 1);
            for (int i = 0; i <= radius; ++i) w[std::size_t(i)] = std::exp(-i * i / (2 * sigma * sigma));
            const Image input = clamped ? picture.clampedToExtent() : picture;
            const Frame f = renderFloat(gaussianBlur(input, sigma), {0, 0, W, H});
            for (const auto& [x, y] : {std::pair{0, 0}, {40, 27}, {30, 20}, {52, 36}, {70, 10}, {95, 53}, {20, 40}}) {
                double want = 0, total = 0, alpha = 0;
                for (int dy = -radius; dy <= radius; ++dy)
                    for (int dx = -radius; dx <= radius; ++dx) {
                        const double k = w[std::size_t(std::abs(dx))] * w[std::size_t(std::abs(dy))];
                        total += k;
                        int sx = x + dx, sy = y + dy;
                        if (clamped) {
                            sx = std::clamp(sx, 0, W - 1);
                            sy = std::clamp(sy, 0, H - 1);
                        } else if (sx < 0 || sy < 0 || sx >= W || sy >= H) {
                            continue;
                        }
                        want += k * value(sx, sy);
                        alpha += k;
                    }
                const auto got = f.at(x, y);
                EXPECT_NEAR(got[0], want / total, 0.012) << "(" << x << ", " << y << ")";
                EXPECT_NEAR(got[3], alpha / total, 0.012) << "(" << x << ", " << y << ")";
            }
        }
}

// A bloom's glow is blurred one halving further down than a plain blur and
// enlarged. Against the formula at full size (the picture clamped to its
// edges, as effects hand it over; the glow screened over it), on checks
// just off the reductions' strides, which a reduction could fold into false
// bands, and a bright patch whose edges the enlargement could leave in
// steps, the difference stays below what a person could tell apart in a
// soft glow.
TEST(FilterBlur, BloomStaysCloseToTheFullSizeFormula)
{
    constexpr int W = 160, H = 90;
    auto value = [](int x, int y) {
        const bool patch = x >= 60 && x < 100 && y >= 30 && y < 60;
        const bool stripe = ((2 * x) / 17 + (4 * y) / 17) % 2 == 0;
        return patch ? 1.0 : stripe ? 0.7 : 0.05;
    };
    std::vector<std::array<float, 4>> pixels;
    for (int row = 0; row < H; ++row)
        for (int x = 0; x < W; ++x) {
            const float v = float(value(x, H - 1 - row));
            pixels.push_back({v, 0.6f * v, 0.1f, 1});
        }
    const Image picture =
        Image::fromPixelBuffer(testing::floatPicture(W, H, pixels), ColorHandling::unmanaged).clampedToExtent();
    const double intensity = 0.6;
    // 13 is the default look's radius in a 1080p frame; 3 and 6 take fewer halvings.
    for (double sigma : {3.0, 6.0, 13.0, 24.0}) {
        SCOPED_TRACE(::testing::Message() << "sigma " << sigma);
        const int radius = int(std::ceil(3 * sigma));
        std::vector<double> w(std::size_t(radius) + 1);
        double total = 0;
        for (int i = -radius; i <= radius; ++i) total += std::exp(-i * i / (2 * sigma * sigma));
        for (int i = 0; i <= radius; ++i) w[std::size_t(i)] = std::exp(-i * i / (2 * sigma * sigma)) / total;
        const Frame f = renderFloat(bloom(picture, sigma, intensity), {0, 0, W, H});
        for (const auto& [x, y] : {std::pair{0, 0}, {80, 45}, {60, 30}, {59, 45}, {100, 59}, {30, 70}, {130, 20},
                                   {159, 89}, {120, 44}, {45, 12}}) {
            double glow = 0;
            for (int dy = -radius; dy <= radius; ++dy)
                for (int dx = -radius; dx <= radius; ++dx)
                    glow += w[std::size_t(std::abs(dx))] * w[std::size_t(std::abs(dy))] *
                            value(std::clamp(x + dx, 0, W - 1), std::clamp(y + dy, 0, H - 1));
            const double c = value(x, y);
            const double want = c + intensity * glow * (1 - std::clamp(c, 0.0, 1.0));
            const auto got = f.at(x, y);
            EXPECT_NEAR(got[0], want, 0.01) << "(" << x << ", " << y << ")";
            EXPECT_NEAR(got[3], 1, 1e-3) << "(" << x << ", " << y << ")";
        }
    }
}

TEST(FilterBlur, GaussianGrowsTheExtentAndReadsOnlyWhatItNeeds)
{
    const Image picture = dot(64, 36, 10, 10);
    const Image blurred = gaussianBlur(picture, 4);
    EXPECT_EQ(blurred.extent(), Extent(Rect{-12, -12, 88, 60}));
    EXPECT_TRUE(gaussianBlur(picture.clampedToExtent(), 4).extent().isInfinite());
    // A huge blur of a clamped picture renders a small rectangle without
    // asking for the whole plane.
    const Frame f = renderFloat(gaussianBlur(Image::constant({0.2f, 0.2f, 0.2f, 1}).cropped({0, 0, 64, 36})
                                                 .clampedToExtent(),
                                             300),
                                {0, 0, 64, 36});
    testing::expectPixel(f, 5, 5, {0.2f, 0.2f, 0.2f, 1}, 3e-3f);
    // Radius 0, negative or NaN: the picture itself, or the default radius.
    EXPECT_EQ(gaussianBlur(picture, 0).extent(), picture.extent());
    EXPECT_EQ(gaussianBlur(picture, -5).extent(), picture.extent());
    EXPECT_EQ(gaussianBlur(picture, std::nan("")).extent(), Extent(Rect{-30, -30, 124, 96}));
}

TEST(FilterBlur, GaussianOfAClampedPictureAtTheLargestRadius)
{
    // A picture of two flat halves, clamped: the plane is one colour on one
    // side of the split and the other beyond it, so its blur at x from the
    // split is a + (b - a) Phi(x / sigma), whatever the picture's size. At
    // radius 4096 the levels must hold what the picture holds, not 6 sigma
    // of plane.
    struct Case {
        int width, height;
        bool acrossX; // split at the middle column (else row)
        std::vector<std::array<int, 2>> probes;
    };
    const std::array<float, 4> a{0.8f, 0.2f, 0.1f, 1}, b{0.1f, 0.3f, 0.9f, 1};
    const double sigma = 4096;
    for (const Case& c : {Case{64, 64, true, {{0, 0}, {31, 40}, {63, 63}}},
                          Case{1920, 1080, false, {{0, 0}, {960, 300}, {1500, 539}, {200, 800}, {1919, 1079}}}}) {
        SCOPED_TRACE(c.width);
        // a where x (or y) is below the middle, b from there on; rows top first.
        std::vector<std::array<float, 4>> pixels(std::size_t(c.width) * std::size_t(c.height));
        for (int row = 0; row < c.height; ++row)
            for (int x = 0; x < c.width; ++x) {
                const int y = c.height - 1 - row;
                const bool first = c.acrossX ? x < c.width / 2 : y < c.height / 2;
                pixels[std::size_t(row) * std::size_t(c.width) + std::size_t(x)] = first ? a : b;
            }
        const Image picture = Image::fromPixelBuffer(testing::floatPicture(c.width, c.height, pixels),
                                                     ColorHandling::unmanaged);
        const Frame f = renderFloat(gaussianBlur(picture.clampedToExtent(), sigma), {0, 0, double(c.width),
                                                                                     double(c.height)});
        ASSERT_EQ(f.width, c.width);
        for (auto [x, y] : c.probes) {
            const double from = c.acrossX ? x + 0.5 - c.width / 2 : y + 0.5 - c.height / 2;
            const double share = 0.5 * (1 + std::erf(from / (sigma * std::sqrt(2.0))));
            std::array<float, 4> want;
            for (int k = 0; k < 4; ++k)
                want[std::size_t(k)] = float(a[std::size_t(k)] + (b[std::size_t(k)] - a[std::size_t(k)]) * share);
            testing::expectPixel(f, x, y, want, 3e-3f);
        }
    }
}

TEST(FilterBlur, MotionBlurSmearsAlongItsAngleOnly)
{
    const Frame f = renderFloat(motionBlur(dot(64, 36, 32, 18), 6, 0));
    const Moments m = moments(f);
    EXPECT_NEAR(m.mass, 1, 0.02);
    EXPECT_NEAR(m.varianceY, 0, 0.01);
    // Reads at whole offsets -6...6: variance r (r + 1) / 3.
    EXPECT_NEAR(m.varianceX, 14.0, 1.0);
    const Frame up = renderFloat(motionBlur(dot(64, 36, 32, 18), 6, M_PI / 2));
    EXPECT_NEAR(moments(up).varianceX, 0, 0.01);
}

// Long streaks are drawn as two short ones; they must still spread a dot
// evenly along the whole streak and nowhere else, and keep a ramp a ramp.
TEST(FilterBlur, ALongMotionBlurSpreadsEvenlyAlongItsAngleOnly)
{
    const double r = 20;
    for (double angle : {0.0, M_PI / 2, M_PI / 4, 0.3}) {
        SCOPED_TRACE(angle);
        const Frame f = renderFloat(motionBlur(dot(96, 96, 48, 48), r, angle), {0, 0, 96, 96});
        double mass = 0, mx = 0, my = 0;
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 96; ++x) {
                const double v = f.at(x, y)[0];
                mass += v;
                mx += v * (x + 0.5);
                my += v * (y + 0.5);
            }
        mx /= mass;
        my /= mass;
        // Spread along the streak and across it.
        const double ux = std::cos(angle), uy = std::sin(angle);
        double along = 0, across = 0;
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 96; ++x) {
                const double v = f.at(x, y)[0], dx = x + 0.5 - mx, dy = y + 0.5 - my;
                along += v * std::pow(dx * ux + dy * uy, 2);
                across += v * std::pow(-dx * uy + dy * ux, 2);
            }
        EXPECT_NEAR(mass, 1, 0.02);
        EXPECT_NEAR(mx, 48.5, 0.1);
        EXPECT_NEAR(my, 48.5, 0.1);
        // Even reads over -r...r, one pixel apart or a little closer: about r (r + 1) / 3.
        EXPECT_NEAR(along / mass, r * (r + 1) / 3, 4.0);
        EXPECT_LT(across / mass, 0.5);
        // No gaps: along a level or upright streak every pixel holds its
        // share of the dot, spread over the streak's 41 pixels.
        if (angle == M_PI / 4 || angle == 0.3)
            continue;
        for (double t : {-18.0, -9.5, 0.0, 7.0, 18.0}) {
            const int x = int(std::floor(48.5 + t * ux)), y = int(std::floor(48.5 + t * uy));
            double column = 0; // the pixel and its neighbours across the streak
            for (int k = -1; k <= 1; ++k)
                column += f.at(x - int(std::lround(k * uy)), y + int(std::lround(k * ux)))[0];
            EXPECT_NEAR(column, 1.0 / 41, 0.003) << "at " << t;
        }
    }
    // A ramp stays itself away from its ends: even reads on both sides.
    std::vector<std::array<float, 4>> ramp;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 96; ++x)
            ramp.push_back({float(x) / 95, float(35 - y) / 35, 0.5f, 1});
    const Image sloped = Image::fromPixelBuffer(testing::floatPicture(96, 36, ramp), ColorHandling::unmanaged);
    const Frame g = renderFloat(motionBlur(sloped.clampedToExtent(), 25, 0.2).cropped({0, 0, 96, 36}), {0, 0, 96, 36});
    for (int x : {30, 41, 48, 60})
        for (int y : {10, 18, 25})
            testing::expectPixel(g, x, y, {(float(x) + 0.5f) / 95 - 0.5f / 95, (float(y) + 0.5f) / 35 - 0.5f / 35, 0.5f, 1},
                                 2e-3f);
}

// A zoom blur gathers from each pixel towards the centre, over
// len = amount (1 - e^(-d / amount)) at distance d: a dot 30 pixels from the
// centre is smeared outwards. A pixel t further out than the dot holds about
// 1 / len of it, and the pixels beside it, whose streaks converge on the
// dot from either side, as much again between them as (30 + t) / 30 asks.
// Long streaks are read as two short ones end to end (7 x 7 or 4 x 4
// reads), short ones in one pass; each way the smear has no gaps (at most
// the few tens of percent that reads a third of a pixel apart leave), ends
// where the streaks stop reaching the dot, and leaves the side towards the
// centre dark.
TEST(FilterBlur, AZoomBlurSmearsADotOutwardsEvenlyToTheEndOfItsStreak)
{
    // Short streaks and long ones, on both sides of the length from which
    // the streaks are worked out at a reduced size, every way out: a long
    // streak is even along all its length, without beads where one run of
    // its points meets the next.
    struct Case {
        double amount;
        int dx, dy; // the streak's way out from the centre
    } cases[] = {{24, 1, 0}, {24, 0, 1}, {12, -1, 0}, {5, 0, -1}, {40, 0, -1},
                 {44, 1, 0}, {60, -1, 0}, {60, 0, 1},  {75, 0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "amount " << c.amount << " towards (" << c.dx << ", " << c.dy << ")");
        const int cx = 128, cy = 128, d = 30;
        const Frame f = renderFloat(zoomBlur(dot(256, 256, cx + c.dx * d, cy + c.dy * d), {cx + 0.5, cy + 0.5}, c.amount),
                                    {0, 0, 256, 256});
        auto length = [&](double distance) { return c.amount * (1 - std::exp(-distance / c.amount)); };
        // The pixel t further out than the dot and its neighbours across
        // the streak, as far as a streak worked out at a reduced size
        // spreads.
        auto at = [&](int t) {
            const int x = cx + c.dx * (d + t), y = cy + c.dy * (d + t);
            double sum = 0;
            for (int across = -10; across <= 10; ++across) sum += f.at(x + c.dy * across, y + c.dx * across)[0];
            return sum;
        };
        // Where the streak of the pixel t further out stops reaching the
        // dot; a long streak fades out over about its last seventh.
        int end = 0;
        while (length(d + end + 1) >= end + 1) ++end;
        const int fade = int(std::ceil(c.amount / 6));
        for (int t = 1; t < end - fade; ++t) {
            const double share = (d + t) / double(d) / length(d + t);
            EXPECT_NEAR(at(t), share, 0.3 * share) << "at " << t;
        }
        // Nothing beyond its end, nor on the way in from the dot, bar the
        // pixel or two a streak worked out at a reduced size softens by.
        for (int t : {end + fade + 6, end + fade + 9, -4, -8})
            EXPECT_NEAR(at(t), 0, 1e-3) << "at " << t;
    }
}

// A picture laid over another and zoom-blurred with them, both read at
// every point of the streak, shows what the blur of the two mixed shows,
// short streaks and long, at every weight: the dot's smear at its share,
// the picture under it through the rest.
TEST(FilterBlur, AZoomBlurOfOnePictureOverAnotherIsTheBlurOfTheirMix)
{
    const Image top = dot(128, 128, 94, 64).clampedToExtent();
    const Image under = Image::constant({0.1f, 0.3f, 0.6f, 1}).cropped({0, 0, 128, 128}).clampedToExtent();
    for (double amount : {12.0, 60.0})
        for (double weight : {0.25, 0.7}) {
            SCOPED_TRACE(::testing::Message() << "amount " << amount << ", weight " << weight);
            ColorMatrixVectors alpha;
            alpha.a = {0, 0, 0, weight};
            const Frame mixed = renderFloat(zoomBlur(colorMatrix(top, alpha).compositedOver(under), {64.5, 64.5}, amount),
                                            {0, 0, 128, 128});
            const Frame over = renderFloat(zoomBlurOver(top, under, weight, {64.5, 64.5}, amount), {0, 0, 128, 128});
            for (int x : {90, 95, 98, 104, 112, 20})
                for (int y : {63, 64, 65, 100})
                    for (int c = 0; c < 4; ++c)
                        EXPECT_NEAR(over.at(x, y)[c], mixed.at(x, y)[c], 2e-3) << "at (" << x << ", " << y << ")";
            // Away from the dot's streak, the picture under it, through what the dot leaves.
            testing::expectPixel(over, 20, 100, {float(0.1 * (1 - weight)), float(0.3 * (1 - weight)),
                                                 float(0.6 * (1 - weight)), 1}, 2e-3f);
        }
}

// Near the centre the streaks are short and converge: a zoom blur there
// must read them as they are, neither across the centre nor across the
// neighbouring streaks. A flat picture stays flat to the centre itself,
// alone and laid over another, for streaks of every length: each pixel
// within a code of what it was.
TEST(FilterBlur, AZoomBlurKeepsAFlatPictureFlatToItsCentre)
{
    const Image flat = Image::constant({0.3f, 0.55f, 0.8f, 1}).cropped({0, 0, 256, 256}).clampedToExtent();
    const Image other = Image::constant({0.9f, 0.2f, 0.1f, 1}).cropped({0, 0, 256, 256}).clampedToExtent();
    const float weight = 0.4f;
    const std::array<float, 4> mix = {0.3f * weight + 0.9f * (1 - weight), 0.55f * weight + 0.2f * (1 - weight),
                                      0.8f * weight + 0.1f * (1 - weight), 1};
    for (double amount : {5.0, 12.0, 24.0, 44.0, 75.0, 130.0})
        for (bool over : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "amount " << amount << (over ? ", over another" : ""));
            const FilterVector centre{128, 128.5};
            const Image blurred = over ? zoomBlurOver(flat, other, weight, centre, amount) : zoomBlur(flat, centre, amount);
            const Frame f = renderFloat(blurred, {0, 0, 256, 256});
            const std::array<float, 4> want = over ? mix : std::array<float, 4>{0.3f, 0.55f, 0.8f, 1};
            int wrong = 0;
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x)
                    for (int c = 0; c < 4; ++c)
                        if (std::abs(f.at(x, y)[c] - want[std::size_t(c)]) > 1.0f / 255 && ++wrong <= 3)
                            ADD_FAILURE() << "(" << x << ", " << y << ") channel " << c << ": " << f.at(x, y)[c]
                                          << " where it was " << want[std::size_t(c)];
            EXPECT_EQ(wrong, 0);
        }
}

// A hard edge through the centre leaves each streak on its own side: along
// every way out from the centre the blur goes one way only (within a code),
// with no rings where the streaks converge, alone and laid over another,
// the edge upright or level. (Along the pixels' rows or columns, the edge
// has no steps of its own, which a true blur of the steps would show.)
TEST(FilterBlur, AZoomBlurOfAnEdgeThroughItsCentreShowsNoRing)
{
    constexpr int side = 256;
    constexpr double cx = 128, cy = 128;
    struct Edge {
        const char* name;
        double nx, ny; // the edge's normal
    } edges[] = {{"upright", 1, 0}, {"level", 0, 1}};
    for (const Edge& e : edges) {
        std::vector<std::array<float, 4>> pixels;
        auto sideOf = [&](double x, double y) { return (x - cx) * e.nx + (y - cy) * e.ny; };
        for (int row = 0; row < side; ++row)
            for (int x = 0; x < side; ++x) {
                const float v = sideOf(x + 0.5, side - row - 0.5) > 0 ? 0.8f : 0.2f;
                pixels.push_back({v, v, v, 1});
            }
        const Image picture =
            Image::fromPixelBuffer(testing::floatPicture(side, side, pixels), ColorHandling::unmanaged).clampedToExtent();
        const Image other = Image::constant({0.5f, 0.5f, 0.5f, 1}).cropped({0, 0, side, side}).clampedToExtent();
        for (double amount : {12.0, 24.0, 44.0, 75.0, 130.0})
            for (bool over : {false, true}) {
                SCOPED_TRACE(::testing::Message() << e.name << " edge, amount " << amount << (over ? ", over another" : ""));
                const Image blurred = over ? zoomBlurOver(picture, other, 0.6, {cx, cy}, amount)
                                           : zoomBlur(picture, {cx, cy}, amount);
                const Frame f = renderFloat(blurred, {0, 0, side, side});
                int rung = 0;
                for (int degree = 0; degree < 360; degree += 3) {
                    const double a = degree * M_PI / 180, dx = std::cos(a), dy = std::sin(a);
                    // The pixels along the way out from 6 pixels on, those
                    // within two of the edge left out: they straddle it and
                    // their streaks with it.
                    std::vector<float> values;
                    for (int r = 6; r < 120; ++r) {
                        const int x = int(std::floor(cx + r * dx)), y = int(std::floor(cy + r * dy));
                        if (std::abs(sideOf(x + 0.5, y + 0.5)) >= 2) values.push_back(f.at(x, y)[0]);
                    }
                    if (values.empty()) continue;
                    float rise = 0, fall = 0, low = values.front(), high = values.front();
                    for (float v : values) {
                        rise = std::max(rise, v - low);
                        fall = std::max(fall, high - v);
                        low = std::min(low, v);
                        high = std::max(high, v);
                    }
                    if (std::min(rise, fall) > 1.0f / 255 && ++rung <= 3)
                        ADD_FAILURE() << "at " << degree << " degrees it rises by " << rise << " and falls by " << fall;
                }
                EXPECT_EQ(rung, 0);
            }
    }
}

TEST(FilterBlur, ABlurAfterAnotherShowsNothingOfItOutsideItsExtent)
{
    // The first render's passes go back to the texture pool; the second
    // render's passes reuse them. Above the motion blur's extent (y 12 and
    // up) its output must read transparent, not the Gaussian's horizontal
    // pass that was drawn there before.
    const Rect bounds{-12, -8, 40, 24}; // frame row = y + 8
    const Frame first = renderFloat(gaussianBlur(colorMatrix(dot(64, 36, 10, 10), {}), 2), bounds);
    EXPECT_GT(first.at(20, 22)[3], 0.9f); // (8, 14): the Gaussian covers it
    const Image streak = motionBlur(exposureAdjust(dot(16, 8, 5, 3), 0.1), 12, 0.3);
    EXPECT_EQ(streak.extent(), Extent(Rect{-12, -4, 40, 16}));
    const Frame second = renderFloat(streak, bounds);
    EXPECT_GT(second.at(20, 12)[3], 0.5f); // (8, 4): inside the streak
    for (int x : {0, 8, 20, 39})
        for (int y : {20, 22, 23}) // y 12, 14 and 15
            testing::expectPixel(second, x, y, {0, 0, 0, 0});
}

TEST(FilterBlur, OtherBlursKeepAFlatPictureFlatAndTheirCentres)
{
    const Color grey{0.4f, 0.4f, 0.4f, 1};
    const Image flat = Image::constant(grey).cropped({0, 0, 64, 36}).clampedToExtent();
    const Image mask = Image::constant({1, 1, 1, 1});
    struct Case {
        const char* name;
        std::optional<Image> out;
    } cases[] = {
        {"ZoomBlur", applyFilter("ZoomBlur", {{"inputImage", flat}, {"inputCenter", FilterVector{32, 18}}})},
        {"BokehBlur", applyFilter("BokehBlur", {{"inputImage", flat}, {"inputRadius", 8.0}})},
        {"MaskedVariableBlur", applyFilter("MaskedVariableBlur", {{"inputImage", flat}, {"inputMask", mask}})},
        {"SharpenLuminance", applyFilter("SharpenLuminance", {{"inputImage", flat}, {"inputSharpness", 2.0}})},
        {"Gloom", applyFilter("Gloom", {{"inputImage", flat}})},
        {"MorphologyMaximum", applyFilter("MorphologyMaximum", {{"inputImage", flat}, {"inputRadius", 3.0}})},
        {"MorphologyMinimum", applyFilter("MorphologyMinimum", {{"inputImage", flat}, {"inputRadius", 9.0}})},
        {"LanczosScaleTransform", applyFilter("LanczosScaleTransform", {{"inputImage", flat}, {"inputScale", 0.37}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.out);
        const Frame f = renderFloat(*c.out, {0, 0, 20, 10});
        testing::expectPixel(f, 3, 3, {0.4f, 0.4f, 0.4f, 1}, 3e-3f);
        testing::expectPixel(f, 17, 8, {0.4f, 0.4f, 0.4f, 1}, 3e-3f);
    }
    // The zoom blur leaves its centre sharp.
    const Frame z = renderFloat(zoomBlur(dot(64, 36, 32, 18), {32.5, 18.5}, 20));
    EXPECT_NEAR(z.at(32, 18)[0], 1, 0.01);
    // Bloom brightens around a dot, never darkens.
    const Frame b = renderFloat(bloom(dot(64, 36, 32, 18), 3, 1));
    EXPECT_GT(b.at(34, 18)[0], 0.005);
    EXPECT_GE(b.at(32, 18)[0], 0.99);
}

TEST(FilterBlur, MorphologyGrowsAndShrinksShapes)
{
    const Image d = dot(64, 36, 32, 18);
    const Frame grown = renderFloat(morphologyMaximum(d, 3));
    EXPECT_EQ(grown.at(35, 18)[0], 1);
    EXPECT_EQ(grown.at(32, 21)[0], 1);
    EXPECT_EQ(grown.at(35, 21)[0], 0);  // outside the disc
    EXPECT_EQ(grown.at(36, 18)[0], 0);
    const Frame gone = renderFloat(morphologyMinimum(d, 1));
    EXPECT_EQ(gone.at(32, 18)[0], 0);
    // Larger radii run along the axes.
    const Frame wide = renderFloat(morphologyMaximum(d, 6));
    EXPECT_EQ(wide.at(38, 24)[0], 1);
    EXPECT_EQ(wide.at(39, 18)[0], 0);
}

TEST(FilterBlur, LanczosScalesTheExtentAndKeepsFlatColour)
{
    const Image picture = Image::constant({0.3f, 0.6f, 0.9f, 1}).cropped({0, 0, 64, 36});
    const Image half = lanczosScaleTransform(picture, 0.5);
    EXPECT_EQ(half.extent(), Extent(Rect{0, 0, 32, 18}));
    const Frame f = renderFloat(half, {0, 0, 32, 18});
    testing::expectPixel(f, 16, 9, {0.3f, 0.6f, 0.9f, 1}, 3e-3f);
    // Aspect ratio: across scale x aspect, up scale.
    EXPECT_EQ(lanczosScaleTransform(picture, 0.5, 0.5).extent(), Extent(Rect{0, 0, 16, 18}));
    // A very small scale halves first and still averages.
    const Image tiny = lanczosScaleTransform(picture.clampedToExtent(), 0.02);
    const Frame t = renderFloat(tiny, {0, 0, 4, 4});
    testing::expectPixel(t, 1, 1, {0.3f, 0.6f, 0.9f, 1}, 3e-3f);
    // Scale 1 is the picture itself.
    EXPECT_EQ(lanczosScaleTransform(picture, 1).node(), picture.node());
}

TEST(FilterBlur, AreaAverageOfAKnownPicture)
{
    // 13 x 7: columns 0-5 hold 1, the rest 0.25, one pixel 2 (HDR).
    std::vector<std::array<float, 4>> pixels;
    double sum = 0;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x) {
            float v = x < 6 ? 1.0f : 0.25f;
            if (x == 12 && y == 0)
                v = 2;
            pixels.push_back({v, v * 0.5f, 0, 1});
            sum += v;
        }
    const Image picture =
        Image::fromPixelBuffer(testing::floatPicture(13, 7, pixels), ColorHandling::unmanaged)
            .transformed(AffineTransform::translation(5, 3));
    const auto mean = areaAverage(picture, {5, 3, 13, 7});
    ASSERT_TRUE(mean);
    EXPECT_EQ(mean->extent(), Extent(Rect{5, 3, 1, 1}));
    const Frame f = renderFloat(*mean, {5, 3, 1, 1});
    const float want = float(sum / (13 * 7));
    testing::expectPixel(f, 0, 0, {want, want / 2, 0, 1}, 1e-4f);
    // A 1080p-sized rectangle of an infinite constant: exact in 32-bit float.
    const auto big = areaAverage(Image::constant({0.7f, 0.1f, 0.3f, 1}), {0, 0, 1920, 1080});
    ASSERT_TRUE(big);
    testing::expectPixel(renderFloat(*big, {0, 0, 1, 1}), 0, 0, {0.7f, 0.1f, 0.3f, 1}, 1e-4f);
    EXPECT_FALSE(areaAverage(picture, {0, 0, 0, 5}));
}

} // namespace
} // namespace filterBlurTests
} // namespace ravelmoss::image


namespace ravelmoss::image {
namespace filterBlurTests {
namespace {

// Shrinking fine detail averages it instead of aliasing: one-pixel stripes
// halved are even grey; a ramp keeps its values at the matching points.
// Lanczos-3 worked out on the CPU: each axis in turn, the taps at the
// source's pixel centres within 3 / min(scale, 1) of the output centre's
// source position, weighted by 3 sin(pi u) sin(pi u / 3) / (pi u)^2 and
// normalised; the picture clamped at its edges.
TEST(FilterBlur, LanczosFollowsItsFormula)
{
    constexpr int W = 64, H = 36;
    auto value = [](int x, int y) { return 0.5 + 0.4 * std::sin(x * 0.9 + y * 0.2) * std::cos(y * 0.7 - x * 0.1); };
    std::vector<std::array<float, 4>> pixels;
    for (int row = 0; row < H; ++row)
        for (int x = 0; x < W; ++x) {
            const float v = float(value(x, H - 1 - row));
            pixels.push_back({v, 1 - v, 0.5f, 1});
        }
    const Image picture = Image::fromPixelBuffer(testing::floatPicture(W, H, pixels), ColorHandling::unmanaged);
    auto weight = [](double u) {
        u = std::abs(u);
        if (u < 1e-6) return 1.0;
        if (u >= 3) return 0.0;
        return 3 * std::sin(M_PI * u) * std::sin(M_PI * u / 3) / (M_PI * M_PI * u * u);
    };
    // One axis of the resampling at output position o (a pixel centre) of
    // a line of n values.
    auto resample = [&](const std::function<double(int)>& line, int n, double scale, double o) {
        const double along = o / scale, stretch = std::min(scale, 1.0), support = 3 / stretch;
        double sum = 0, total = 0;
        for (double x = std::floor(along - support - 0.5) + 0.5; x <= along + support; x += 1) {
            const double w = weight((x - along) * stretch);
            sum += w * line(std::clamp(int(std::floor(x)), 0, n - 1));
            total += w;
        }
        return sum / total;
    };
    for (const auto& [sx, sy] : {std::pair{0.5, 0.5}, {0.37, 0.8}, {1.6, 0.5}, {0.62, 0.45}, {0.3, 1.25}, {0.2, 0.9}, {0.15, 1.0}}) {
        SCOPED_TRACE(::testing::Message() << sx << " x " << sy);
        const Frame f = renderFloat(lanczosScaleTransform(picture.clampedToExtent(), sy, sx / sy), {0, 0, 32, 18});
        for (const auto& [x, y] : {std::pair{3, 2}, {10, 7}, {16, 9}, {21, 12}}) {
            // Across first, then up, as the filter draws it.
            auto column = [&](int sourceRow) {
                return resample([&](int c) { return value(c, sourceRow); }, W, sx, x + 0.5);
            };
            const double want = resample(column, H, sy, y + 0.5);
            EXPECT_NEAR(f.at(x, y)[0], want, 2e-3) << "(" << x << ", " << y << ")";
            EXPECT_NEAR(f.at(x, y)[1], 1 - want, 2e-3) << "(" << x << ", " << y << ")";
        }
    }
}

TEST(FilterBlur, LanczosAveragesFineDetailAndKeepsRamps)
{
    std::vector<std::array<float, 4>> stripes, ramp;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            const float v = float(x % 2);
            stripes.push_back({v, v, v, 1});
            ramp.push_back({float(x) / 32, 0, 0, 1});
        }
    const Image s = Image::fromPixelBuffer(testing::floatPicture(32, 16, stripes), ColorHandling::unmanaged);
    const Frame half = renderFloat(lanczosScaleTransform(s.clampedToExtent(), 0.5), {0, 0, 16, 8});
    for (int x = 2; x < 14; ++x)
        testing::expectPixel(half, x, 4, {0.5f, 0.5f, 0.5f, 1}, 0.02f);
    // The ramp (pixel i holds i / 32): output pixel x covers source pixels 2x
    // and 2x + 1, whose mean is (2x + 0.5) / 32.
    const Image r = Image::fromPixelBuffer(testing::floatPicture(32, 16, ramp), ColorHandling::unmanaged);
    const Frame rh = renderFloat(lanczosScaleTransform(r.clampedToExtent(), 0.5), {0, 0, 16, 8});
    for (int x = 3; x < 13; ++x)
        EXPECT_NEAR(rh.at(x, 4)[0], (2.0 * x + 0.5) / 32, 2e-3) << x;
}

} // namespace
} // namespace filterBlurTests
} // namespace ravelmoss::image

namespace ravelmoss::image {
namespace filterBlurTests {
namespace {

// A decoded-video frame (nv12, BT.709 limited range, 64 x 36): luma in
// diagonal stripes, chroma varying by 2 x 2 cell.
PixelBuffer videoFrame()
{
    PixelBuffer b = PixelBuffer::allocate(64, 36, PixelFormat::nv12, ColorTags::bt709());
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x)
            b.row(0, y)[x] = std::uint8_t(16 + (x * 7 + y * 3) % 220);
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 32; ++x) {
            b.row(1, y)[2 * x] = std::uint8_t(70 + (x * 5) % 110);
            b.row(1, y)[2 * x + 1] = std::uint8_t(200 - (y * 6) % 120);
        }
    return b;
}

// Filters that read each pixel many times see a video frame as they see
// its decoded picture: the frame is decoded into a pass of its own once,
// however many of them read it, and read as working-space pixels.
TEST(FilterBlur, ManyReadFiltersSeeAVideoFrameAsItsDecodedPictureDecodedOnce)
{
    const Rect box{0, 0, 64, 36};
    const Image video = Image::fromPixelBuffer(videoFrame());
    // The same picture already decoded (the plain render of the frame), as
    // a float picture that needs no decoding.
    const Frame decoded = renderFloat(video, box);
    std::vector<std::array<float, 4>> pixels;
    for (int row = 0; row < 36; ++row)
        for (int x = 0; x < 64; ++x)
            pixels.push_back(decoded.at(x, 35 - row));
    const Image plain = Image::fromPixelBuffer(testing::floatPicture(64, 36, pixels), ColorHandling::unmanaged);

    // Enlarged by 0.8 % and moved by a fraction of a pixel, as a print or a
    // layer is placed before it is softened.
    const AffineTransform placed = AffineTransform::translation(-32, -18)
                                       .then(AffineTransform::scale(1.008, 1.008))
                                       .then(AffineTransform::translation(32.3, 17.6));
    struct Case {
        const char* name;
        std::function<Image(const Image&)> filter;
    } cases[] = {
        {"gaussian, clamped", [&](const Image& p) { return gaussianBlur(p.clampedToExtent(), 2).cropped(box); }},
        {"gaussian, placed",
         [&](const Image& p) { return gaussianBlur(p.clampedToExtent().transformed(placed), 0.7).cropped(box); }},
        {"motion", [&](const Image& p) { return motionBlur(p.clampedToExtent(), 6, 0.4).cropped(box); }},
        {"lanczos", [&](const Image& p) { return lanczosScaleTransform(p, 0.5); }},
        {"morphology", [&](const Image& p) { return morphologyMaximum(p, 2); }},
        {"two readers", [&](const Image& p) {
             return additionCompositing(gaussianBlur(p, 2), motionBlur(p, 5, 0)).cropped(box);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t before = detail::passesDrawn();
        const Frame want = renderFloat(c.filter(plain), box);
        const std::size_t plainPasses = detail::passesDrawn() - before;
        before = detail::passesDrawn();
        const Frame got = renderFloat(c.filter(video), box);
        EXPECT_EQ(detail::passesDrawn() - before, plainPasses + 1) << "one decoding pass, whoever reads it";
        for (const auto& [x, y] : {std::pair{0, 0}, {5, 3}, {17, 30}, {31, 17}, {40, 9}, {63, 35}}) {
            if (x >= want.width || y >= want.height)
                continue;
            testing::expectPixel(got, x, y, want.at(x, y), 2e-3f);
        }
    }
    // A filter that reads each pixel once reads the frame itself.
    std::size_t before = detail::passesDrawn();
    renderFloat(colorMatrix(plain, {}), box);
    const std::size_t plainPasses = detail::passesDrawn() - before;
    before = detail::passesDrawn();
    renderFloat(colorMatrix(video, {}), box);
    EXPECT_EQ(detail::passesDrawn() - before, plainPasses);
}

} // namespace
} // namespace filterBlurTests
} // namespace ravelmoss::image

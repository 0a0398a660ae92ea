// Late-afternoon light: where the sun sits, that people hide it, the rim of
// light on the edge that faces it, the warm grade and haze, and the cap on
// standard-range frames.

#include "EffectTestSupport.h"

#include "core/effects/GoldenHour.h"
#include "platform/image/Kernel.h"
#include "platform/image/RenderHeadroom.h"

#include <cmath>

namespace goldenHourTests {

using namespace ravelmoss;
using namespace ravelmoss::testing;

namespace {

const Rect frame{0, 0, 128, 72};

image::Image block(int x0, int x1)
{
    return picture(128, 72, [=](int x, int) -> RGBA {
        const float v = (x >= x0 && x < x1) ? 1.0f : 0.0f;
        return {v, v, v, 1};
    });
}

Point brightestPixel(const Frame& f)
{
    Point best;
    float most = -1;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            if (f.at(x, y)[2] > most) {
                most = f.at(x, y)[2];
                best = {double(x), double(y)};
            }
    return best;
}

} // namespace

TEST(GoldenHour, theSunSitsLowFromATenthToNineTenthsOfTheWidth)
{
    image::RenderHeadroomScope hdr(2.0); // nothing capped: one brightest pixel
    const image::Image grey = solid({0.2f, 0.2f, 0.2f, 1}, 128, 72);
    for (const auto& [sun, x] : std::vector<std::pair<double, double>>{{0, 12.8}, {0.5, 64}, {1, 115.2}}) {
        EXPECT_EQ(goldenHourSun(frame, sun), (Point{x, 50.4}));
        const Point at = brightestPixel(render(renderGoldenHour(grey, std::nullopt, frame, 1, sun), frame));
        EXPECT_NEAR(at.x + 0.5, x, 2.0) << "sun " << sun;
        EXPECT_NEAR(at.y + 0.5, 50.4, 2.0) << "sun " << sun;
    }
}

TEST(GoldenHour, mixZeroGivesTheFrameAndPeopleHideTheSun)
{
    const image::Image grey = solid({0.2f, 0.2f, 0.2f, 1}, 128, 72);
    EXPECT_EQ(renderGoldenHour(grey, std::nullopt, frame, 0, 0.5).node(), grey.node());
    EXPECT_EQ(renderGoldenHour(grey, std::nullopt, Rect{}, 1, 0.5).node(), grey.node());

    // The sun at (64, 50.4): pixel (63, 50) lies on its disc.
    const Frame open = render(renderGoldenHour(grey, std::nullopt, frame, 1, 0.5), frame);
    const Frame hidden = render(renderGoldenHour(grey, block(0, 128), frame, 1, 0.5), frame);
    expectPixel(open, 63, 50, {1, 1, 1, 1}, 1e-3f); // capped at 1 on a standard-range frame
    EXPECT_LT(hidden.at(63, 50)[2], 0.6f);
    // Half the amount lies halfway between the frame and the full look.
    const Frame half = render(renderGoldenHour(grey, std::nullopt, frame, 0.5, 0.5), frame);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(half.at(10, 10)[std::size_t(c)], 0.5f * (0.2f + open.at(10, 10)[std::size_t(c)]), 2e-3f);
}

TEST(GoldenHour, highDynamicRangeFramesLetTheSunRiseAboveOne)
{
    image::RenderHeadroomScope hdr(2.0);
    const image::Image grey = solid({0.2f, 0.2f, 0.2f, 1}, 128, 72);
    const Frame f = render(renderGoldenHour(grey, std::nullopt, frame, 1, 0.5), frame);
    EXPECT_GT(f.at(63, 50)[0], 1.5f);
}

TEST(GoldenHourKernel, warmsAndHazesTheFrameAwayFromTheSun)
{
    // Flat grey 0.25, nobody: luma 0.25; the grade, then the haze at the
    // pixel's distance, then the sun's wide glow.
    const image::Image grey = solid({0.25f, 0.25f, 0.25f, 1});
    const image::Image nobody = solid({0, 0, 0, 1});
    const Point sun{54, 25};
    const double r = 1, h = 36;
    const Frame f = render(*goldenHourKernel.apply(Rect{0, 0, 64, 36},
                                                   {grey, nobody, nobody, image::Vec4{54, 25, 1, 36}, 1.0f}));
    const double dist = std::hypot(sun.x - 4.5, sun.y - 4.5);
    const double near = std::exp(-dist / (0.55 * h));
    const double haze = 0.06 + 0.32 * near;
    const double q = dist / r;
    const double glow = 0.8 * std::exp(-0.6 * q) + 0.35 * std::exp(-dist / (0.35 * h));
    const double graded[3] = {0.25 * 1.1 + 0.05 * 0.75, 0.25 * 0.98 + 0.03 * 0.75, 0.25 * 0.78};
    const double haze3[3] = {1, 0.75, 0.45}, glow3[3] = {1, 0.72, 0.38};
    for (int c = 0; c < 3; ++c) {
        const double want = std::pow(graded[c], 0.95) * (1 - haze) + haze3[c] * haze + glow3[c] * glow;
        EXPECT_NEAR(f.at(4, 4)[std::size_t(c)], float(want), 2e-3f) << "channel " << c;
    }
}

TEST(GoldenHourKernel, theEdgeOfAPersonThatFacesTheSunCatchesARim)
{
    // A person from x = 40 to 88 against one reaching the right edge: only
    // the edge at 88, facing the sun on the right, differs.
    const image::Image grey = solid({0.2f, 0.2f, 0.2f, 1}, 128, 72);
    const image::Vec4 sun{115.2f, 50.4f, 2.016f, 72};
    const auto drawn = [&](const image::Image& person) {
        return render(*goldenHourKernel.apply(frame, {grey, person, person, sun, 1.0f}), frame);
    };
    const Frame edged = drawn(block(40, 88)), solidToTheEdge = drawn(block(40, 128));
    const double dist = std::hypot(115.2 - 87.5, 50.4 - 20.5);
    const double rim = 0.35 + 0.9 * std::exp(-dist / (0.7 * 72));
    EXPECT_NEAR(edged.at(87, 20)[1] - solidToTheEdge.at(87, 20)[1], float(0.78 * rim), 3e-3f);
    EXPECT_NEAR(edged.at(87, 20)[2] - solidToTheEdge.at(87, 20)[2], float(0.45 * rim), 3e-3f);
    EXPECT_NEAR(edged.at(40, 20)[1], solidToTheEdge.at(40, 20)[1], 1e-4f);
}

} // namespace goldenHourTests

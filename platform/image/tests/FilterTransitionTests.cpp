// The transition filters: the picture at time 0, the target at time 1, and
// both on the way.

#include "platform/image/filters/Filters.h"
#include "platform/image/tests/TestSupport.h"

#include <stdexcept>
#include <utility>
#include <vector>
#include <gtest/gtest.h>

namespace ravelmoss::image {
namespace filterTransitionTests {
namespace {

using testing::Frame;
using testing::renderFloat;
using testing::RGBA;

TEST(FilterTransition, PictureAtTheStartTargetAtTheEndBothBetween)
{
    const Rect frame{0, 0, 64, 36};
    const Image red = Image::constant({1, 0, 0, 1}).cropped(frame);
    const Image blue = Image::constant({0, 0, 1, 1}).cropped(frame);
    const Image shading = Image::constant({1, 1, 1, 0.5f}).cropped({0, 0, 100, 100});
    const FilterVector extent{0, 0, 64, 36};
    struct Case {
        const char* name;
        std::vector<FilterArgument> settings;
    } cases[] = {
        {"CopyMachineTransition", {{"inputExtent", extent}, {"inputWidth", 10.0}}},
        {"BarsSwipeTransition", {{"inputWidth", 6.0}, {"inputBarOffset", 2.0}}},
        {"PageCurlTransition", {{"inputExtent", extent}, {"inputRadius", 6.0}, {"inputAngle", 2.6703537},
                                {"inputShadingImage", shading}}},
        {"RippleTransition", {{"inputExtent", extent}, {"inputCenter", FilterVector{32, 18}}, {"inputWidth", 12.0},
                              {"inputShadingImage", shading}}},
        {"SwipeTransition", {{"inputExtent", extent}, {"inputWidth", 12.0}, {"inputAngle", 3.14159265}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto at = [&](double time) {
            std::vector<FilterArgument> arguments{{"inputImage", red}, {"inputTargetImage", blue}, {"inputTime", time}};
            arguments.insert(arguments.end(), c.settings.begin(), c.settings.end());
            auto out = applyFilter(c.name, arguments);
            EXPECT_TRUE(out);
            return out ? renderFloat(*out) : Frame{};
        };
        const Frame start = at(0), end = at(1), middle = at(0.5);
        ASSERT_EQ(start.width, 64);
        for (auto [x, y] : {std::pair{0, 0}, {63, 35}, {32, 18}, {10, 30}}) {
            testing::expectPixel(start, x, y, {1, 0, 0, 1}, 5e-3f);
            testing::expectPixel(end, x, y, {0, 0, 1, 1}, 5e-3f);
        }
        int reddish = 0, bluish = 0;
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 64; ++x) {
                const auto p = middle.at(x, y);
                reddish += p[0] > 0.9f && p[2] < 0.1f;
                bluish += p[2] > 0.9f && p[0] < 0.1f;
            }
        EXPECT_GT(reddish, 100);
        EXPECT_GT(bluish, 100);
    }
    // Configured in one place, its time set and its output taken in another.
    Filter filter = Filter::named("SwipeTransition");
    filter.setValue("inputImage", red);
    filter.setValue("inputTargetImage", blue);
    filter.setValue("inputExtent", extent);
    filter.setValue("inputTime", 1.0);
    // A wrong kind or key fails loudly and changes nothing: the time stays 1.
    EXPECT_THROW(filter.setValue("inputTime", FilterVector{0, 0, 0, 0}), std::logic_error);
    EXPECT_THROW(filter.setValue("inputSpeed", 0.0), std::logic_error);
    testing::expectPixel(renderFloat(*filter.outputImage()), 5, 5, {0, 0, 1, 1}, 5e-3f);
    filter.setValue("inputTime", 0.0);
    testing::expectPixel(renderFloat(*filter.outputImage()), 5, 5, {1, 0, 0, 1}, 5e-3f);
    EXPECT_THROW(Filter::named("Swipe"), std::logic_error);
    // Without a target there is nothing to go to.
    EXPECT_FALSE(applyFilter("SwipeTransition", {{"inputImage", red}, {"inputTime", 0.5}}));
}

// Halfway through, the ripple's ring spans 12.4 to 24.4 pixels from the
// centre. Inside it the target and outside it the picture show as they are,
// neither moved nor lit, however far the ring's wave would have pushed
// them there; in the ring the target is pushed outwards and lit by the
// shading. Both pictures are ramps across, so that a move shows as a
// change of value.
TEST(FilterTransition, TheRippleMovesAndLightsOnlyWhatLiesInItsRing)
{
    const Rect frame{0, 0, 64, 36};
    auto ramp = [](int channel) {
        std::vector<RGBA> pixels(64 * 36);
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 64; ++x) {
                RGBA c{0, 0, 0, 1};
                c[std::size_t(channel)] = float(x) / 64;
                pixels[std::size_t(y * 64 + x)] = c;
            }
        return Image::fromPixelBuffer(testing::floatPicture(64, 36, pixels), ColorHandling::unmanaged).clampedToExtent();
    };
    auto out = applyFilter("RippleTransition", {{"inputImage", ramp(0)},
                                                {"inputTargetImage", ramp(2)},
                                                {"inputTime", 0.5},
                                                {"inputExtent", FilterVector{0, 0, 64, 36}},
                                                {"inputCenter", FilterVector{32, 18}},
                                                {"inputWidth", 12.0},
                                                {"inputScale", 6.0},
                                                {"inputShadingImage", Image::constant({1, 1, 1, 0.5f}).cropped({0, 0, 100, 100})}});
    ASSERT_TRUE(out);
    const Frame f = renderFloat(out->cropped(frame));
    // Inside the ring, a quarter of its width in (where the wave would
    // push by 7 pixels), and near the centre: the target, unmoved.
    for (int x : {41, 34, 23})
        testing::expectPixel(f, x, 18, {0, 0, float(x) / 64, 1}, 2e-3f);
    // Outside, a quarter of its width out (a push of 1.6 pixels), and in a corner: the picture.
    for (auto [x, y] : {std::pair{59, 18}, {5, 18}, {2, 2}, {61, 33}})
        testing::expectPixel(f, x, y, {float(x) / 64, 0, 0, 1}, 2e-3f);
    // A quarter of the way across the ring the target is read 4.4 pixels
    // further out and lit by half.
    const auto ring = f.at(47, 18);
    EXPECT_GT(ring[2], (47 + 3.0f) / 64);
    EXPECT_NEAR(ring[0], 0.5f, 0.02f);
    EXPECT_NEAR(ring[1], 0.5f, 0.02f);
}

} // namespace
} // namespace filterTransitionTests
} // namespace ravelmoss::image

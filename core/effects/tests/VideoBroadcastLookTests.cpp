// The video and broadcast looks where a number decides what is seen: the
// surveillance clock read off the picture at a given time, the window in
// which the hologram glitches as it appears and fades, and how many scan
// lines the scan-line look draws on a 1080-line frame.

#include "core/effects/EffectRenderer.h"
#include "core/render/kit/PixelFont.h"

#include "core/effects/tests/EffectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>

namespace ravelmoss {
namespace {

using image::Image;
using testing::Frame;

Effect effectOf(EffectKind::Value kind, const std::map<std::string, double>& values)
{
    Effect e = Effect::make(UUID(), kind);
    for (const auto& [k, v] : values)
        e.parameters[k] = v;
    return e;
}

// The clock reads 23:14:07 when the timeline starts and runs with it, one
// day round, on a date that never changes. Each reading is checked against
// the reading one second later: where the two texts differ, the look's ink
// follows the right one. Drawn at 640 × 360 over black, in 2-pixel dots,
// the clock's top-left corner 18 + 14 pixels up from the bottom.
TEST(SecurityCameraLook, ClockReadsTheTimelineTime)
{
    constexpr double W = 640, H = 360;
    const Rect rect{0, 0, W, H};
    const Image black = Image::constant({0, 0, 0, 1}).cropped(rect);
    const Effect camera = effectOf(EffectKind::securityCamera, {{"mix", 1}, {"lens", 0}});
    const double dot = 2, m = 0.05 * H;
    auto clockInk = [&](const std::string& time) {
        return testing::render(pixelTextOverlay("10-26-1996  " + time, black, {1, 1, 1, 1}, m, m + 7 * dot, dot),
                               rect);
    };
    struct Case {
        double seconds;
        const char* reads;
        const char* secondLater;
    } cases[] = {
        {0, "23:14:07", "23:14:08"},
        {0.97, "23:14:07", "23:14:08"},      // whole seconds only
        {52.5, "23:14:59", "23:15:00"},
        {2752.5, "23:59:59", "00:00:00"},
        {2753, "00:00:00", "00:00:01"},      // midnight, same date
        {2753 + 86400, "00:00:00", "00:00:01"},
        {-1, "23:14:06", "23:14:07"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        const auto drawn = EffectRenderer::look(camera, black, std::nullopt, std::nullopt, rect, H, c.seconds);
        ASSERT_TRUE(drawn);
        const Frame out = testing::render(*drawn, rect);
        const Frame right = clockInk(c.reads), wrong = clockInk(c.secondLater);
        int differing = 0, agreeing = 0;
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x) {
                const float a = right.at(x, y)[1], b = wrong.at(x, y)[1];
                if (std::abs(a - b) < 0.6f)
                    continue;
                ++differing;
                const float seen = out.at(x, y)[1];
                agreeing += a > b ? seen > 0.45f : seen < 0.25f;
            }
        EXPECT_GT(differing, 8);
        EXPECT_GE(agreeing, 0.9 * differing) << agreeing << " of " << differing;
    }
}

// The hologram glitches (a shifted band of snow) only when the layer's
// timing is known, the flicker is on, and the frame lies 0.1 to 0.45 s after
// the layer starts or before it ends. Every case is compared with the same
// frame drawn without timing, which never glitches.
TEST(HologramLook, GlitchesOnlyAsItAppearsAndFades)
{
    constexpr double W = 128, H = 72;
    const Rect rect{0, 0, W, H};
    // Upright stripes, so that a band shifted sideways shows.
    const Image stripes = testing::picture(int(W), int(H), [](int x, int) {
        const float v = (x / 4) % 2 ? 0.9f : 0.1f;
        return testing::RGBA{v, v, v, 1};
    });
    struct Case {
        double seconds, length, flicker;
        bool glitches;
    } cases[] = {
        {0.05, 10, 0.5, false}, {0.1, 10, 0.5, true},  {0.3, 10, 0.5, true},  {0.45, 10, 0.5, false},
        {5, 10, 0.5, false},    {9.8, 10, 0.5, true},  {9.6, 10, 0.5, true},  {9.5, 10, 0.5, false}, {9.95, 10, 0.5, false},
        {0.3, 10, 0, false},    {0.3, 10, 1, true},    {0.2, 0.3, 0.5, true}, // both windows at once
    };
    const double time = 12.34; // the video frame that seeds the band and the flicker
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.seconds << " of " << c.length << " s, flicker " << c.flicker);
        const Effect hologram = effectOf(EffectKind::hologram, {{"mix", 1}, {"flicker", c.flicker}});
        EffectRenderer::Listening timing;
        timing.seconds = c.seconds;
        timing.length = c.length;
        const auto timed = EffectRenderer::look(hologram, stripes, std::nullopt, timing, rect, H, time);
        const auto untimed = EffectRenderer::look(hologram, stripes, std::nullopt, std::nullopt, rect, H, time);
        ASSERT_TRUE(timed && untimed);
        const float difference = testing::largestDifference(testing::render(*timed, rect), testing::render(*untimed, rect));
        if (c.glitches)
            EXPECT_GT(difference, 0.1f);
        else
            EXPECT_LT(difference, 1e-3f);
    }
}

// The scan-line look on a 1080-line frame draws H / (9 × size + 2.5) lines,
// rounded: the strongest period down a column of the picture.
TEST(ScanlinesLook, LineCountFollowsTheSize)
{
    constexpr double W = 4, H = 1080;
    const Rect rect{0, 0, W, H};
    const Image grey = Image::constant({0.5f, 0.5f, 0.5f, 1}).cropped(rect);
    struct Case {
        double size;
        int lines;
    } cases[] = {{0, 432}, {0.3, 208}, {0.5, 154}, {1, 94}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const Effect scan = effectOf(EffectKind::scanlines, {{"intensity", 1}, {"size", c.size}});
        const auto drawn = EffectRenderer::look(scan, grey, std::nullopt, std::nullopt, rect, H, 0);
        ASSERT_TRUE(drawn);
        const Frame f = testing::render(*drawn, rect);
        std::vector<double> column(static_cast<std::size_t>(H));
        double mean = 0;
        for (int y = 0; y < int(H); ++y) {
            column[std::size_t(y)] = f.at(1, y)[1];
            mean += column[std::size_t(y)] / H;
        }
        int strongest = 0;
        double most = 0;
        for (int k = 20; k < int(H) / 2; ++k) {
            std::complex<double> sum;
            for (int y = 0; y < int(H); ++y)
                sum += (column[std::size_t(y)] - mean) * std::polar(1.0, -2 * std::numbers::pi * k * y / H);
            if (std::abs(sum) > most)
                most = std::abs(sum), strongest = k;
        }
        EXPECT_EQ(strongest, c.lines);
    }
}

} // namespace
} // namespace ravelmoss

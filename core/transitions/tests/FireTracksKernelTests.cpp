// The burning tracks of the time jump, the kernel alone, on a 64 × 36 frame
// whose tracks meet on the horizon at (32, 30) with the ground's bottom at
// y = 0: depth 30, spread 0.5, so a column a pixels from the centre line
// crosses the tracks at nearness n = a / 15. Flames are 10 pixels tall at
// nearness 1 (h = 10 n) and the edges fray by 0.2.

#include "platform/image/Kernel.h"
#include "platform/image/testing/PixelProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace ravelmoss {
namespace {

using image::Vec4;
using image::testing::Frame;

const image::Kernel* fireTracks()
{
    for (const image::Kernel* k : image::registeredKernels())
        if (k->name() == "fireTracks")
            return k;
    return nullptr;
}

TEST(FireTracksKernel, HeatBedsAndSpans)
{
    const image::Kernel* kernel = fireTracks();
    ASSERT_NE(kernel, nullptr);
    constexpr double horizon = 30, depth = 30, spread = 0.5, ragged = 0.2, height = 10;
    const Vec4 ground{32, float(horizon), float(spread), 0};
    struct Case {
        const char* name;
        float far, nearEnd, heat, time;
        bool empty;      // nothing at all is drawn
        bool bedOnly;    // nothing above the burning bed, and only soot on it
        bool tallFlames; // flames stand well above the bed somewhere
    } cases[] = {
        // far × (1 − ragged) = 1.6 is beyond near × (1 + ragged) = 0.6: no column burns.
        {"empty span", 2.0f, 0.5f, 1, 0.7f, true, false, false},
        {"empty span, other time", 2.0f, 0.5f, 1, 3.1f, true, false, false},
        // Heat 0: no flame rises more than 0.02 h above the bed, whose colour
        // is soot, and the ground is not lit.
        {"cold", 0.5f, 2.0f, 0, 0.7f, false, true, false},
        {"cold, other time", 0.5f, 2.0f, 0, 3.1f, false, true, false},
        // Heat 1: tall bright flames, no channel above 1.
        {"hot", 0.5f, 2.0f, 1, 0.7f, false, false, true},
        {"hot, other time", 0.5f, 2.0f, 1, 3.1f, false, false, true},
        {"warm", 0.5f, 2.0f, 0.5f, 0.7f, false, false, true},
    };
    const Rect frame{0, 0, 64, 36};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = kernel->apply(frame, {ground, Vec4{c.far, c.nearEnd, float(height), float(ragged)},
                                               Vec4{c.time, c.heat, 0, 0}});
        ASSERT_TRUE(out);
        const Frame f = image::testing::renderByPixel(*out, frame);
        ASSERT_TRUE(image::testing::allFinite(f));
        float most = 0, alphaMost = 0;
        int inked = 0, highFlames = 0;
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 64; ++x) {
                const auto p = f.at(x, y);
                most = std::max({most, p[0], p[1], p[2]});
                alphaMost = std::max(alphaMost, p[3]);
                if (p[3] <= 1e-3f)
                    continue;
                ++inked;
                // The pixel's centre, its nearness, and the highest the bed
                // can reach in its column (the far edge of the strip).
                const double px = x + 0.5, py = y + 0.5;
                const double n = std::abs(px - 32) / spread / depth;
                const double h = std::max(height * n, 1.0);
                const double bedTop = horizon - n / (1 + ragged) * depth;
                if (py > bedTop + 0.3 * h)
                    ++highFlames;
                if (c.bedOnly) {
                    EXPECT_LE(py, bedTop + 0.03 * h + 0.5) << "flame above the bed at " << x << ", " << y;
                    // Soot (0.045, 0.04, 0.038) with the bed's alpha, no wet light.
                    EXPECT_NEAR(p[0], 0.045f * p[3], 2e-3f) << x << ", " << y;
                    EXPECT_NEAR(p[1], 0.040f * p[3], 2e-3f) << x << ", " << y;
                    EXPECT_NEAR(p[2], 0.038f * p[3], 2e-3f) << x << ", " << y;
                }
            }
        if (c.empty) {
            EXPECT_EQ(inked, 0);
            continue;
        }
        EXPECT_GT(inked, 0);
        EXPECT_LE(most, 1.0f + 1e-3f);
        EXPECT_LE(alphaMost, 1.0f + 1e-3f);
        if (c.tallFlames) {
            EXPECT_GT(highFlames, 10);
            EXPECT_GT(most, 0.9f) << "bright enough that the cap at 1 matters";
        }
    }
}

} // namespace
} // namespace ravelmoss

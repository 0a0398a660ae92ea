// The time jump, probed where its timeline says what a viewer sees.

#include "core/transitions/scripted/movie/TimeJump.h"
#include "core/transitions/tests/MovieTestSupport.h"

#include <algorithm>
#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::timeJumpTests {
namespace {

using namespace testing;
using movietesting::blue;
using movietesting::draw; // not the drawing namespace
using movietesting::count;
using image::Image;

TEST(MovieTransitions, theTimeJumpStrikesArcsHidesTheCutInAFlashAndLeavesFireTracks)
{
    const Image dim = solid({0.2f, 0.2f, 0.2f, 1});
    // Arcs strike while the charge builds: white-hot bolt cores.
    const Frame arcs = draw(TransitionKind::timeJump, dim, solid(blue), 0.3);
    EXPECT_GE(count(arcs, 0, 0, 64, 36, [](RGBA c) { return c[0] > 0.6f && c[1] > 0.6f && c[2] > 0.6f; }), 3);
    // At 0.43 the flash is full over the jump point (32, 14.4).
    const RGBA flash = draw(TransitionKind::timeJump, dim, solid(blue), 0.43).at(32, 14);
    EXPECT_GT(std::min({flash[0], flash[1], flash[2]}), 0.8f);
    // Fire on the ground after the cut: orange below the horizon.
    const Frame fire = draw(TransitionKind::timeJump, dim, solid({0, 0, 0.2f, 1}), 0.8);
    EXPECT_GT(count(fire, 0, 0, 64, 14, [](RGBA c) { return c[0] > 0.3f && c[0] > c[2]; }), 3);
    // At the end, the incoming picture.
    EXPECT_LT(largestDifference(draw(TransitionKind::timeJump, dim, solid(blue), 0.999), testing::render(solid(blue))),
              3e-3f);
}

// sRGB-encoded to linear light.
double linear(double v)
{
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double smoothstep(double e0, double e1, double x)
{
    const double y = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return y * y * (3 - 2 * y);
}

// The time jump's tints and lights are written as sRGB colours; each is
// probed where it shows alone, on 320 × 180 frames (J at (160, 72), m 180,
// R 183.6).
TEST(MovieTransitions, theTimeJumpsColdTintGlowAndFlashAreItsSRGBColours)
{
    const Rect big{0, 0, 320, 180};
    const Image black = solid({0, 0, 0, 1}, 320, 180);

    // At 0.75 (t = 0.537) the incoming grey 0.8 is exposed by 0.5 k EV and
    // tinted towards sRGB (0.5, 0.75, 1.0), linear (0.214, 0.523, 1), with
    // intensity 0.45 k, k = 1 − smoothstep(0.1, 0.75, t). Flash and smoke are
    // gone, the fire burns below the horizon and the white pulses are below
    // 0.001: along the top the tint shows alone, screens only adding a little.
    {
        const Frame f = draw(TransitionKind::timeJump, black, solid({0.8f, 0.8f, 0.8f, 1}, 320, 180), 0.75, big);
        const double t = (0.75 - 0.46) / 0.54, k = 1 - smoothstep(0.1, 0.75, t);
        const double exposed = 0.8 * std::exp2(0.5 * k), intensity = 0.45 * k;
        const double cold[3] = {linear(0.5), linear(0.75), linear(1.0)};
        for (int x : {1, 160, 318})
            for (std::size_t c = 0; c < 3; ++c) {
                const double want = exposed * (1 - intensity + intensity * cold[c]);
                EXPECT_NEAR(f.at(x, 178)[c], want + 0.003, 0.006) << "tint at (" << x << ", 178) channel " << c;
            }
    }

    // At 0.3 the charge is c = smoothstep(0.1, 1, 0.75)^1.6 = 0.716 and the
    // violet glow A, sRGB (0.45 c, 0.4 c, 0.85 c), linear (0.085, 0.067,
    // 0.328), fades to black over m (0.25 + 0.5 c) = 109 stretched 1.7
    // across. Left of and above J, outside the white glow B and away from
    // the bolts, the outgoing black shows A's hue: blue 3.9 times red (as
    // linear values taken unconverted, 1.9). The lightning's light, near
    // white, moves it a little.
    {
        const Frame f = draw(TransitionKind::timeJump, black, black, 0.3, big);
        for (auto [x, y] : {std::pair{64, 72}, {64, 99}, {96, 139}, {128, 159}}) {
            const RGBA a = f.at(x, y);
            ASSERT_GT(a[0], 0.005f) << "no glow at (" << x << ", " << y << ")";
            EXPECT_NEAR(a[2] / a[0], 3.88, 0.9) << "glow at (" << x << ", " << y << ")";
        }
    }

    // At 0.395 the flash begins, f = smoothstep(0.39, 0.42, 0.395) = 0.0741,
    // before any smoke. In the top corners, outside both charge glows, the
    // black shows only the wide flash, sRGB (0.45 f, 0.6 f, 0.35 f), faded
    // by its distance from J (stretched 1.2 across) over 1.3 R.
    {
        const Frame f = draw(TransitionKind::timeJump, black, black, 0.395, big);
        const double flash = smoothstep(0.39, 0.42, 0.395), R = std::hypot(320.0, 180.0) / 2;
        const double colour[3] = {linear(0.45 * flash), linear(0.6 * flash), linear(0.35 * flash)};
        for (int x : {0, 319}) {
            const double r = std::hypot((x + 0.5 - 160) / 1.2, 179.5 - 72);
            const double fade = 1 - std::min(r / (1.3 * R), 1.0);
            for (std::size_t c = 0; c < 3; ++c)
                EXPECT_NEAR(f.at(x, 179)[c], colour[c] * fade, 0.0015) << "flash at (" << x << ", 179) channel " << c;
        }
    }
}

} // namespace
} // namespace ravelmoss::timeJumpTests

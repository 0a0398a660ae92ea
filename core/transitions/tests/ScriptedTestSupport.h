#pragma once

// Helpers of the scripted transitions' tests: a frame of a kind drawn through
// the dispatch at 64 × 36, pixel counts and shares, and the checks every kind
// passes.

#include "core/transitions/TransitionRenderer.h"
#include "core/transitions/tests/TransitionTestSupport.h"

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ravelmoss::testing {

inline constexpr Rect smallFrame{0, 0, 64, 36};

inline Frame drawKind(TransitionKind kind, const image::Image& from, const image::Image& to, double p,
                      int frames = 30, Rect extent = smallFrame, std::optional<double> setting = std::nullopt,
                      const std::optional<std::vector<std::string>>& script = std::nullopt)
{
    return render(TransitionRenderer::render(from, to, kind, p, extent, frames, std::nullopt, setting, script),
                  extent);
}

// How many pixels pass a test.
inline int countPixels(const Frame& f, const std::function<bool(RGBA)>& test, int x0 = 0, int y0 = 0, int x1 = -1,
                       int y1 = -1)
{
    if (x1 < 0) x1 = f.width;
    if (y1 < 0) y1 = f.height;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += test(f.at(x, y));
    return n;
}

// Which of red, green and blue clearly leads (half as much again as either
// other, and above 0.02), or −1: the hue a viewer would name.
inline int leadingChannel(RGBA c)
{
    for (int k = 0; k < 3; ++k) {
        bool leads = c[std::size_t(k)] > 0.02f;
        for (int o = 0; o < 3; ++o)
            if (o != k) leads = leads && c[std::size_t(k)] > 1.5f * c[std::size_t(o)];
        if (leads) return k;
    }
    return -1;
}

// The progress at which the frame renderer draws frame i of a transition n
// frames long.
inline double progressOf(int i, int n) { return double(i + 1) / double(n + 1); }

// The share of a frame's pixels within `tolerance` of a colour in red, green
// and blue.
inline float share(const Frame& f, RGBA want, float tolerance)
{
    int near = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const RGBA got = f.at(x, y);
            bool ok = true;
            for (int c = 0; c < 3; ++c) ok = ok && std::abs(got[c] - want[c]) <= tolerance;
            near += ok;
        }
    return float(near) / float(f.width * f.height);
}

// Every scripted kind: finite and the same each time it draws a frame, at
// several points of its course, and finite in a one-pixel frame.
inline void expectFiniteAndRepeatable(TransitionKind kind)
{
    SCOPED_TRACE(std::string(kind.rawValue()));
    const image::Image red = solid({1, 0, 0, 1}), blue = solid({0, 0, 1, 1});
    for (double p : {0.1, 0.3, 0.5, 0.7, 0.9}) {
        const Frame a = drawKind(kind, red, blue, p);
        ASSERT_EQ(a.width, 64);
        EXPECT_EQ(largestDifference(a, drawKind(kind, red, blue, p)), 0.0f) << p;
        for (float v : a.rgba) ASSERT_TRUE(std::isfinite(v)) << p;
    }
    const Frame tiny = drawKind(kind, solid({1, 0, 0, 1}, 1, 1), solid({0, 0, 1, 1}, 1, 1), 0.45, 30, {0, 0, 1, 1});
    ASSERT_EQ(tiny.width, 1);
    for (float v : tiny.rgba) EXPECT_TRUE(std::isfinite(v));
}

} // namespace ravelmoss::testing

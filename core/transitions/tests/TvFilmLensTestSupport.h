#pragma once

// Measures shared by the tests of the wipe, lens, television and film
// transitions, whose pictures carry grain, dust and on-screen text.

#include "core/transitions/TransitionRenderer.h"
#include "core/transitions/tests/TransitionTestSupport.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ravelmoss::testing {

// A working-space level of an sRGB-encoded one.
inline float linear(float srgb) { return srgb <= 0.04045f ? srgb / 12.92f : std::pow((srgb + 0.055f) / 1.055f, 2.4f); }

inline float luminance(const RGBA& c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; }

// The progress at which the frame renderer draws frame i of 30.
inline double atFrame(int i) { return (i + 1) / 31.0; }

// The median of one channel over a square of pixels from (x0, y0) up and
// right, which grain, dust and a stray hair do not move.
inline float median(const Frame& f, int x0, int y0, int channel, int size = 7)
{
    std::vector<float> values;
    for (int y = y0; y < y0 + size; ++y)
        for (int x = x0; x < x0 + size; ++x)
            values.push_back(f.at(x, y)[std::size_t(channel)]);
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// Pixels of a region whose every colour channel is above a level.
inline int brightPixels(const Frame& f, const Rect& r, float level)
{
    int count = 0;
    for (int y = int(r.minY()); y < int(r.maxY()); ++y)
        for (int x = int(r.minX()); x < int(r.maxX()); ++x) {
            const RGBA c = f.at(x, y);
            count += c[0] > level && c[1] > level && c[2] > level;
        }
    return count;
}

// A transition of 30 frames between two plain colours over `bounds`,
// rendered.
inline Frame drawBetweenColours(TransitionKind kind, double p, const Rect& bounds, RGBA from, RGBA to)
{
    const int w = int(bounds.width), h = int(bounds.height);
    return render(TransitionRenderer::render(solid(from, w, h), solid(to, w, h), kind, p, bounds, 30), bounds);
}

} // namespace ravelmoss::testing

// The television and film transitions' tests: two colours and a kind drawn
// between them over a small or a wider frame.
namespace ravelmoss::twocolours {

using testing::Frame;
using testing::RGBA;

inline constexpr Rect frame{0, 0, 64, 36};
inline constexpr Rect wide{0, 0, 320, 180};
inline constexpr RGBA A{0.8f, 0.2f, 0.1f, 1};
inline constexpr RGBA B{0.1f, 0.3f, 0.9f, 1};
inline constexpr RGBA black{0, 0, 0, 1};

inline Frame draw(TransitionKind kind, double p, Rect bounds = frame, RGBA from = A, RGBA to = B)
{
    return testing::drawBetweenColours(kind, p, bounds, from, to);
}

} // namespace ravelmoss::twocolours

// The lens transitions' tests: a kind drawn between two pictures, with the
// transition's setting, over the small frame or bounds of their own.
namespace ravelmoss::lenspictures {

using testing::Frame;
using testing::RGBA;
using twocolours::A;
using twocolours::B;
using twocolours::black;
using twocolours::frame;

inline Frame draw(TransitionKind kind, double p, const image::Image& from = testing::solid(A),
                  const image::Image& to = testing::solid(B), std::optional<double> setting = std::nullopt,
                  Rect bounds = frame)
{
    return testing::render(TransitionRenderer::render(from, to, kind, p, bounds, 30, std::nullopt, setting), bounds);
}

// The left half one colour, the right half the other.
inline image::Image halves(RGBA left, RGBA right, int w = 64, int h = 36)
{
    return testing::picture(w, h, [=](int x, int) { return x < w / 2 ? left : right; });
}

} // namespace ravelmoss::lenspictures

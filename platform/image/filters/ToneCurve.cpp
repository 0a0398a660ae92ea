/*
 * Supplies what a kernel needs to apply a tone curve among its own steps: program text to put
 * ahead of its source, and the six vectors the curve function takes after the colour. The vectors
 * come from a spline through the kept points: where the segments start, the end point with its
 * slope, then four cubics.
 */
#include "platform/image/filters/ToneCurve.h"

#include "platform/image/filters/FilterFormulas.h"
#include "RavelmossImageSources.h"

#include <algorithm>
#include <string_view>

namespace ravelmoss::image {

std::string toneCurveProgramText()
{
    return std::string(embedded::RavelmossImageSources("platform/image/filters/FilterCommon.glsl")) + "\n"
        + std::string(embedded::RavelmossImageSources("platform/image/filters/ToneCurve.glsl")) + "\n";
}

std::optional<std::array<Vec4, 6>> toneCurveArguments(const std::array<FilterVector, 5>& points)
{
    std::array<formulas::Vec2, 5> p;
    for (std::size_t i = 0; i < 5; ++i)
        p[i] = {points[i][0], points[i][1]};
    const formulas::ToneSpline spline = formulas::toneSpline(p);
    const int n = spline.segments;
    // Must come before the last segment is looked up at n - 1.
    if (n == 0)
        return std::nullopt;
    // Segments the curve does not have begin where no value reaches.
    const double never = 1e30;
    const auto& x = spline.x;
    auto knot = [&](int i) { return float(i < n ? x[std::size_t(i)] : never); };
    // The straight line the curve continues along past its last point.
    const auto& k = spline.coefficients[std::size_t(n - 1)];
    const double h = x[std::size_t(n)] - x[std::size_t(n - 1)];
    // Both use the distance from the segment's start: coefficients 0, 1, 0, 0 with h = 1 give endY
    // 1 and slope 1.
    const double endY = k[0] + h * (k[1] + h * (k[2] + h * k[3]));
    const double slope = k[1] + h * (2 * k[2] + 3 * h * k[3]);
    auto segment = [&](int i) {
        // Missing segments repeat the last one, which keeps the index in range.
        const auto& c = spline.coefficients[std::size_t(std::min(i, n - 1))];
        return Vec4{float(c[0]), float(c[1]), float(c[2]), float(c[3])};
    };
    return std::array<Vec4, 6>{Vec4{knot(0), knot(1), knot(2), knot(3)},
                               Vec4{float(x[std::size_t(n)]), float(endY), float(slope), 0},
                               segment(0), segment(1), segment(2), segment(3)};
}

} // namespace ravelmoss::image

#pragma once

#include <array>
#include <optional>

// The formulas of the built-in filters on one pixel, in plain C++: the
// definition the GLSL programs follow, the source of the numbers some of them
// are given (matrices, spline coefficients, blur plans), and what the tests
// compare rendered pixels with. Colours are premultiplied RGBA in the working
// space (linear light) unless a name says otherwise.
namespace ravelmoss::image::formulas {

using Rgba = std::array<double, 4>;
using Vec2 = std::array<double, 2>;
using Vec4 = std::array<double, 4>;
using Matrix3 = std::array<std::array<double, 3>, 3>;

Rgba unpremultiplied(const Rgba& c);
Rgba premultiplied(const Rgba& c);

// The sRGB transfer function, extended: odd about 0, so values below 0 and
// above 1 go through unchanged in sign.
double srgbToLinear(double v);
double linearToSrgb(double v);
// A colour given as sRGB-encoded, unpremultiplied components (as callers
// write them) in the working space, premultiplied.
Rgba workingColour(const Rgba& srgb);

// Colour adjustments.
Rgba colorMatrix(const Rgba& c, const Vec4& r, const Vec4& g, const Vec4& b, const Vec4& a, const Vec4& bias);
Rgba colorClamp(const Rgba& c, const Vec4& minimum, const Vec4& maximum);
Rgba colorControls(const Rgba& c, double saturation, double brightness, double contrast);
Rgba exposureAdjust(const Rgba& c, double ev);
Rgba gammaAdjust(const Rgba& c, double power);
Matrix3 hueRotation(double angle);
// White balance from the light of `neutral` (kelvin, tint) to `target`, on
// linear sRGB.
Matrix3 temperatureAndTintMatrix(const Vec2& neutral, const Vec2& target);
Rgba applyMatrix(const Rgba& c, const Matrix3& m);

// A natural cubic spline through five points, x increasing (points with x
// not above the previous one are dropped): segment i covers x[i]...x[i+1]
// with y = a + b t + c t^2 + d t^3, t = x - x[i]. Outside the first and last
// point the curve continues along its end tangent.
struct ToneSpline {
    std::array<double, 5> x{};
    std::array<std::array<double, 4>, 4> coefficients{};
    int segments = 0;
    double evaluate(double v) const;
};
ToneSpline toneSpline(const std::array<Vec2, 5>& points);

// Compositing, S the image over D the background, both premultiplied.
Rgba sourceOver(const Rgba& s, const Rgba& d);
Rgba sourceIn(const Rgba& s, const Rgba& d);
Rgba sourceOut(const Rgba& s, const Rgba& d);
Rgba addition(const Rgba& s, const Rgba& d);
Rgba maximum(const Rgba& s, const Rgba& d);
Rgba multiply(const Rgba& s, const Rgba& d);
Rgba screen(const Rgba& s, const Rgba& d);
Rgba overlay(const Rgba& s, const Rgba& d);
Rgba subtract(const Rgba& s, const Rgba& d);
Rgba blendWithMask(const Rgba& s, const Rgba& d, double mask);

// Generators: the mixing weight t of the second colour at point p.
double linearGradientWeight(const Vec2& p, const Vec2& p0, const Vec2& p1);
double smoothLinearGradientWeight(const Vec2& p, const Vec2& p0, const Vec2& p1);
double radialGradientWeight(const Vec2& p, const Vec2& centre, double r0, double r1);
// The weight of the first colour.
double gaussianGradientWeight(const Vec2& p, const Vec2& centre, double radius);
Rgba mix(const Rgba& a, const Rgba& b, double t);

// How a Gaussian blur of standard deviation sigma is run: `halvings`
// reductions by 2 (each a small 1-3-3-1 blur of its own) first, then a separable blur of
// `residualSigma` in the reduced pixels, then bilinear enlargement back.
// The residual stays at most `maxSigma` reduced pixels: 4 keeps a blur
// close to the full-size formula; a glow, smooth by nature, takes 2 and so
// one more halving.
struct BlurPlan {
    int halvings = 0;
    double residualSigma = 0;
};
BlurPlan gaussianBlurPlan(double sigma, double maxSigma = 4);

// One direction of a Gaussian out to ceil(3 sigma) pixels, as a centre tap
// of weight `centre` and, on each side, `pairs` reads at `offsets` of weight
// `weights`: read i takes the taps 2i + 1 and 2i + 2 at once, placed between
// them at their weights' centre (the last one alone when the radius is odd).
// The weights are normalised: centre + 2 x the sum of weights is 1. Up to
// sigma 4, six pairs.
struct GaussianTaps {
    double centre = 1;
    int pairs = 0;
    std::array<double, 6> offsets{}, weights{};
};
GaussianTaps gaussianTaps(double sigma);

// A Gaussian narrow enough to be drawn in one pass of nine reads: taps at
// 0 and +-1, +-2 pixels on each axis (what lies further out weighs under
// 1/1000 in all), the pair at 1 and 2 read together at `offset`. `centre`
// and `pair` are the normalised weights of the centre tap and of each side's
// pair. Nothing for a wider Gaussian.
struct NarrowGaussian {
    double offset = 1, centre = 1, pair = 0;
};
std::optional<NarrowGaussian> narrowGaussian(double sigma);

// How a motion blur of `reads` evenly spaced reads (odd) is run: `first`
// reads one spacing apart, then, when `second` is more than 1, `second`
// reads `first` spacings apart over the first pass, which together read
// first x second evenly spaced points (at least `reads`, both odd). A
// second pass costs about as much as a handful of reads, so short streaks
// stay one pass.
struct StreakPlan {
    int first = 1;
    int second = 1;
    bool operator==(const StreakPlan&) const = default;
};
StreakPlan motionBlurPlan(int reads);

// How a zoom blur of `amount` pixels is run: `first` evenly spaced reads
// from each pixel towards the centre, after, when `second` is more than 1,
// a pass of `second` reads `first` spacings apart, which together read
// first x second evenly spaced points of the streak. A streak is read at least once a pixel up to 48
// pixels long and at 49 points when longer, so its cost stays that of 14
// reads however long it is. Passes read 4 or 7 times.
StreakPlan zoomBlurPlan(double amount);

// Where a zoom blur read as runs (two passes, `plan.first` points a fixed
// `spacing` apart in a run) gives way, towards the centre, to its streaks
// read point by point. A pixel's streak there ends so near the centre that
// the runs it would read are cut short by it or reach across it, and their
// weights no longer add up to its even streak: rings. Within `inner`
// pixels of the centre every streak is read whole, at each pixel of its
// length (at 49 points when longer); out to `outer` the two are blended.
// Nothing (all 0) for a blur read in one pass. Runs worked out at a reduced
// size are laid at full size within `full` pixels of the centre, where the
// streaks converge (blended over the 16 pixels within).
struct ZoomNear {
    double inner = 0, outer = 0, full = 0;
    bool operator==(const ZoomNear&) const = default;
};
ZoomNear zoomBlurNear(double amount, const StreakPlan& plan, bool reduced);

// How long the streak of a zoom blur of `amount` is at `distance` from
// its centre: the middle stays sharp, the edges smear by at most `amount`.
double zoomStreakLength(double amount, double distance);

// Where a direction at `angle` (radians) crosses the rectangle (x, y,
// width, height): the direction, and where the rectangle starts along it and
// how far it reaches, in the single precision the transition programs take.
struct Sweep {
    float dx = 0, dy = 0, from = 0, span = 0;
};
Sweep sweep(double angle, const Vec4& rect);

// The page curl's cylinder at `time` on `page` (x, y, width, height): its
// direction, where its axis lies along it and its radius (at least 1). The
// axis starts just past the page's far edge (nothing curled) and ends where
// the cylinder and the folded-over back have both left the page.
struct PageCurlCylinder {
    float dx = 0, dy = 0, axis = 0, radius = 1;
};
PageCurlCylinder pageCurlCylinder(double angle, double radius, double time, const Vec4& page);

} // namespace ravelmoss::image::formulas

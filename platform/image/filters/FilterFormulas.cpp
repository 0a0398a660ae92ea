#include "platform/image/filters/FilterFormulas.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace ravelmoss::image::formulas {

namespace {

double dot(const Rgba& c, const Vec4& v)
{
    return c[0] * v[0] + c[1] * v[1] + c[2] * v[2] + c[3] * v[3];
}

Matrix3 multiplied(const Matrix3& a, const Matrix3& b)
{
    Matrix3 m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                m[i][j] += a[i][k] * b[k][j];
    return m;
}

std::array<double, 3> times(const Matrix3& m, const std::array<double, 3>& v)
{
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// Chromaticity of a black body (Kim et al.'s fit of the Planckian locus),
// moved off the locus by the tint: one unit of tint is 0.0001 in CIE 1960
// uv, positive towards green.
Vec2 whitePoint(double kelvin, double tint)
{
    const double t = std::clamp(kelvin, 1667.0, 25000.0);
    const double t2 = t * t, t3 = t2 * t;
    const double x = t <= 4000 ? -0.2661239e9 / t3 - 0.2343589e6 / t2 + 0.8776956e3 / t + 0.179910
                               : -3.0258469e9 / t3 + 2.1070379e6 / t2 + 0.2226347e3 / t + 0.240390;
    const double x2 = x * x, x3 = x2 * x;
    const double y = t <= 2222   ? -1.1063814 * x3 - 1.34811020 * x2 + 2.18555832 * x - 0.20219683
                     : t <= 4000 ? -0.9549476 * x3 - 1.37418593 * x2 + 2.09137015 * x - 0.16748867
                                 : 3.0817580 * x3 - 5.87338670 * x2 + 3.75112997 * x - 0.37001483;
    if (tint == 0 || !std::isfinite(tint))
        return {x, y};
    // To uv, step perpendicular to the locus (its tangent from a nearby
    // temperature), and back.
    auto toUV = [](double cx, double cy) {
        const double d = -2 * cx + 12 * cy + 3;
        return Vec2{4 * cx / d, 6 * cy / d};
    };
    const Vec2 uv = toUV(x, y);
    const Vec2 near = whitePoint(t * 1.01, 0);
    const Vec2 uvNear = toUV(near[0], near[1]);
    double tu = uvNear[0] - uv[0], tv = uvNear[1] - uv[1];
    const double len = std::hypot(tu, tv);
    if (len <= 0)
        return {x, y};
    tu /= len;
    tv /= len;
    // The normal pointing to larger v (green).
    double nu = -tv, nv = tu;
    if (nv < 0) {
        nu = -nu;
        nv = -nv;
    }
    const double u = uv[0] + nu * tint * 1e-4, v = uv[1] + nv * tint * 1e-4;
    const double d = 2 * u - 8 * v + 4;
    return {3 * u / d, 2 * v / d};
}

} // namespace

Rgba unpremultiplied(const Rgba& c)
{
    if (c[3] <= 0)
        return {0, 0, 0, c[3]};
    return {c[0] / c[3], c[1] / c[3], c[2] / c[3], c[3]};
}

Rgba premultiplied(const Rgba& c)
{
    return {c[0] * c[3], c[1] * c[3], c[2] * c[3], c[3]};
}

double srgbToLinear(double v)
{
    const double a = std::abs(v);
    const double l = a <= 0.04045 ? a / 12.92 : std::pow((a + 0.055) / 1.055, 2.4);
    return std::copysign(l, v);
}

double linearToSrgb(double v)
{
    const double a = std::abs(v);
    const double e = a <= 0.0031308 ? a * 12.92 : 1.055 * std::pow(a, 1 / 2.4) - 0.055;
    return std::copysign(e, v);
}

Rgba workingColour(const Rgba& srgb)
{
    return premultiplied({srgbToLinear(srgb[0]), srgbToLinear(srgb[1]), srgbToLinear(srgb[2]), srgb[3]});
}

Rgba colorMatrix(const Rgba& c, const Vec4& r, const Vec4& g, const Vec4& b, const Vec4& a, const Vec4& bias)
{
    const Rgba u = unpremultiplied(c);
    return premultiplied(
        {dot(u, r) + bias[0], dot(u, g) + bias[1], dot(u, b) + bias[2], dot(u, a) + bias[3]});
}

Rgba colorClamp(const Rgba& c, const Vec4& minimum, const Vec4& maximum)
{
    Rgba u = unpremultiplied(c);
    for (int i = 0; i < 4; ++i)
        u[i] = std::min(std::max(u[i], minimum[i]), maximum[i]);
    return premultiplied(u);
}

Rgba colorControls(const Rgba& c, double saturation, double brightness, double contrast)
{
    Rgba u = unpremultiplied(c);
    const double luminance = 0.2125 * u[0] + 0.7154 * u[1] + 0.0721 * u[2];
    for (int i = 0; i < 3; ++i) {
        double v = luminance + (u[i] - luminance) * saturation;
        v += brightness;
        u[i] = (v - 0.5) * contrast + 0.5;
    }
    return premultiplied(u);
}

Rgba exposureAdjust(const Rgba& c, double ev)
{
    const double f = std::exp2(ev);
    return {c[0] * f, c[1] * f, c[2] * f, c[3]};
}

Rgba gammaAdjust(const Rgba& c, double power)
{
    Rgba u = unpremultiplied(c);
    for (int i = 0; i < 3; ++i)
        u[i] = std::copysign(std::pow(std::abs(u[i]), power), u[i]);
    return premultiplied(u);
}

Matrix3 hueRotation(double angle)
{
    const double c = std::cos(angle), s = std::sin(angle) / std::sqrt(3.0), k = (1 - c) / 3;
    return {{{c + k, k - s, k + s}, {k + s, c + k, k - s}, {k - s, k + s, c + k}}};
}

Matrix3 temperatureAndTintMatrix(const Vec2& neutral, const Vec2& target)
{
    static const Matrix3 bradford{{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
    static const Matrix3 bradfordInverse{
        {{0.9869929, -0.1470543, 0.1599627}, {0.4323053, 0.5183603, 0.0492912}, {-0.0085287, 0.0400428, 0.9684867}}};
    static const Matrix3 xyzFromRgb{{{0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}}};
    static const Matrix3 rgbFromXyz{{{3.2406, -1.5372, -0.4986}, {-0.9689, 1.8758, 0.0415}, {0.0557, -0.2040, 1.0570}}};
    if (neutral == target)
        return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    auto lms = [&](const Vec2& white) {
        const Vec2 xy = whitePoint(white[0], white[1]);
        return times(bradford, {xy[0] / xy[1], 1.0, (1 - xy[0] - xy[1]) / xy[1]});
    };
    const auto from = lms(neutral), to = lms(target);
    const Matrix3 scale{{{to[0] / from[0], 0, 0}, {0, to[1] / from[1], 0}, {0, 0, to[2] / from[2]}}};
    return multiplied(rgbFromXyz, multiplied(bradfordInverse, multiplied(scale, multiplied(bradford, xyzFromRgb))));
}

Rgba applyMatrix(const Rgba& c, const Matrix3& m)
{
    const auto v = times(m, {c[0], c[1], c[2]});
    return {v[0], v[1], v[2], c[3]};
}

double ToneSpline::evaluate(double v) const
{
    if (segments == 0)
        return v;
    if (v <= x[0]) {
        return coefficients[0][0] + coefficients[0][1] * (v - x[0]);
    }
    if (v >= x[segments]) {
        const auto& k = coefficients[segments - 1];
        const double h = x[segments] - x[segments - 1];
        const double end = k[0] + k[1] * h + k[2] * h * h + k[3] * h * h * h;
        const double slope = k[1] + 2 * k[2] * h + 3 * k[3] * h * h;
        return end + slope * (v - x[segments]);
    }
    int i = 0;
    while (i + 1 < segments && v > x[i + 1])
        ++i;
    const auto& k = coefficients[i];
    const double t = v - x[i];
    return k[0] + k[1] * t + k[2] * t * t + k[3] * t * t * t;
}

std::optional<NarrowGaussian> narrowGaussian(double sigma)
{
    if (!(sigma > 0))
        return std::nullopt;
    const double k = -0.5 / (sigma * sigma);
    const double e1 = std::exp(k), e2 = std::exp(4 * k), e3 = std::exp(9 * k);
    const double total = 1 + 2 * (e1 + e2);
    if (2 * e3 > 1e-3 * total)
        return std::nullopt;
    NarrowGaussian g;
    g.centre = 1 / total;
    g.pair = (e1 + e2) / total;
    g.offset = e1 + e2 > 0 ? (e1 + 2 * e2) / (e1 + e2) : 1;
    return g;
}

GaussianTaps gaussianTaps(double sigma)
{
    GaussianTaps taps;
    if (!(sigma > 0))
        return taps;
    const int radius = int(std::ceil(3 * sigma));
    if (radius > 2 * int(taps.offsets.size()))
        throw std::logic_error("a Gaussian pass of sigma " + std::to_string(sigma) + " needs more than six pairs of taps");
    const double k = -0.5 / (sigma * sigma);
    double total = 1;
    for (int i = 1; i <= radius; i += 2) {
        const double w0 = std::exp(k * i * i), w1 = i + 1 <= radius ? std::exp(k * (i + 1) * (i + 1)) : 0;
        const double w = w0 + w1;
        // A tiny sigma makes the weights underflow to 0; the rest add nothing.
        if (w <= 0)
            break;
        taps.offsets[std::size_t(taps.pairs)] = (i * w0 + (i + 1) * w1) / w;
        taps.weights[std::size_t(taps.pairs)] = w;
        total += 2 * w;
        ++taps.pairs;
    }
    taps.centre = 1 / total;
    for (double& w : taps.weights) w /= total;
    return taps;
}

StreakPlan motionBlurPlan(int reads)
{
    // What a pass of its own costs on the software renderer, in reads.
    constexpr int passCost = 8;
    StreakPlan best{reads, 1};
    for (int a = 3; a * a <= reads + 2 * a; a += 2) {
        int b = (reads + a - 1) / a;
        b += b % 2 == 0 ? 1 : 0;
        if (b < 3)
            continue;
        if (a + b + passCost < best.first + (best.second > 1 ? best.second + passCost : 0))
            best = {a, b};
    }
    return best;
}

StreakPlan zoomBlurPlan(double amount)
{
    if (!(amount > 0))
        return {1, 1};
    // The points a streak needs: one a pixel, up to 49.
    const double points = std::min(std::ceil(amount), 48.0) + 1;
    if (points <= 4)
        return {4, 1};
    if (points <= 7)
        return {7, 1};
    if (points <= 16)
        return {4, 4};
    return {7, 7};
}

double zoomStreakLength(double amount, double distance)
{
    return amount > 0 ? amount * (1 - std::exp(-distance / amount)) : 0;
}

ZoomNear zoomBlurNear(double amount, const StreakPlan& plan, bool reduced)
{
    if (!(amount > 0) || plan.second <= 1)
        return {};
    const double spacing = amount / (plan.first * plan.second - 1);
    // Where the streak ends `gap` pixels short of the centre: the gap
    // d - len(d) grows with d.
    auto reaching = [amount](double gap) {
        double lo = 0, hi = gap + 2 * amount + 1;
        for (int i = 0; i < 60; ++i) {
            const double mid = (lo + hi) / 2;
            (mid - zoomStreakLength(amount, mid) < gap ? lo : hi) = mid;
        }
        return hi;
    };
    // A pixel's last run reaches up to a run and a quarter of a spacing
    // past where its streak ends: the streak must end that far short of the
    // centre and a spacing or two more, then the runs are blended in over
    // two spacings more, and at least over 8 pixels.
    const double inner = reaching((plan.first + 3) * spacing);
    const double outer = std::max(reaching((plan.first + 5) * spacing), inner + 8);
    // Runs worked out at a reduced size soften a streak across by about a
    // pixel of that size, which shows near the centre, where the streaks
    // converge, on a hard edge running along them: within one and a quarter
    // times the amount of it, and within 100 pixels whatever the amount.
    return {inner, outer, reduced ? std::max({outer + 16, 1.25 * amount, 100.0}) : 0};
}

ToneSpline toneSpline(const std::array<Vec2, 5>& points)
{
    // Keep the points whose x increases; a curve of fewer than two is the identity.
    std::array<double, 5> xs{}, ys{};
    int n = 0;
    for (const auto& p : points) {
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]))
            continue;
        if (n > 0 && p[0] <= xs[n - 1])
            continue;
        xs[n] = p[0];
        ys[n] = p[1];
        ++n;
    }
    ToneSpline spline;
    if (n < 2)
        return spline;
    const int segments = n - 1;
    spline.segments = segments;
    spline.x = xs;
    std::array<double, 5> h{}, m{};  // m: second derivatives, natural ends
    for (int i = 0; i < segments; ++i)
        h[i] = xs[i + 1] - xs[i];
    if (segments > 1) {
        // Tridiagonal system for m[1..n-2].
        std::array<double, 5> diag{}, upper{}, rhs{};
        for (int i = 1; i < n - 1; ++i) {
            diag[i] = 2 * (h[i - 1] + h[i]);
            upper[i] = h[i];
            rhs[i] = 6 * ((ys[i + 1] - ys[i]) / h[i] - (ys[i] - ys[i - 1]) / h[i - 1]);
        }
        for (int i = 2; i < n - 1; ++i) {
            const double w = h[i - 1] / diag[i - 1];
            diag[i] -= w * upper[i - 1];
            rhs[i] -= w * rhs[i - 1];
        }
        for (int i = n - 2; i >= 1; --i)
            m[i] = (rhs[i] - (i + 1 < n - 1 ? upper[i] * m[i + 1] : 0)) / diag[i];
    }
    for (int i = 0; i < segments; ++i) {
        spline.coefficients[i] = {ys[i], (ys[i + 1] - ys[i]) / h[i] - h[i] * (2 * m[i] + m[i + 1]) / 6, m[i] / 2,
                                  (m[i + 1] - m[i]) / (6 * h[i])};
    }
    return spline;
}

Rgba sourceOver(const Rgba& s, const Rgba& d)
{
    Rgba r;
    for (int i = 0; i < 4; ++i)
        r[i] = s[i] + d[i] * (1 - s[3]);
    return r;
}

Rgba sourceIn(const Rgba& s, const Rgba& d)
{
    return {s[0] * d[3], s[1] * d[3], s[2] * d[3], s[3] * d[3]};
}

Rgba sourceOut(const Rgba& s, const Rgba& d)
{
    const double k = 1 - d[3];
    return {s[0] * k, s[1] * k, s[2] * k, s[3] * k};
}

Rgba addition(const Rgba& s, const Rgba& d)
{
    return {s[0] + d[0], s[1] + d[1], s[2] + d[2], std::min(s[3] + d[3], 1.0)};
}

Rgba maximum(const Rgba& s, const Rgba& d)
{
    return {std::max(s[0], d[0]), std::max(s[1], d[1]), std::max(s[2], d[2]), std::max(s[3], d[3])};
}

Rgba multiply(const Rgba& s, const Rgba& d)
{
    return {s[0] * d[0], s[1] * d[1], s[2] * d[2], s[3] * d[3]};
}

Rgba screen(const Rgba& s, const Rgba& d)
{
    Rgba r;
    for (int i = 0; i < 4; ++i)
        r[i] = s[i] + d[i] - s[i] * d[i];
    return r;
}

namespace {
// The separable blend modes' general form on premultiplied colour:
// S (1 - Da) + D (1 - Sa) + Sa Da B(D / Da, S / Sa).
template <typename Blend>
Rgba blended(const Rgba& s, const Rgba& d, Blend blend)
{
    const Rgba su = unpremultiplied(s), du = unpremultiplied(d);
    Rgba r;
    for (int i = 0; i < 3; ++i)
        r[i] = s[i] * (1 - d[3]) + d[i] * (1 - s[3]) + s[3] * d[3] * blend(du[i], su[i]);
    r[3] = s[3] + d[3] - s[3] * d[3];
    return r;
}
} // namespace

Rgba overlay(const Rgba& s, const Rgba& d)
{
    return blended(s, d, [](double cb, double cs) {
        return cb <= 0.5 ? 2 * cs * cb : 1 - 2 * (1 - cs) * (1 - cb);
    });
}

Rgba subtract(const Rgba& s, const Rgba& d)
{
    return blended(s, d, [](double cb, double cs) { return cb - cs; });
}

Rgba blendWithMask(const Rgba& s, const Rgba& d, double mask)
{
    return mix(d, s, mask);
}

double linearGradientWeight(const Vec2& p, const Vec2& p0, const Vec2& p1)
{
    const double dx = p1[0] - p0[0], dy = p1[1] - p0[1];
    const double length2 = dx * dx + dy * dy;
    if (length2 <= 0)
        return 0;
    return std::clamp(((p[0] - p0[0]) * dx + (p[1] - p0[1]) * dy) / length2, 0.0, 1.0);
}

double smoothLinearGradientWeight(const Vec2& p, const Vec2& p0, const Vec2& p1)
{
    const double t = linearGradientWeight(p, p0, p1);
    return t * t * (3 - 2 * t);
}

double radialGradientWeight(const Vec2& p, const Vec2& centre, double r0, double r1)
{
    const double d = std::hypot(p[0] - centre[0], p[1] - centre[1]);
    if (r1 == r0)
        return d < r0 ? 0 : 1;
    return std::clamp((d - r0) / (r1 - r0), 0.0, 1.0);
}

double gaussianGradientWeight(const Vec2& p, const Vec2& centre, double radius)
{
    if (radius <= 0)
        return 0;
    const double s = radius / 3;
    const double d2 = (p[0] - centre[0]) * (p[0] - centre[0]) + (p[1] - centre[1]) * (p[1] - centre[1]);
    return std::exp(-d2 / (2 * s * s));
}

Rgba mix(const Rgba& a, const Rgba& b, double t)
{
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t, a[3] + (b[3] - a[3]) * t};
}

BlurPlan gaussianBlurPlan(double sigma, double maxSigma)
{
    // Up to this standard deviation a full-resolution pass is cheapest; above
    // it, each halving cuts the work by four and the residual blur stays in
    // (maxSigma / 2, maxSigma] reduced pixels.
    BlurPlan plan;
    if (!(maxSigma >= 1))
        maxSigma = 4;
    if (!(sigma > 0))
        return plan;
    while (sigma / std::exp2(plan.halvings) > maxSigma)
        ++plan.halvings;
    if (plan.halvings == 0) {
        plan.residualSigma = sigma;
        return plan;
    }
    // The 1-3-3-1 reductions add (4^k - 1) / 4 and the bilinear enlargement
    // 4^k / 6 of variance (source pixels); the rest is the residual's. From
    // two halvings on, the first two are one reduction by 4 weighted 1, 3,
    // 5, 7, 7, 5, 3, 1, which adds 11/4 where they would add 15/4.
    const double scale = std::exp2(plan.halvings);
    const double added = (scale * scale - 1) / 4 + scale * scale / 6 - (plan.halvings >= 2 ? 1.0 : 0);
    plan.residualSigma = std::sqrt(std::max(sigma * sigma - added, 0.0)) / scale;
    return plan;
}

Sweep sweep(double angle, const Vec4& r)
{
    const double dx = std::cos(angle), dy = std::sin(angle);
    const double x0 = r[0], y0 = r[1], x1 = r[0] + r[2], y1 = r[1] + r[3];
    const double corners[4] = {x0 * dx + y0 * dy, x1 * dx + y0 * dy, x0 * dx + y1 * dy, x1 * dx + y1 * dy};
    const double lo = *std::min_element(corners, corners + 4), hi = *std::max_element(corners, corners + 4);
    return {float(dx), float(dy), float(lo), float(hi - lo)};
}

PageCurlCylinder pageCurlCylinder(double angle, double radius, double time, const Vec4& page)
{
    const Sweep s = sweep(angle, page);
    const double start = double(s.from) + s.span + 1;
    const double end = double(s.from) - radius * (M_PI / 2 + 1) - 1;
    const double axis = start + (end - start) * time;
    return {s.dx, s.dy, float(axis), float(std::max(radius, 1.0))};
}

} // namespace ravelmoss::image::formulas

/*
 * Takes stored picture samples to linear RGB and back, one stateless function per step. Decoding
 * goes from code value to normalised Y or C, through the YCbCr matrix to encoded RGB, then through
 * a transfer curve and a primaries matrix; encoding runs the reverse way. Missing tags are settled
 * first, by effectiveMatrix, effectivePrimaries and isFullRange, because their answers choose the
 * matrices and the code scaling.
 */
#include "platform/image/ColorSpace.h"

#include <cmath>

namespace ravelmoss::image::color {

double srgbToLinear(double e)
{
    // Works on the magnitude and restores the sign at the end, since pow of a negative base with a
    // fractional exponent is NaN. 0.5 gives about 0.214 and -0.5 gives -0.214.
    double a = std::fabs(e);
    double l = a <= 0.04045 ? a / 12.92 : std::pow((a + 0.055) / 1.055, 2.4);
    return std::copysign(l, e);
}

double linearToSrgb(double l)
{
    double a = std::fabs(l);
    // The same join as in srgbToLinear, seen from the linear side: 0.0031308 × 12.92 is about
    // 0.04045. Change both together or the round trip breaks.
    double e = a <= 0.0031308 ? a * 12.92 : 1.055 * std::pow(a, 1 / 2.4) - 0.055;
    return std::copysign(e, l);
}

namespace {
// With these values the logarithmic piece meets the square root at scene light 1/12: a ln(1 - b) +
// c = a ln(4a) + c = 0.5.
constexpr double hlgA = 0.17883277;
constexpr double hlgB = 0.28466892; // 1 - 4a
constexpr double hlgC = 0.55991073; // 0.5 - a ln(4a)
} // namespace

double hlgToScene(double s)
{
    // fmax also turns NaN into 0.
    s = std::fmax(s, 0.0);
    return s <= 0.5 ? s * s / 3 : (std::exp((s - hlgC) / hlgA) + hlgB) / 12;
}

double sceneToHlg(double e)
{
    e = std::fmax(e, 0.0);
    return e <= 1.0 / 12 ? std::sqrt(3 * e) : hlgA * std::log(12 * e - hlgB) + hlgC;
}

double pqToNits(double s)
{
    const double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32,
                 c3 = 2392.0 / 4096 * 32;
    double p = std::pow(std::fmax(s, 0.0), 1 / m2);
    // The inner fmax keeps pow away from a negative base when p is below c1. At signal 1 the
    // numerator and denominator are both 0.1640625, which gives 10000.
    return 10000 * std::pow(std::fmax(p - c1, 0.0) / (c2 - c3 * p), 1 / m1);
}

double rolledOffTop(double top)
{
    // Written as a negated test so that NaN is returned here too.
    if (!(top > rollOffKnee)) return top;
    // A top of 1.0 gives 0.8 + 0.2 × (1 - 1/e), about 0.926. expm1 stays precise just above the
    // knee, where the exponent is close to 0.
    return rollOffKnee + (1 - rollOffKnee) * -std::expm1((rollOffKnee - top) / (1 - rollOffKnee));
}

double rollOffFactor(double top)
{
    // Leaving here also keeps a top of 0 out of the division below.
    if (!(top > rollOffKnee)) return 1;
    return rolledOffTop(top) / top;
}

double unrolledTop(double shown)
{
    if (!(shown > rollOffKnee)) return shown;
    // From 1 on, the logarithm below would get an argument of 0 or less.
    if (!(shown < 1)) return HUGE_VAL;
    return rollOffKnee - (1 - rollOffKnee) * std::log1p(-(shown - rollOffKnee) / (1 - rollOffKnee));
}

namespace {

struct Chromaticities { double rx, ry, gx, gy, bx, by; };

Chromaticities chromaticities(ColorPrimaries p)
{
    switch (p) {
    case ColorPrimaries::bt2020: return {0.708, 0.292, 0.170, 0.797, 0.131, 0.046};
    case ColorPrimaries::bt601: return {0.630, 0.340, 0.310, 0.595, 0.155, 0.070};
    case ColorPrimaries::displayP3: return {0.680, 0.320, 0.265, 0.690, 0.150, 0.060};
    default: return {0.640, 0.330, 0.300, 0.600, 0.150, 0.060};
    }
}

Matrix3 multiply(const Matrix3& a, const Matrix3& b)
{
    Matrix3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[std::size_t(3 * i + j)] += a[std::size_t(3 * i + k)] * b[std::size_t(3 * k + j)];
    return r;
}

Matrix3 inverse(const Matrix3& m)
{
    // Cofactors over the determinant. The matrix must be invertible, as every term is divided by
    // det.
    double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    return {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
            (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
            (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
}

// RGB -> XYZ for the primaries, white D65.
Matrix3 toXYZ(ColorPrimaries p)
{
    Chromaticities c = chromaticities(p);
    auto xyz = [](double x, double y) { return Vector3{x / y, 1.0, (1 - x - y) / y}; };
    Vector3 r = xyz(c.rx, c.ry), g = xyz(c.gx, c.gy), b = xyz(c.bx, c.by), w = xyz(0.3127, 0.3290);
    Matrix3 m = {r[0], g[0], b[0], r[1], g[1], b[1], r[2], g[2], b[2]};
    // Solves for the amounts of the three primaries that add up to white; scaling the columns by
    // them makes RGB (1, 1, 1) land on D65. The call is qualified because std::array arguments
    // would otherwise bring std::apply into the lookup.
    Vector3 s = color::apply(inverse(m), w);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) m[std::size_t(3 * row + col)] *= s[std::size_t(col)];
    return m;
}

} // namespace

Vector3 apply(const Matrix3& m, const Vector3& v)
{
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

Matrix3 primariesConversion(ColorPrimaries from, ColorPrimaries to)
{
    // Resolved before the comparison, so unspecified to BT.709 gets the exact identity.
    if (from == ColorPrimaries::unspecified) from = ColorPrimaries::bt709;
    if (to == ColorPrimaries::unspecified) to = ColorPrimaries::bt709;
    if (from == to) return {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The right-hand matrix acts first: from RGB to XYZ, then XYZ to the target RGB.
    return multiply(inverse(toXYZ(to)), toXYZ(from));
}

std::pair<double, double> lumaCoefficients(YCbCrMatrix m)
{
    switch (m) {
    case YCbCrMatrix::bt601: return {0.299, 0.114};
    case YCbCrMatrix::bt2020: return {0.2627, 0.0593};
    default: return {0.2126, 0.0722};
    }
}

Matrix3 yCbCrToRgb(YCbCrMatrix m)
{
    auto [kr, kb] = lumaCoefficients(m);
    double kg = 1 - kr - kb;
    // R = Y + 2(1-Kr) Cr; B = Y + 2(1-Kb) Cb; G = (Y - Kr R - Kb B) / Kg.
    return {1, 0, 2 * (1 - kr),
            1, -2 * (1 - kb) * kb / kg, -2 * (1 - kr) * kr / kg,
            1, 2 * (1 - kb), 0};
}

Matrix3 rgbToYCbCr(YCbCrMatrix m) { return inverse(yCbCrToRgb(m)); }

YCbCrMatrix effectiveMatrix(const ColorTags& tags, int height)
{
    if (tags.matrix != YCbCrMatrix::unspecified) return tags.matrix;
    // BT.2020 primaries outrank the height, so a 480-row picture with them is not taken for
    // BT.601.
    if (tags.primaries == ColorPrimaries::bt2020) return YCbCrMatrix::bt2020;
    return height <= 576 ? YCbCrMatrix::bt601 : YCbCrMatrix::bt709;
}

ColorPrimaries effectivePrimaries(const ColorTags& tags)
{
    return tags.primaries == ColorPrimaries::unspecified ? ColorPrimaries::bt709 : tags.primaries;
}

bool isFullRange(const ColorTags& tags, PixelFormat format)
{
    if (!isYCbCr(format)) return true;
    return tags.range == ColorRange::full;
}

double codeToLuma(double code, int bits, bool full)
{
    double s = std::ldexp(1.0, bits - 8);
    // At 10 bits s is 4, so limited codes 64 and 940 become 0 and 1.
    return full ? code / (std::ldexp(1.0, bits) - 1) : (code - 16 * s) / (219 * s);
}

double codeToChroma(double code, int bits, bool full)
{
    double s = std::ldexp(1.0, bits - 8);
    return full ? (code - std::ldexp(1.0, bits - 1)) / (std::ldexp(1.0, bits) - 1) : (code - 128 * s) / (224 * s);
}

double lumaToCode(double y, int bits, bool full)
{
    double s = std::ldexp(1.0, bits - 8);
    return full ? y * (std::ldexp(1.0, bits) - 1) : y * 219 * s + 16 * s;
}

double chromaToCode(double c, int bits, bool full)
{
    double s = std::ldexp(1.0, bits - 8);
    // The result is neither rounded nor limited: 0.5 in 8-bit full range gives 255.5, so the
    // caller must do both before storing it.
    return full ? c * (std::ldexp(1.0, bits) - 1) + std::ldexp(1.0, bits - 1) : c * 224 * s + 128 * s;
}

} // namespace ravelmoss::image::color

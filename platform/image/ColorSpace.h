#pragma once

// The colour mapping of the system, written down once.
//
// Working space: linear light, sRGB (BT.709) primaries, premultiplied RGBA,
// values above 1 and below 0 kept.
//
// SDR, in and out: one curve, the sRGB transfer function, extended to
// negative values by symmetry. Video tagged BT.709, BT.601 or unspecified is
// decoded with it, and SDR output is encoded with it (and tagged BT.709), so
// a picture that passes through without an effect comes out within one 8-bit
// code value, and titles drawn in sRGB match the video around them.
//
// HLG: BT.2020 primaries; working value = the inverse HLG OETF's scene light
// ÷ 0.2650, so a 75% signal is 1.0 and the peak about 3.77; no OOTF either
// way. PQ sources: 203 cd/m² is 1.0.
//
// Primaries convert through CIE XYZ with the D65 white point. BT.2020 colours
// outside the sRGB gamut become negative channels; nothing here clamps them.
//
// HDR shown in standard range (an HDR source in a standard-range movie, an
// HDR movie written or seen as standard range): the light is rolled off
// below white, hue kept, then limited to 0…1 and coded with the sRGB curve.
//
// YCbCr: BT.601, BT.709 and BT.2020 (non-constant luminance) matrices;
// limited range unless tagged full (8-bit Y 16…235, Cb/Cr 16…240; 10-bit
// ×4). An untagged matrix is BT.601 for pictures up to 576 rows, else BT.709.
// The GPU side of these formulas is kernels/Color.glsl.

#include "platform/image/PixelBuffer.h"

#include <array>

namespace ravelmoss::image::color {

using Matrix3 = std::array<double, 9>; // row-major
using Vector3 = std::array<double, 3>;

constexpr double hlgReference = 0.2650; // scene light of a 75% HLG signal
constexpr double pqReferenceWhite = 203.0;

double srgbToLinear(double encoded);
double linearToSrgb(double linear);
// HLG OETF inverse: signal 0…1 -> scene light 0…1 (not yet divided by 0.2650).
double hlgToScene(double signal);
double sceneToHlg(double scene);
// PQ EOTF: signal -> cd/m².
double pqToNits(double signal);

// The roll-off: a colour whose brightest channel `top` is above the knee
// is scaled as a whole so that channel becomes rolledOffTop(top) =
// knee + (1 − knee)(1 − e^((knee − top) / (1 − knee))), easing towards 1.0
// and never reaching it; one at or below the knee is left as it is.
// rollOffFactor(top) is that scale, rolledOffTop(top) ÷ top (1 at or below
// the knee). unrolledTop is the curve's inverse: the brightest channel a
// colour had before the roll-off brought it to `shown`, itself at or below
// the knee, and infinite from 1 on, which no light reaches. The drawn
// frames' side is the compositor's rollOff kernel, given this knee.
constexpr double rollOffKnee = 0.8;
double rolledOffTop(double top);
double rollOffFactor(double top);
double unrolledTop(double shown);

// Linear RGB in `from` primaries -> linear RGB in `to` primaries.
Matrix3 primariesConversion(ColorPrimaries from, ColorPrimaries to);
Vector3 apply(const Matrix3& m, const Vector3& v);

// Luma coefficients (Kr, Kb) of a matrix.
std::pair<double, double> lumaCoefficients(YCbCrMatrix matrix);
// Y'CbCr (Y 0…1, Cb/Cr −0.5…0.5) -> R'G'B', and back.
Matrix3 yCbCrToRgb(YCbCrMatrix matrix);
Matrix3 rgbToYCbCr(YCbCrMatrix matrix);

// The matrix, range and curve a tagged picture is decoded with.
YCbCrMatrix effectiveMatrix(const ColorTags& tags, int height);
ColorPrimaries effectivePrimaries(const ColorTags& tags);
bool isFullRange(const ColorTags& tags, PixelFormat format);

// Code value <-> normalised Y or C for a bit depth and range.
double codeToLuma(double code, int bits, bool full);
double codeToChroma(double code, int bits, bool full);
double lumaToCode(double y, int bits, bool full);
double chromaToCode(double c, int bits, bool full);

} // namespace ravelmoss::image::color

#include "core/transitions/scripted/DupeLook.h"

#include "RavelmossRenderSources.h"
#include "RavelmossRenderersSources.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"
#include "platform/image/filters/ToneCurve.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace ravelmoss {

using image::Image;

namespace {

// The grade's steps read each pixel where they write it, so one kernel does
// them all: the full-frame passes in between would cost more than the steps.
const std::string dupeGradeSource = image::toneCurveProgramText()
    + std::string(embedded::RavelmossRenderSources("core/render/kernels/filmGrain.glsl")) + "\n"
    + std::string(embedded::RavelmossRenderersSources("core/transitions/kernels/dupeGrade.glsl"));
const image::Kernel dupeGradeKernel(image::KernelKind::color, "dupeGrade", dupeGradeSource);

// An S-curve that darkens the quarter tones and lifts the three-quarter tones.
const std::array<image::FilterVector, 5> contrastCurve{
    {{0, 0, 0, 0}, {0.25, 0.16, 0, 0}, {0.5, 0.5, 0, 0}, {0.75, 0.83, 0, 0}, {1, 1, 0, 0}}};
constexpr double saturation = 1.08;
// The warm cast: R' = 1.02 R + 0.004, G' = 0.98 G, B' = B + 0.006.
constexpr image::Vec3 warmGains{1.02f, 0.98f, 1.0f}, warmBias{0.004f, 0.0f, 0.006f};

// The grade step by step, for when the one-pass kernel is unavailable.
Image gradedStepByStep(const Image& print, const image::Vec4& grain)
{
    Image out = image::toneCurve(print, contrastCurve);
    out = image::colorControls(out, saturation);
    image::ColorMatrixVectors warm;
    warm.r = {warmGains.x, 0, 0, 0};
    warm.g = {0, warmGains.y, 0, 0};
    warm.b = {0, 0, warmGains.z, 0};
    warm.bias = {warmBias.x, warmBias.y, warmBias.z, 0};
    out = image::colorMatrix(out, warm).cropped(print.extent().rect());
    if (auto grained = filmGrainKernel.apply(out.extent(), {out, grain}))
        out = *grained;
    return out;
}

} // namespace

namespace {

// The print with its alpha scaled by `opacity` in the same pass as its
// grade, as the dissolve lays the incoming print over the outgoing one.
Image duplicatePrint(const Image& picture, std::int64_t frame, bool jump, const Rect& rect, double opacity)
{
    if (!rect.isFinite() || rect.isEmpty() || picture.isEmpty())
        return opacity == 1 ? picture.cropped(rect) : withAlpha(picture.cropped(rect), opacity);
    const double side = std::min(rect.width, rect.height);
    const double midX = rect.x + rect.width / 2, midY = rect.y + rect.height / 2;

    // Re-photographed: 0.8 % larger about the centre, a little right and
    // down, and further down on the frame of a splice.
    const double drop = jump ? 0.003 * side : 0.0;
    const AffineTransform gate = AffineTransform::translation(-midX, -midY)
                                     .then(AffineTransform::scale(1.008, 1.008))
                                     .then(AffineTransform::translation(midX + 0.0015 * side,
                                                                        midY - 0.0025 * side - drop));
    // The softening reaches 3 sigma; only that much beyond the rectangle is
    // ever read, so the endless clamped picture is cut there first.
    const double sigma = 0.0007 * side;
    const double reach = std::ceil(3 * sigma) + 1;
    Image soft = picture.clampedToExtent().transformed(gate).cropped(rect.insetBy(-reach, -reach));
    soft = image::gaussianBlur(soft, sigma).cropped(rect);

    // More contrast and colour, a warm cast, and grain. fmod keeps the sign
    // of frame + 0.5, so frame -1 (a dissolve's index at progress 0) seeds
    // with -18.55.
    const double seed = std::fmod(double(frame) + 0.5, 997.0) * 37.1;
    const double size = std::max(side / 450.0, 1.0);
    const image::Vec4 grain{float(seed), float(size), 0.11f, 0};
    static const auto curve = image::toneCurveArguments(contrastCurve);
    std::optional<Image> graded;
    if (curve) {
        const auto& k = *curve;
        graded = dupeGradeKernel.apply(soft.extent(), {soft, k[0], k[1], k[2], k[3], k[4], k[5],
                                                        image::Vec4{float(saturation), float(opacity), 0, 0},
                                                        warmGains, warmBias, grain});
    }
    if (!graded) {
        graded = gradedStepByStep(soft, grain);
        if (opacity != 1)
            graded = withAlpha(*graded, opacity);
    }
    return graded->cropped(rect);
}

} // namespace

Image dupeLook(const Image& picture, std::int64_t frame, bool jump, const Rect& rect)
{
    return duplicatePrint(picture, frame, jump, rect, 1.0);
}

namespace transitions {

std::optional<Image> drawOpticalDissolve(const TransitionCall& call)
{
    const std::int64_t n = call.frameIndex();
    const Image from = duplicatePrint(call.from, n, n == 0, call.extent, 1.0);
    const Image to = duplicatePrint(call.to, n, n == std::int64_t(call.frames) - 1, call.extent, call.progress);
    return to.compositedOver(from).cropped(call.extent);
}

} // namespace transitions

} // namespace ravelmoss

// Blurs, sharpening, glows, morphology and resampling: filters that read
// around the output pixel, so each says how far in its region of interest.

#include "platform/image/filters/FilterFormulas.h"
#include "platform/image/filters/internal/FilterSupport.h"
#include "platform/image/internal/Node.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss::image {

namespace blurFilters {
namespace {

using K = KernelKind;

const FilterProgram halveProgram(K::general, "gaussianHalve", "platform/image/filters/GaussianHalve.glsl",
                                 {.testArguments = [](const Image& picture) {
                                      return std::vector<KernelArgument>{picture, 1.0f};
                                  }});
const FilterProgram bilinearHalveProgram(K::general, "gaussianHalveBilinear",
                                         "platform/image/filters/GaussianHalve.glsl");
// Reads each source pixel about once (four taps in a bilinear read, at a
// sixteenth of the pixels), so a video frame is decoded as it is read
// rather than first into a pass of its own.
const FilterProgram quarterProgram(K::general, "gaussianQuarter", "platform/image/filters/GaussianQuarter.glsl");
// One program per count of pairs of taps, each with its reads written out.
std::vector<KernelArgument> gaussianTestArguments(const Image& picture)
{
    return {picture, Vec2{1, 0}, Vec4{1.4f, 3.4f, 5.4f, 7.4f}, Vec4{9.4f, 11.4f, 0, 0},
            Vec4{0.1f, 0.05f, 0.03f, 0.02f}, Vec4{0.01f, 0.01f, 0, 0}, 0.2f};
}
const FilterProgram gaussianPrograms[] = {
    {K::general, "gaussianBlur1", "platform/image/filters/GaussianBlur.glsl",
     {.readsManyTimes = true, .testArguments = gaussianTestArguments}},
    {K::general, "gaussianBlur2", "platform/image/filters/GaussianBlur.glsl",
     {.readsManyTimes = true, .testArguments = gaussianTestArguments}},
    {K::general, "gaussianBlur3", "platform/image/filters/GaussianBlur.glsl",
     {.readsManyTimes = true, .testArguments = gaussianTestArguments}},
    {K::general, "gaussianBlur4", "platform/image/filters/GaussianBlur.glsl",
     {.readsManyTimes = true, .testArguments = gaussianTestArguments}},
    {K::general, "gaussianBlur5", "platform/image/filters/GaussianBlur.glsl",
     {.readsManyTimes = true, .testArguments = gaussianTestArguments}},
    {K::general, "gaussianBlur6", "platform/image/filters/GaussianBlur.glsl",
     {.readsManyTimes = true, .testArguments = gaussianTestArguments}},
};
const FilterProgram narrowGaussianProgram(K::general, "gaussianBlurSmall",
                                          "platform/image/filters/GaussianBlurSmall.glsl",
                                          {.readsManyTimes = true, .testArguments = [](const Image& picture) {
                                               return std::vector<KernelArgument>{picture, Vec4{1.2f, 0.5f, 0.25f, 0}};
                                           }});
const FilterProgram motionProgram(K::general, "motionBlur", "platform/image/filters/MotionBlur.glsl",
                                  {.readsManyTimes = true});
std::vector<KernelArgument> zoomTestArguments(const Image& picture)
{
    return {picture, Vec4{32, 18, 20, 1.0f / 6}};
}
const FilterProgram zoomPrograms[] = {
    {K::general, "zoomBlur4", "platform/image/filters/ZoomBlur.glsl",
     {.readsManyTimes = true, .testArguments = zoomTestArguments}},
    {K::general, "zoomBlur7", "platform/image/filters/ZoomBlur.glsl",
     {.readsManyTimes = true, .testArguments = zoomTestArguments}},
};
std::vector<KernelArgument> zoomRunTestArguments(const Image& picture)
{
    return {picture, Vec4{32, 18, 20, 20.0f / 48}};
}
std::vector<KernelArgument> zoomRunsTestArguments(const Image& picture)
{
    return {picture, picture, Vec4{32, 18, 20, 20.0f / 48}, 7.0f, Vec2{8, 0.125f}};
}
const FilterProgram zoomRunPrograms[] = {
    {K::general, "zoomRun4", "platform/image/filters/ZoomBlur.glsl",
     {.readsManyTimes = true, .testArguments = zoomRunTestArguments}},
    {K::general, "zoomRun7", "platform/image/filters/ZoomBlur.glsl",
     {.readsManyTimes = true, .testArguments = zoomRunTestArguments}},
};
const FilterProgram zoomRunsPrograms[] = {
    {K::general, "zoomRuns4", "platform/image/filters/ZoomBlur.glsl",
     {.readsManyTimes = true, .testArguments = zoomRunsTestArguments}},
    {K::general, "zoomRuns7", "platform/image/filters/ZoomBlur.glsl",
     {.readsManyTimes = true, .testArguments = zoomRunsTestArguments}},
};
const FilterProgram zoomNearProgram(K::general, "zoomNear", "platform/image/filters/ZoomBlur.glsl",
                                    {.readsManyTimes = true, .testArguments = [](const Image& picture) {
                                         return std::vector<KernelArgument>{picture, Vec4{32, 18, 20, 0}, 12.0f};
                                     }});
// The first pass drawn at a reduced size, two reads a point.
const FilterProgram zoomRunPairsProgram(K::general, "zoomRunPairs7", "platform/image/filters/ZoomBlur.glsl",
                                        {.readsManyTimes = true, .testArguments = zoomRunTestArguments});
const FilterProgram zoomRunPairsOverProgram(K::general, "zoomRunPairsOver7", "platform/image/filters/ZoomBlur.glsl",
                                            {.readsManyTimes = true, .testArguments = [](const Image& picture) {
                                                 return std::vector<KernelArgument>{picture, picture,
                                                                                    Vec4{32, 18, 20, 20.0f / 48}, 0.5f};
                                             }});
const FilterProgram zoomHalveProgram(K::general, "zoomHalve", "platform/image/filters/ZoomBlur.glsl");
const FilterProgram zoomHalveOverProgram(K::general, "zoomHalveOver", "platform/image/filters/ZoomBlur.glsl",
                                         {.testArguments = [](const Image& picture) {
                                              return std::vector<KernelArgument>{picture, picture, 0.5f};
                                          }});
const FilterProgram bokehProgram(K::general, "bokehBlur", "platform/image/filters/BokehBlur.glsl",
                                 {.readsManyTimes = true});
const FilterProgram variableProgram(K::color, "maskedVariableBlur", "platform/image/filters/MaskedVariableBlur.glsl");
const FilterProgram sharpenProgram(K::color, "sharpenLuminance", "platform/image/filters/SharpenLuminance.glsl");
const FilterProgram bloomProgram(K::color, "bloom", "platform/image/filters/Bloom.glsl");
const FilterProgram gloomProgram(K::color, "gloom", "platform/image/filters/Gloom.glsl");
const FilterProgram morphologyProgram(K::general, "morphology", "platform/image/filters/Morphology.glsl",
                                      {.readsManyTimes = true, .testArguments = [](const Image& picture) {
                                           return std::vector<KernelArgument>{picture, Vec2{0, 0}, 2.0f, 1.0f};
                                       }});
std::vector<KernelArgument> lanczosTestArguments(const Image& picture)
{
    return {picture, Vec2{1, 0}, 0.5f};
}
const KernelOptions lanczosOptions{.readsManyTimes = true, .readsTexelCentres = true,
                                   .testArguments = lanczosTestArguments};
const FilterProgram lanczosProgram(K::general, "lanczosScaleTransform",
                                   "platform/image/filters/LanczosScaleTransform.glsl", lanczosOptions);
// The same written out for a fixed count of reads, by count.
struct LanczosTaps {
    int count;
    FilterProgram program;
};
const LanczosTaps lanczosTapPrograms[] = {
    {8, {K::general, "lanczosTaps8", "platform/image/filters/LanczosScaleTransform.glsl", lanczosOptions}},
    {10, {K::general, "lanczosTaps10", "platform/image/filters/LanczosScaleTransform.glsl", lanczosOptions}},
    {12, {K::general, "lanczosTaps12", "platform/image/filters/LanczosScaleTransform.glsl", lanczosOptions}},
    {14, {K::general, "lanczosTaps14", "platform/image/filters/LanczosScaleTransform.glsl", lanczosOptions}},
    {16, {K::general, "lanczosTaps16", "platform/image/filters/LanczosScaleTransform.glsl", lanczosOptions}},
    {20, {K::general, "lanczosTaps20", "platform/image/filters/LanczosScaleTransform.glsl", lanczosOptions}},
    {24, {K::general, "lanczosTaps24", "platform/image/filters/LanczosScaleTransform.glsl", lanczosOptions}},
    {32, {K::general, "lanczosTaps32", "platform/image/filters/LanczosScaleTransform.glsl", lanczosOptions}},
};

// The program for one axis at `scale`: the smallest written-out one with
// enough reads for the reach (3 pixels, 3 / scale when shrinking, on each
// side), or the loop.
const FilterProgram& lanczosProgramFor(double scale)
{
    const double support = 3 / std::min(scale, 1.0);
    const int reads = int(std::floor(2 * support + 0.001)) + 2;
    for (const auto& taps : lanczosTapPrograms)
        if (taps.count >= reads) return taps.program;
    return lanczosProgram;
}

// A finite extent rounded out to whole pixels; infinite ones as they are.
Extent wholePixels(const Extent& e)
{
    if (e.isEmpty() || e.isInfinite())
        return e;
    return Extent(e.rect().integral());
}

Image croppedTo(const Image& image, const Extent& extent)
{
    if (extent.isInfinite() || extent.isEmpty())
        return image;
    return image.cropped(extent.rect());
}

// The extent whose edges a picture clamped to its extent repeats; nothing
// for any other picture.
std::optional<Rect> clampedFrom(const Image& image)
{
    const detail::Node* n = image.node();
    if (!n || n->kind != detail::Node::Kind::clamp)
        return {};
    return n->inputs[0]->extent.rect();
}

// One reduction by 2 about the origin over `out`. The first reduction reads
// the caller's picture with four bilinear reads; later ones read our own
// levels pixel by pixel, within their extents.
std::optional<Image> halvedOver(const Image& image, bool first, const Extent& out)
{
    auto roi = [](int, const Rect& r) { return Rect{2 * r.x - 2, 2 * r.y - 2, 2 * r.width + 4, 2 * r.height + 4}; };
    // A level clamped to its extent reads its edges beyond it, which is what
    // the checked reads would count there: four bilinear reads do.
    if (first || clampedFrom(image))
        return bilinearHalveProgram.apply(out, {image}, roi);
    return halveProgram.apply(out, {image, 1.0f}, roi);
}

// One reduction by 2 about the origin, computed one pixel beyond the
// source's reach, and `margin` more where later passes read further out, so
// that no pass reads past what the one before it computed.
std::optional<Image> halved(const Image& image, bool first, double marginX = 0, double marginY = 0)
{
    return halvedOver(image, first,
                      grown(wholePixels(image.extent().transformed(AffineTransform::scale(0.5, 0.5))), 1 + marginX,
                            1 + marginY));
}

// Two reductions by 2 at once about the origin over `out`, reading the
// caller's picture over 8 x 8 pixels a pixel.
std::optional<Image> quarteredOver(const Image& image, const Extent& out)
{
    return quarterProgram.apply(out, {image}, [](int, const Rect& r) {
        return Rect{4 * r.x - 4, 4 * r.y - 4, 4 * r.width + 8, 4 * r.height + 8};
    });
}

std::optional<Image> gaussianPass(const Image& image, const Extent& extent, bool horizontal, double sigma)
{
    const formulas::GaussianTaps taps = formulas::gaussianTaps(sigma);
    if (taps.pairs == 0)
        return image;
    const double reach = std::ceil(3 * sigma) + 1;
    const double dx = horizontal ? reach : 0, dy = horizontal ? 0 : reach;
    const auto& o = taps.offsets;
    const auto& w = taps.weights;
    return gaussianPrograms[taps.pairs - 1].apply(
        extent,
        {image, horizontal ? Vec2{1, 0} : Vec2{0, 1}, Vec4{float(o[0]), float(o[1]), float(o[2]), float(o[3])},
         Vec4{float(o[4]), float(o[5]), 0, 0}, Vec4{float(w[0]), float(w[1]), float(w[2]), float(w[3])},
         Vec4{float(w[4]), float(w[5]), 0, 0}, float(taps.centre)},
        [dx, dy](int, const Rect& r) { return grown(r, dx, dy); });
}

// The Gaussian of standard deviation `sigma`, its residual blur at most
// `maxSigma` reduced pixels (see gaussianBlurPlan).
std::optional<Image> blurred(const Image& image, double sigma, double maxSigma = 4)
{
    if (!(sigma > 0) || image.extent().isEmpty())
        return image;
    if (image.node()->kind == detail::Node::Kind::constant)
        return image; // the same everywhere, blurred or not
    if (const auto narrow = formulas::narrowGaussian(sigma)) {
        // Both axes in one pass: a pass costs more than the reads it saves.
        const double reach = std::ceil(3 * sigma) + 1;
        auto out = narrowGaussianProgram.apply(
            wholePixels(grown(image.extent(), reach, reach)),
            {image, Vec4{float(narrow->offset), float(narrow->centre), float(narrow->pair), 0}},
            [](int, const Rect& r) { return grown(r, 3, 3); });
        if (!out)
            return {};
        return croppedTo(*out, grown(image.extent(), 3 * sigma, 3 * sigma));
    }
    const formulas::BlurPlan plan = formulas::gaussianBlurPlan(sigma, maxSigma);
    const double reach = std::ceil(3 * plan.residualSigma) + 1;
    // A clamped picture reads its edge pixels everywhere past its extent, so
    // a reduction of it is, past its own edges, those edges again: each level
    // is computed a little beyond the reduced extent and clamped in turn.
    // Large blurs then cost what the picture holds, not 6 sigma of plane.
    const std::optional<Rect> edges = clampedFrom(image);
    Extent level = edges ? Extent(*edges) : Extent();
    // Each pass is computed as far out as the next one reads, so that no
    // pass reads beyond what the one before it computed.
    Image work = image;
    // Two or more halvings start with both of the first in one pass.
    const int together = plan.halvings >= 2 ? 2 : 0;
    if (together) {
        const bool last = plan.halvings == 2;
        std::optional<Image> next;
        if (edges) {
            level = grown(wholePixels(level.transformed(AffineTransform::scale(0.25, 0.25))), 2, 2);
            next = quarteredOver(work, level);
            if (next)
                next = next->clampedToExtent();
        } else {
            const double margin = last ? 2 * reach + 1 : 0;
            next = quarteredOver(work, grown(wholePixels(image.extent().transformed(AffineTransform::scale(0.25, 0.25))),
                                             1 + margin, 1 + margin));
        }
        if (!next)
            return {};
        work = *next;
    }
    for (int i = together; i < plan.halvings; ++i) {
        const bool last = i + 1 == plan.halvings;
        std::optional<Image> next;
        if (edges) {
            level = grown(wholePixels(level.transformed(AffineTransform::scale(0.5, 0.5))), 2, 2);
            next = halvedOver(work, i == 0, level);
            if (next)
                next = next->clampedToExtent();
        } else {
            next = last ? halved(work, i == 0, 2 * reach + 1, 2 * reach + 1) : halved(work, i == 0);
        }
        if (!next)
            return {};
        work = *next;
    }
    const Extent nominal = plan.halvings > 0
        ? wholePixels(image.extent().transformed(AffineTransform::scale(std::exp2(-plan.halvings), std::exp2(-plan.halvings))))
        : image.extent();
    auto across = gaussianPass(work, wholePixels(grown(nominal, reach, 2 * reach + 1)), true, plan.residualSigma);
    if (!across)
        return {};
    auto up = gaussianPass(*across, wholePixels(grown(nominal, reach, reach)), false, plan.residualSigma);
    if (!up)
        return {};
    work = *up;
    if (plan.halvings > 0) {
        const double f = std::exp2(plan.halvings);
        work = work.transformed(AffineTransform::scale(f, f));
    }
    return croppedTo(work, grown(image.extent(), 3 * sigma, 3 * sigma));
}

std::optional<Image> applyMorphology(const Image& image, double radius, bool maximum)
{
    if (!(radius >= 1))
        return image;
    const float take = maximum ? 1.0f : 0.0f;
    const double reach = std::floor(radius) + 1;
    const Extent out = maximum ? wholePixels(grown(image.extent(), radius, radius)) : image.extent();
    auto roi = [reach](int, const Rect& r) { return grown(r, reach, reach); };
    if (radius <= 4)
        return morphologyProgram.apply(out, {image, Vec2{0, 0}, float(radius), take}, roi);
    auto across = morphologyProgram.apply(wholePixels(grown(out, 0, reach)), {image, Vec2{1, 0}, float(radius), take},
                                          [reach](int, const Rect& r) { return grown(r, reach, 0); });
    if (!across)
        return {};
    return morphologyProgram.apply(out, {*across, Vec2{0, 1}, float(radius), take},
                                   [reach](int, const Rect& r) { return grown(r, 0, reach); });
}

// The zoom blur of `image` laid at `weight` over `under` (when given), or
// of `image` alone.
//
// A long streak is two short passes over points a fixed spacing apart
// along each pixel's way to the centre: the first reads runs of `first`
// points one spacing apart, the second reads up to `second` of those runs
// one after the other, as many as the pixel's streak holds, the last in
// part. Every read of the second pass lies on the pixel's own way in, and
// the runs it finds there were laid at the same spacing, so the two fit
// together into one even streak however fast the streak lengthens with
// the distance from the centre (runs spaced for the distance they are
// read from would leave gaps and overlaps, bright and dark beads along a
// long streak). The spacing is the streak's longest length over its
// points, so that no streak is read more sparsely than before; shorter
// streaks read fewer runs, and within the first run's length of the
// centre the run itself shortens to the streak.
//
// A streak of `reducedFrom` pixels and more is smeared so far along its way
// that its runs can be worked out at half the size, a quarter of the
// pixels, the second pass enlarging them back: only a slight softening
// across the streaks tells them apart. Two pictures laid over each other
// are then mixed at each read of that pass rather than in a full-size
// pass of their own.
std::optional<Image> zoomStreaks(const Image& image, const Image* under, double weight, FilterVector centre,
                                 double amount)
{
    constexpr double reducedFrom = 40;
    auto mixed = [&] {
        if (!under)
            return image;
        ColorMatrixVectors alpha;
        alpha.a = {0, 0, 0, weight};
        return colorMatrix(image, alpha).compositedOver(*under);
    };
    if (!(amount > 0))
        return mixed();
    const formulas::StreakPlan plan = formulas::zoomBlurPlan(amount);
    const double points = plan.first * plan.second;
    const Extent extent = under ? image.extent().unionWith(under->extent()) : image.extent();
    auto streak = [&](double scale, double spacing) {
        return Vec4{float(centre[0] * scale), float(centre[1] * scale), float(amount * scale), float(spacing * scale)};
    };
    auto roi = [](double reach) { return [reach](int, const Rect& r) { return grown(r, reach, reach); }; };
    if (plan.second == 1) {
        const double spacing = 1 / (points - 1);
        return zoomPrograms[plan.first == 4 ? 0 : 1].apply(extent, {mixed(), streak(1, spacing)},
                                                            roi(amount * spacing * (plan.first - 1) + 1));
    }
    const double spacing = amount / (points - 1);
    const FilterProgram& run = zoomRunPrograms[plan.first == 4 ? 0 : 1];
    const FilterProgram& runs = zoomRunsPrograms[plan.second == 4 ? 0 : 1];
    const double runsReach = spacing * plan.first * (plan.second - 1) + 1;
    // Every read lies between the pixel and the centre: a pass over a
    // patch about the centre reads within that patch.
    auto towardsCentre = [cx = centre[0], cy = centre[1]](int, const Rect& r) {
        const double x0 = std::min(r.minX(), cx), y0 = std::min(r.minY(), cy);
        return grown(Rect{x0, y0, std::max(r.maxX(), cx) - x0, std::max(r.maxY(), cy) - y0}, 2, 2);
    };
    // The square about the centre within `radius`, on the picture.
    auto patch = [&](double radius) {
        return wholePixels(Extent(Rect{centre[0] - radius - 1, centre[1] - radius - 1, 2 * radius + 2, 2 * radius + 2})
                               .intersection(grown(extent, 1, 1)));
    };
    // The second pass over `runs`, giving way near the centre to `nearby`
    // within `inner`, blended out to `outer`; nothing near where the
    // patch misses the picture (the runs read again in its place,
    // weighted nothing).
    auto second = [&](const Extent& over, const Image& laid, const std::optional<Image>& nearby, double inner,
                      double outer) -> std::optional<Image> {
        const bool near = nearby && !nearby->extent().isEmpty();
        const Vec2 blend = near ? Vec2{float(inner), float(1 / (outer - inner))} : Vec2{-1, 1};
        return runs.apply(over, {laid, near ? *nearby : laid, streak(1, spacing), float(plan.first), blend},
                          [runsReach](int sampler, const Rect& r) {
                              return sampler == 0 ? grown(r, runsReach, runsReach) : r;
                          });
    };

    // Near the centre, every streak read whole at full size, over the
    // patch about the centre that it covers.
    const formulas::ZoomNear near = formulas::zoomBlurNear(amount, plan, amount >= reducedFrom);
    const Image source = mixed();
    std::optional<Image> whole;
    if (const Extent p = patch(near.outer); !p.isEmpty()) {
        whole = zoomNearProgram.apply(p, {source, streak(1, 0), float(near.outer)}, towardsCentre);
        if (!whole)
            return {};
    }
    if (amount < reducedFrom) {
        // The first pass also a pixel beyond a finite extent, where the
        // second pass's reads at its edge blend in what lies just outside.
        auto laid = run.apply(wholePixels(grown(extent, 1, 1)), {source, streak(1, spacing)},
                              roi(spacing * (plan.first - 1) + 1));
        if (!laid)
            return {};
        return second(extent, *laid, whole, near.inner, near.outer);
    }
    // The runs drawn at half the size, each point read twice, from the
    // picture at twice that size, so that the reads are at most 1.4 of its
    // pixels apart: about as even along the streak as at full size and as
    // sharp across it as the picture. Spacings too wide for that halve the
    // picture for real first, as often as it takes.
    int halvings = 1;
    while (spacing > 2.8 * std::ldexp(1.0, halvings - 1) && halvings < 8) ++halvings;
    const double scale = std::ldexp(1.0, -halvings);
    const Extent out = wholePixels(grown(extent.transformed(AffineTransform::scale(scale, scale)), 1, 1));
    const double reach = spacing * scale * (plan.first + 0.5) + 1;
    auto halveRoi = [](int, const Rect& r) { return Rect{2 * r.x - 2, 2 * r.y - 2, 2 * r.width + 4, 2 * r.height + 4}; };
    // Each halving as far beyond the extent as the passes above it read.
    auto level = [&](int i) {
        const double margin = (reach + 2) * std::ldexp(1.0, halvings - i);
        const double at = std::ldexp(1.0, -i);
        return wholePixels(grown(extent.transformed(AffineTransform::scale(at, at)), margin, margin));
    };
    const Image* top = &image;
    const Image* below = under;
    std::optional<Image> reduced;
    for (int i = 1; i < halvings; ++i) {
        reduced = below ? zoomHalveOverProgram.apply(level(i), {*top, *below, float(weight)}, halveRoi)
                        : zoomHalveProgram.apply(level(i), {*top}, halveRoi);
        if (!reduced)
            return {};
        top = &*reduced;
        below = nullptr;
    }
    const AffineTransform half = AffineTransform::scale(0.5, 0.5);
    auto laid = below ? zoomRunPairsOverProgram.apply(
                            out, {top->transformed(half), below->transformed(half), streak(scale, spacing), float(weight)},
                            roi(reach))
                      : zoomRunPairsProgram.apply(out, {top->transformed(half), streak(scale, spacing)}, roi(reach));
    if (!laid)
        return {};
    // Runs worked out at a reduced size blend the streaks beside each one,
    // which near the centre lie at a wide angle to it: a pixel whose streak
    // reaches in close to the centre reads runs laid at full size, over
    // the patch about the centre that holds them.
    std::optional<Image> sharp;
    if (const Extent p = patch(near.full); !p.isEmpty()) {
        auto fullSize = zoomRunPairsProgram.apply(patch(near.full + 2), {source, streak(1, spacing)},
                                                  roi(spacing * (plan.first + 0.5) + 1));
        if (!fullSize)
            return {};
        sharp = runs.apply(p, {*fullSize, whole ? *whole : *fullSize, streak(1, spacing), float(plan.first),
                               whole ? Vec2{float(near.inner), float(1 / (near.outer - near.inner))} : Vec2{-1, 1}},
                           towardsCentre);
        if (!sharp)
            return {};
    }
    if (!sharp)
        return second(extent, laid->transformed(AffineTransform::scale(1 / scale, 1 / scale)), whole, near.inner,
                      near.outer);
    return second(extent, laid->transformed(AffineTransform::scale(1 / scale, 1 / scale)), sharp, near.full - 16,
                  near.full);
}

} // namespace
} // namespace blurFilters

namespace build {

std::optional<Image> gaussianBlur(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    return blurFilters::blurred(*image, v.scalar("inputRadius"));
}

std::optional<Image> motionBlur(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    const double radius = v.scalar("inputRadius"), angle = v.scalar("inputAngle");
    if (!(radius > 0))
        return *image;
    const double rx = radius * std::cos(angle), ry = radius * std::sin(angle);
    // One read per pixel of the streak's half, up to 63 reads in all.
    const int reads = 2 * int(std::clamp(std::ceil(radius), 1.0, 31.0)) + 1;
    auto pass = [](const Image& in, double reachX, double reachY, int count) {
        const double gx = std::abs(reachX) + 1, gy = std::abs(reachY) + 1;
        return blurFilters::motionProgram.apply(
            blurFilters::wholePixels(grown(in.extent(), std::abs(reachX), std::abs(reachY))),
            {in, Vec2{float(reachX), float(reachY)}, float(count)},
            [gx, gy](int, const Rect& r) { return grown(r, gx, gy); });
    };
    const formulas::StreakPlan plan = formulas::motionBlurPlan(reads);
    if (plan.second <= 1)
        return pass(*image, rx, ry, reads);
    // A long streak as two short ones: `first` reads one spacing apart, then
    // `second` reads `first` spacings apart, which together read the same
    // evenly spaced points of the streak (first x second of them) with far
    // fewer reads.
    const double spacing = 1.0 / double(plan.first * plan.second - 1); // of the whole streak, 2 x reach
    const double near = spacing * (plan.first - 1), far = spacing * plan.first * (plan.second - 1);
    const auto shortStreak = pass(*image, rx * near, ry * near, plan.first);
    if (!shortStreak)
        return {};
    return pass(*shortStreak, rx * far, ry * far, plan.second);
}

std::optional<Image> zoomBlur(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    const FilterVector centre = v.vector("inputCenter");
    return blurFilters::zoomStreaks(*image, nullptr, 1, centre, v.scalar("inputAmount"));
}

std::optional<Image> bokehBlur(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    const double radius = v.scalar("inputRadius");
    if (!(radius > 0))
        return *image;
    const double reach = radius + 1;
    return blurFilters::bokehProgram.apply(
        blurFilters::wholePixels(grown(image->extent(), radius, radius)),
        {*image, float(radius),
         Vec3{float(v.scalar("inputRingAmount")), float(v.scalar("inputRingSize")), float(v.scalar("inputSoftness"))}},
        [reach](int, const Rect& r) { return grown(r, reach, reach); });
}

std::optional<Image> maskedVariableBlur(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    const Image* mask = v.image("inputMask");
    const double radius = v.scalar("inputRadius");
    if (!mask || !(radius > 0))
        return *image;
    auto third = blurFilters::blurred(*image, radius / 3), twoThirds = blurFilters::blurred(*image, 2 * radius / 3),
         full = blurFilters::blurred(*image, radius);
    if (!third || !twoThirds || !full)
        return {};
    return blurFilters::variableProgram.apply(image->extent(), {*image, *third, *twoThirds, *full, *mask});
}

std::optional<Image> sharpenLuminance(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    const double radius = v.scalar("inputRadius"), sharpness = v.scalar("inputSharpness");
    if (!(radius > 0) || sharpness == 0)
        return *image;
    // Edges repeated, so the border is not sharpened against transparency.
    auto around = blurFilters::blurred(image->clampedToExtent(), radius);
    if (!around)
        return {};
    return blurFilters::sharpenProgram.apply(image->extent(), {*image, *around, float(sharpness)});
}

std::optional<Image> bloom(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    // A glow is smooth: its blur runs one halving further down than a
    // plain blur's, a quarter of the reads, and within a percent or two of
    // the full-size Gaussian once enlarged.
    auto glow = blurFilters::blurred(*image, v.scalar("inputRadius"), 2);
    if (!glow)
        return {};
    return blurFilters::bloomProgram.apply(glow->extent(), {*image, *glow, float(v.scalar("inputIntensity"))});
}

std::optional<Image> gloom(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    auto around = blurFilters::blurred(*image, v.scalar("inputRadius"));
    if (!around)
        return {};
    return blurFilters::gloomProgram.apply(image->extent(), {*image, *around, float(v.scalar("inputIntensity"))});
}

std::optional<Image> morphologyMaximum(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    return blurFilters::applyMorphology(*image, v.scalar("inputRadius"), true);
}

std::optional<Image> morphologyMinimum(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    return blurFilters::applyMorphology(*image, v.scalar("inputRadius"), false);
}

std::optional<Image> lanczosScaleTransform(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    double sy = v.scalar("inputScale");
    double sx = sy * v.scalar("inputAspectRatio");
    if (sx == 1 && sy == 1)
        return *image;
    const Extent target = image->extent().transformed(AffineTransform::scale(sx, sy));
    // Very small scales first halve (exact box averages), so that the
    // Lanczos passes read at most about fifty pixels each.
    Image work = *image;
    int halvings = 0;
    while (sx * std::exp2(halvings) < 0.125 && sy * std::exp2(halvings) < 0.5)
        ++halvings;
    sx *= std::exp2(halvings);
    sy *= std::exp2(halvings);
    const double supportX = 3 / std::min(sx, 1.0) + 1, supportY = 3 / std::min(sy, 1.0) + 1;
    for (int i = 0; i < halvings; ++i) {
        // The last reduction is computed as far out as the passes read.
        auto next = i + 1 == halvings ? blurFilters::halved(work, i == 0, supportX + 1, 2 * supportY + 2)
                                      : blurFilters::halved(work, i == 0);
        if (!next)
            return {};
        work = *next;
    }
    auto pass = [](const Image& in, bool horizontal, double scale, double marginY) -> std::optional<Image> {
        if (scale == 1)
            return in;
        const double support = 3 / std::min(scale, 1.0) + 1;
        const AffineTransform map = horizontal ? AffineTransform::scale(scale, 1) : AffineTransform::scale(1, scale);
        return blurFilters::lanczosProgramFor(scale).apply(
            blurFilters::wholePixels(grown(in.extent().transformed(map), 0, marginY)),
            {in, horizontal ? Vec2{1, 0} : Vec2{0, 1}, float(scale)}, [horizontal, scale, support](int, const Rect& r) {
                if (horizontal)
                    return Rect{r.x / scale - support, r.y, r.width / scale + 2 * support, r.height};
                return Rect{r.x, r.y / scale - support, r.width, r.height / scale + 2 * support};
            });
    };
    // Across first, computed as far up and down as the second pass reads.
    auto across = pass(work, true, sx, supportY + 1);
    if (!across)
        return {};
    auto result = pass(*across, false, sy, 0);
    if (!result)
        return {};
    return blurFilters::croppedTo(*result, target);
}

} // namespace build

Image glowBlur(const Image& image, double radius)
{
    return blurFilters::blurred(image, radius, 2).value_or(image);
}

Image zoomBlurOver(const Image& image, const Image& under, double weight, FilterVector centre, double amount)
{
    if (auto out = blurFilters::zoomStreaks(image, &under, weight, centre, amount))
        return *out;
    ColorMatrixVectors alpha;
    alpha.a = {0, 0, 0, weight};
    return colorMatrix(image, alpha).compositedOver(under);
}

} // namespace ravelmoss::image

// The machine-vision effect and transition: the scan look of the picture,
// the scan cycles and windows, and what each frame's display shows.

#include "core/effects/vision/MachineVision.h"

#include "base/Numeric.h"
#include "core/effects/AnalogueVideoKernels.h"
#include "core/effects/EffectRenderer.h"
#include "core/effects/internal/VisionBodies.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/SeededRandoms.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ravelmoss::MachineVision {

using image::Image;

namespace {

// The object finder's store: the frames of one cycle or window find once
// and follow the object by registration.
class CachedObjects final : public ObjectSource {
public:
    std::optional<Subject> object(const Image& picture, std::int64_t index, const std::string& key,
                                  bool detect) const override
    {
        const int shot = int(std::clamp<std::int64_t>(index, 0, std::numeric_limits<int>::max()));
        return ObjectFinder::object(picture, shot, key, detect);
    }
    Point registration(const Subject& object, const Image& picture) const override
    {
        return ObjectFinder::registration(object, picture);
    }
};

bool usable(const Image& image)
{
    return !image.isEmpty() && !image.extent().isInfinite() && image.extent().rect().isFinite();
}

} // namespace

std::shared_ptr<const ObjectSource> ObjectSource::standard()
{
    static const auto made = std::make_shared<const CachedObjects>();
    return made;
}

Image scanLook(const Image& image, const Rect& rect)
{
    if (!usable(image) || !rect.isFinite() || rect.isEmpty())
        return image.cropped(rect);
    const double k = std::max(std::min(rect.width, rect.height) / 150, 2.0);
    image::ColorMatrixVectors red;
    red.r = {0.42, 0.83, 0.16, 0};
    red.g = {0.03, 0.06, 0.01, 0};
    red.b = {0.03, 0.05, 0.02, 0};
    red.bias = {0.06, 0, 0.005, 0};

    // Square cells of k pixels, one centred on the frame's middle, each one
    // colour: the picture is read once at every cell's centre on a copy with
    // one pixel a cell (turned red there, which the cells do not change) and
    // enlarged again without smoothing. Reading several points for every
    // pixel of the frame gives the same cells at many times the cost.
    const Point c{rect.midX(), rect.midY()};
    const double left = std::ceil((c.x - rect.minX()) / k) + 1, below = std::ceil((c.y - rect.minY()) / k) + 1;
    const double columns = left + std::ceil((rect.maxX() - c.x) / k) + 1;
    const double rows = below + std::ceil((rect.maxY() - c.y) / k) + 1;
    const AffineTransform toCells = AffineTransform::translation(-c.x, -c.y)
                                        .then(AffineTransform::scale(1 / k, 1 / k))
                                        .then(AffineTransform::translation(left + 0.5, below + 0.5));
    const auto fromCells = toCells.inverted();
    if (!fromCells)
        return image.cropped(rect);
    const Image grid = image::colorMatrix(image.clampedToExtent().transformed(toCells).cropped({0, 0, columns, rows}), red);
    const Image blocks = grid.transformed(*fromCells, image::Sampling::nearest).cropped(rect);

    PictureTubeSettings tube;
    tube.curve = 0;
    tube.scan = 0.6;
    tube.mask = 0;
    tube.corner = 0;
    tube.sweepX = 1;
    tube.sweepY = 1;
    tube.brightness = 1;
    tube.lines = std::round(0.25 * rect.height);
    tube.autoLines = false;
    return applyPictureTube(blocks, tube);
}

Image effect(const Image& image, const Rect& rect, double time, double P, const ObjectSource& source)
{
    if (!usable(image) || !rect.isFinite() || rect.isEmpty())
        return image;
    if (!std::isfinite(time))
        time = 0;
    if (!std::isfinite(P) || !(P > 0))
        P = 1.7; // the catalogue's default rate
    // Cycles far beyond any movie's length are taken as the last one that
    // an integer holds.
    const double cycleValue = std::clamp(std::floor(time / P), -1e15, 1e15);
    const auto cycle = std::int64_t(cycleValue);
    const double phase = time - P * cycleValue;

    const auto object = source.object(image, cycle, "machine vision effect " + std::to_string(cycle), phase < 0.13);
    Scan scan;
    scan.q = phase / P;
    scan.object = object;
    scan.outline = phase < 0.03 ? 0.6 : phase < 0.13 ? 1.0 : 0;
    if (object && phase >= 0.01 && phase < 0.13)
        scan.shift = source.registration(*object, image);
    scan.grid = cycle % 3 == 2;
    scan.seed = std::max<std::int64_t>(cycle, 0);
    scan.verdict = cycle % 4 == 3;
    scan.frames = 30 * phase;
    scan.length = 30 * P;
    scan.frame = std::int64_t(std::clamp(std::floor(30 * time), -4e18, 4e18));
    return drawHUD(scanLook(image, rect), scan, rect);
}

Image transition(const Image& from, const Image& to, std::int64_t frame, std::int64_t duration, double p,
                 const Rect& rect, const ObjectSource& source)
{
    const bool firstHalf = p < 0.5;
    const Image& picture = firstHalf ? from : to;
    if (!std::isfinite(p) || !rect.isFinite() || rect.isEmpty())
        return picture.cropped(rect);

    double strength = smoothstep((p - 0.03) / 0.09) * (1 - smoothstep((p - 0.88) / 0.09));
    if (strength > 0 && strength < 1) {
        const double r = splitMixDraw(std::uint64_t(frame) * splitMixGamma + 0xa5237079a0a8caa1ull);
        strength = r < strength ? 1 : 0.3 * strength;
    }
    if (!(strength > 0) || !usable(picture))
        return picture.cropped(rect);

    const std::int64_t n = duration > 74 ? 2 : 1;
    const double W = (firstHalf ? 0.4 : 0.36) / double(n), base = firstHalf ? 0.1 : 0.52;
    const std::int64_t k = std::clamp<std::int64_t>(std::int64_t(std::trunc((p - base) / W)), 0, n - 1);
    const double start = base + W * double(k);
    const double D = double(std::max<std::int64_t>(duration, 0));
    const auto f0 = std::int64_t(start * D);
    const std::int64_t outlineFrames = std::max<std::int64_t>(std::int64_t((start + 0.18 * W) * D) - f0, 3);
    const std::int64_t local = frame - f0;
    const bool fresh = local >= 0 && local < outlineFrames;

    const std::string key = "machine vision " + std::to_string(duration) + " " + (firstHalf ? "true" : "false") + " " +
                            std::to_string(k);
    const auto object = source.object(picture, k, key, fresh);
    Scan scan;
    scan.q = std::max((p - start) / W, 0.0);
    scan.object = object;
    scan.outline = !fresh ? 0 : local == 0 ? 0.6 : 1.0;
    if (object && fresh && local != 0)
        scan.shift = source.registration(*object, picture);
    scan.grid = firstHalf && k == 1;
    scan.seed = firstHalf ? k : k + 10;
    if (k == n - 1)
        scan.verdict = !firstHalf;
    scan.frames = double(local);
    scan.length = double(std::int64_t((start + W) * D) - f0);
    scan.frame = frame;
    const Image shown = drawHUD(scanLook(picture, rect), scan, rect);
    return withAlpha(shown, std::min(strength, 1.0)).compositedOver(picture).cropped(rect);
}

} // namespace ravelmoss::MachineVision

namespace ravelmoss::effectBodies {

std::optional<image::Image> machineVision(const EffectCall& c)
{
    const image::Image out = MachineVision::effect(c.image, c.rect, c.time, 2.5 - 1.6 * c.value("rate"));
    const double m = c.value("mix");
    return EffectRenderer::mixBlend(out, c.image, float(std::isfinite(m) ? m : 1.0));
}

} // namespace ravelmoss::effectBodies

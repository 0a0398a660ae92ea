/*
 * Turns a detector's label maps into cut-outs with box and coverage, and remembers recent answers.
 * The two detection calls only wrap the detector in a lambda; Store::cutouts does the work: it
 * fingerprints the picture, searches the entries, and on a miss renders a reduced copy, runs the
 * lambda, measures and filters each mask and stores the result. imageMaskCoverage stands apart and
 * touches no entries. Buffer rows run from the top while picture y runs upward, so both measuring
 * methods flip their boxes.
 */
#include "core/effects/vision/CutoutFinder.h"

#include "core/effects/vision/PersonMask.h"
#include "core/effects/vision/internal/VisionContext.h"
#include "platform/image/ImageContext.h"
#include "platform/image/PixelBuffer.h"
#include "platform/vision/ObjectDetector.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {
namespace {

constexpr double analysedRows = 512;
// Both measuring methods need strictly more than this share. Of the 128 × 72 = 9216 pixels of a
// 16:9 matte copy the limit is 36.9, so 37 white ones pass and 36 do not.
constexpr double leastCoverage = 0.004;
constexpr int printAllowance = 2;

bool usable(const image::Image& picture)
{
    // The infinite case is ruled out before the rectangle is read. Callers divide by width and
    // height afterwards and rely on the size test below.
    if (picture.isEmpty() || picture.extent().isInfinite())
        return false;
    const Rect e = picture.extent().rect();
    return e.isFinite() && e.width >= 2 && e.height >= 2;
}

// The labels of a set as a float mask at the labels' own size.
image::PixelBuffer floatMask(const image::PixelBuffer& labels, const std::vector<int>& set)
{
    auto mask = image::PixelBuffer::allocate(labels.width(), labels.height(), image::PixelFormat::rFloat);
    if (!mask)
        return mask;
    // One entry per possible byte, so each label read from a row is a valid index; callers must
    // have checked that the labels are grey8. Label 0 is never admitted, even when the set names
    // it.
    bool inSet[256] = {};
    for (int label : set)
        if (label > 0 && label < 256)
            inSet[label] = true;
    for (int y = 0; y < labels.height(); ++y) {
        const std::uint8_t* in = labels.row(0, y);
        auto* out = reinterpret_cast<float*>(mask.row(0, y));
        for (int x = 0; x < labels.width(); ++x)
            out[x] = inSet[in[x]] ? 1.0f : 0.0f;
    }
    return mask;
}

const vision::ObjectDetector& orStandard(const vision::ObjectDetector* detector)
{
    return detector ? *detector : *vision::ObjectDetector::standard();
}

} // namespace

std::vector<CutoutFinder::Cutout> CutoutFinder::foregroundCutouts(const image::Image& picture, const std::string& kind,
                                                                  const vision::ObjectDetector* detector)
{
    const vision::ObjectDetector& d = orStandard(detector);
    // The lambda may hold the detector by reference because Store::cutouts calls it before
    // returning and does not keep it.
    return Store::shared().cutouts(picture, kind, [&](const image::PixelBuffer& analysed) {
        Found found;
        const auto instances = d.foregroundInstances(analysed);
        // All listed instances go into one mask, hence at most one cut-out. The boxes stay unset,
        // so the store filters by coverage alone.
        if (instances && !instances->labels.isNull() && instances->labels.format() == image::PixelFormat::grey8)
            if (auto all = floatMask(instances->labels, instances->instances))
                found.masks.push_back(std::move(all));
        return found;
    });
}

std::vector<CutoutFinder::Cutout> CutoutFinder::personCutouts(const image::Image& picture, const std::string& kind,
                                                              const vision::ObjectDetector* detector)
{
    const vision::ObjectDetector& d = orStandard(detector);
    return Store::shared().cutouts(picture, kind, [&](const image::PixelBuffer& analysed) {
        Found found;
        const auto instances = d.personInstances(analysed);
        if (!instances || instances->labels.isNull() || instances->labels.format() != image::PixelFormat::grey8)
            return found;
        // Each person gets a separate mask, so that the store can measure, confirm and sort them
        // singly.
        for (int label : instances->instances)
            if (auto one = floatMask(instances->labels, {label}))
                found.masks.push_back(std::move(one));
        found.boxes = d.humanRectangles(analysed, false);
        return found;
    });
}

std::optional<CutoutFinder::Cutout> CutoutFinder::maskCoverage(const image::PixelBuffer& mask, const Rect& e)
{
    if (mask.isNull() || mask.format() != image::PixelFormat::rFloat)
        return std::nullopt;
    const int w = mask.width(), h = mask.height();
    int count = 0, minColumn = w, maxColumn = -1, minRow = h, maxRow = -1;
    for (int row = 0; row < h; row += 2) {
        const auto* values = reinterpret_cast<const float*>(mask.row(0, row));
        for (int column = 0; column < w; column += 2)
            if (values[column] > 0.5f) {
                ++count;
                minColumn = std::min(minColumn, column);
                maxColumn = std::max(maxColumn, column);
                minRow = std::min(minRow, row);
                maxRow = std::max(maxRow, row);
            }
    }
    // Only every second row and column was read, so a hit counts for four pixels.
    const double coverage = 4.0 * count / (double(w) * h);
    // Written as a negation so that NaN, from a mask without pixels, is refused too.
    if (!(coverage > leastCoverage))
        return std::nullopt;
    // Each sample stands for its 2 × 2 block; rows run from the top.
    const double sx = e.width / w, sy = e.height / h;
    // The + 2 takes in the whole last block, and the flip makes maxRow the lower edge. With a 100
    // × 50 mask over {0, 0, 200, 100}, sampled rows 10 to 20 give y = 100 − 2 × 22 = 56 and height
    // 2 × 12 = 24, so the top edge is at 80.
    const Rect bounds{e.x + sx * minColumn, e.maxY() - sy * (maxRow + 2), sx * (maxColumn - minColumn + 2),
                      sy * (maxRow - minRow + 2)};
    const image::Image wrapped = image::Image::fromPixelBuffer(mask, image::ColorHandling::unmanaged);
    return Cutout{PersonMask::refine(wrapped, e), bounds, coverage};
}

std::optional<CutoutFinder::Cutout> CutoutFinder::imageMaskCoverage(const image::Image& matte)
{
    if (!usable(matte))
        return std::nullopt;
    const Rect e = matte.extent().rect();
    // Keeps the aspect: 1920 × 1080 gives 72 rows. A very wide matte could round to 0 or 1, so 2
    // is the least.
    const int rows = std::max(int(std::lround(e.height * 128 / e.width)), 2);
    const auto place = AffineTransform::translation(-e.x, -e.y).then(AffineTransform::scale(128 / e.width, rows / e.height));
    auto pixels = internal::visionContext().render(matte.transformed(place), {0, 0, 128, double(rows)},
                                                   image::PixelFormat::rgba8, image::OutputColorSpace::workingValues);
    if (!pixels)
        return std::nullopt;
    int count = 0, minColumn = 128, maxColumn = -1, minRow = rows, maxRow = -1;
    for (int row = 0; row < rows; ++row) {
        const std::uint8_t* line = pixels->row(0, row);
        for (int column = 0; column < 128; ++column)
            if (line[4 * column] >= 128) {
                ++count;
                minColumn = std::min(minColumn, column);
                maxColumn = std::max(maxColumn, column);
                minRow = std::min(minRow, row);
                maxRow = std::max(maxRow, row);
            }
    }
    const double coverage = count / (rows * 128.0);
    if (!(coverage > leastCoverage))
        return std::nullopt;
    // Each pixel was read here, so the last one adds 1 where maskCoverage adds 2.
    const Rect bounds{e.x + e.width / 128 * minColumn, e.maxY() - e.height / rows * (maxRow + 1),
                      e.width / 128 * (maxColumn - minColumn + 1), e.height / rows * (maxRow - minRow + 1)};
    return Cutout{matte, bounds, coverage};
}

std::vector<std::uint8_t> CutoutFinder::fingerprint(const image::Image& picture)
{
    std::vector<std::uint8_t> print(144, 0);
    if (picture.isEmpty() || picture.extent().isInfinite())
        return print;
    const Rect e = picture.extent().rect();
    if (!(e.width > 0) || !(e.height > 0))
        return print;
    // The shift must come before the scale, because e.x and e.y are in picture units.
    const auto place = AffineTransform::translation(-e.x, -e.y).then(AffineTransform::scale(16 / e.width, 9 / e.height));
    // Working values, as the picture is composited: an sRGB encoding would
    // stretch the dark levels, and dark footage that barely changes would
    // miss the store.
    auto pixels = internal::visionContext().render(picture.transformed(place), {0, 0, 16, 9}, image::PixelFormat::rgba8,
                                                   image::OutputColorSpace::workingValues);
    if (!pixels)
        return print;
    for (int y = 0; y < 9; ++y) {
        const std::uint8_t* row = pixels->row(0, y);
        for (int x = 0; x < 16; ++x) {
            const std::uint8_t* p = row + 4 * x;
            // The weights add up to 4, so the sum is at most 1020 and the shift brings it back
            // into a byte: (10, 20, 30) gives 80 >> 2 = 20.
            print[std::size_t(y * 16 + x)] = std::uint8_t((p[0] + 2 * p[1] + p[2]) >> 2);
        }
    }
    return print;
}

CutoutFinder::Store& CutoutFinder::Store::shared()
{
    // The language makes this initialisation thread-safe, so several threads may make the first
    // call at once.
    static Store store;
    return store;
}

std::size_t CutoutFinder::Store::size() const
{
    std::lock_guard guard(lock_);
    return entries_.size();
}

bool CutoutFinder::Store::similar(const std::vector<std::uint8_t>& stored, const std::vector<std::uint8_t>& print)
{
    long diff = 0;
    for (std::size_t i = 0; i < std::min(stored.size(), print.size()); ++i)
        diff += std::abs(int(stored[i]) - int(print[i]));
    // The allowance is on the sum, not on each level: 144 levels may differ by 288 together, so
    // one may change by 200 while the others stay still.
    return diff <= long(printAllowance) * long(stored.size());
}

std::vector<CutoutFinder::Cutout> CutoutFinder::Store::cutouts(const image::Image& picture, const std::string& kind,
                                                               const Detector& detector)
{
    if (!usable(picture))
        return {};
    const Rect e = picture.extent().rect();
    const auto print = fingerprint(picture);
    {
        std::lock_guard guard(lock_);
        // Newest first, so that of several similar entries the latest answers. The detector is not
        // part of the match: a caller with another detector needs another kind to get its own
        // results. A hit does not renew the stored print, so slow changes add up until the picture
        // is detected anew.
        for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry)
            if (entry->kind == kind && entry->extent == e && similar(entry->print, print))
                return entry->cutouts;
    }
    std::vector<Cutout> found;
    // Never enlarges. 1920 × 1080 becomes 910 × 512; the lower limit of 1 keeps a very narrow
    // picture, such as 2 × 4096, from rounding to no width.
    const double s = std::min(analysedRows / e.height, 1.0);
    const double W = std::max(1.0, std::round(e.width * s)), H = std::max(1.0, std::round(e.height * s));
    const auto place = AffineTransform::translation(-e.x, -e.y).then(AffineTransform::scale(W / e.width, H / e.height));
    auto analysed = internal::visionContext().render(picture.transformed(place).cropped({0, 0, W, H}), {0, 0, W, H},
                                                     image::PixelFormat::bgra8, image::OutputColorSpace::sRGB);
    if (analysed) {
        const Found detected = detector(*analysed);
        std::optional<std::vector<Rect>> boxes;
        if (detected.boxes) {
            boxes.emplace();
            // Brings the fractions into the coordinates of the cut-out bounds, so that the two can
            // be intersected: x 0.25 in a picture 400 wide that starts at 100 becomes 200.
            for (const Rect& b : *detected.boxes)
                boxes->push_back({e.x + b.x * e.width, e.y + b.y * e.height, b.width * e.width, b.height * e.height});
        }
        for (const auto& mask : detected.masks) {
            auto cutout = maskCoverage(mask, e);
            if (!cutout)
                continue;
            // Meeting one box is enough, and one box may confirm several masks.
            if (boxes && std::none_of(boxes->begin(), boxes->end(), [&](const Rect& b) {
                    return !b.intersection(cutout->bounds).isEmpty();
                }))
                continue;
            found.push_back(std::move(*cutout));
        }
        // Equal shares keep the detector's order.
        std::stable_sort(found.begin(), found.end(),
                         [](const Cutout& a, const Cutout& b) { return a.coverage > b.coverage; });
    }
    std::lock_guard guard(lock_);
    // Drops by order of storing; a hit does not move its entry back.
    if (entries_.size() >= capacity)
        entries_.erase(entries_.begin());
    entries_.push_back({kind, e, print, found});
    return found;
}

} // namespace ravelmoss

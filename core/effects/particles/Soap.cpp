/*
 * Works out which bubbles exist at a given time from numbered spawn slots, lets people pop those
 * near their depth, and paints the rest in depth groups from far to near. The popping is
 * remembered per layer, mix and size, and is applied before grouping because it removes bubbles
 * and changes their burst value. The kernel receives bubbles as number tables stored in images:
 * one holds shapes and motions, the other lists which bubbles may touch each grid cell. Blurred
 * groups are drawn at reduced size and enlarged over the result so far.
 */
#include "core/effects/particles/Soap.h"

#include "core/effects/internal/GentleBlur.h"
#include "core/effects/particles/ParticleRandoms.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/KeyedCache.h"
#include "platform/image/Kernel.h"
#include "RavelmossRenderersSources.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

namespace ravelmoss {

using image::Image;

namespace {

// A bubble table and grid the kernel check can draw: one bubble at the
// centre of the test picture, listed in every cell of a 4 × 2 grid.
std::vector<image::KernelArgument> checkArguments(const Image& p)
{
    // Same layout as the table built for real drawing: wobble and burst in the top row, centre,
    // radius and seed below.
    auto table = image::PixelBuffer::allocate(1, 2, image::PixelFormat::rgbaFloat);
    const float wobbleRow[4] = {0.3f, -1, 0, 0}, bubbleRow[4] = {32, 18, 10, 0.4f};
    std::memcpy(table.row(0, 0), wobbleRow, sizeof wobbleRow);
    std::memcpy(table.row(0, 1), bubbleRow, sizeof bubbleRow);
    auto grid = image::PixelBuffer::allocate(48, 2, image::PixelFormat::rFloat);
    for (int r = 0; r < 2; ++r) {
        auto* cells = reinterpret_cast<float*>(grid.row(0, r));
        // Each cell owns 12 places; the first names bubble 0 and −1 marks the others as empty.
        for (int i = 0; i < 48; ++i)
            cells[i] = i % 12 == 0 ? 0.0f : -1.0f;
    }
    const auto data = [](const image::PixelBuffer& b) {
        return Image::fromPixelBuffer(b, image::ColorHandling::unmanaged, image::Alpha::premultiplied,
                                      image::Sampling::nearest);
    };
    return {p, p, data(table), data(grid), image::Vec4{0.5f, 16, 0, 0}};
}

image::KernelOptions soapOptions()
{
    image::KernelOptions o;
    o.testArguments = checkArguments;
    return o;
}

} // namespace

const image::Kernel soapBubblesKernel(image::KernelKind::general, "soapBubbles",
                                      embedded::RavelmossRenderersSources(
                                          "core/effects/particles/kernels/soapBubbles.glsl"),
                                      soapOptions());

namespace Soap {

// Slot k is born at k ÷ rate seconds, and its traits depend on k and the settings alone, so any
// time can be computed without the frames before it.
std::vector<Bubble> bubbles(double t, float wide, float tall, float mix, float size)
{
    std::vector<Bubble> out;
    if (!std::isfinite(t) || !std::isfinite(wide) || !std::isfinite(tall) || !(wide > 0) || !(tall > 0) ||
        !std::isfinite(mix) || !std::isfinite(size) || !(size > 0))
        return out;
    // Slots per second: about 7.9 for a 16:9 scene.
    const double rate = double(wide / tall) * 8.0 / 1.8;
    // The oldest slot that could still be visible. The slowest bubble rises at 0.7 × 1.6 × 0.5 =
    // 0.56 units per second and the largest is 3.9 × size across, so at height 20 and size 1 the
    // window reaches back 42.7 s. Changing the speed, depth or radius formulas below means
    // changing this bound too.
    const double firstSlot = std::ceil(rate * (t - (double(tall) + double(size) * 1.3 * 3.0) / 0.56));
    const double lastSlot = std::floor(t * rate);
    // The comparisons also fail for NaN, so nothing that cannot be held as a 64-bit integer
    // reaches the conversions.
    if (!(std::abs(firstSlot) < 0x1.0p62) || !(std::abs(lastSlot) < 0x1.0p62) || lastSlot < firstSlot)
        return out;
    // A window far beyond any sensible size keeps only its newest spawns.
    const std::int64_t last = std::int64_t(lastSlot);
    const std::int64_t first = std::max(std::int64_t(firstSlot), last - 100000);
    // Dividing by size thins out larger bubbles: at mix 1 and size 2 half of the slots are used.
    const float keep = (0.85f * mix * mix + 0.15f) / size;
    for (std::int64_t k = first; k <= last; ++k) {
        const auto H = [k](std::uint64_t s) { return float(lattice(s, k)); };
        if (!(H(12) < keep))
            continue;
        // The subtraction stays in double and only the small difference is narrowed; single
        // precision would make motion jerky late in a long timeline.
        const float age = float(t - double(k) / rate);
        const float depth = std::pow(H(2), 1.7f) * 2.5f + 0.5f;
        const float radius = size * (0.3f + 0.35f * H(3)) * depth;
        // Near bubbles rise faster and so live shorter. At the middle rising speed, a life covers
        // between 0.4 and 1.6 of the height, so some pop in view and others leave at the top.
        const float life = (0.4f + 1.2f * H(4)) * tall / (1.6f * depth);
        // At age 0 the centre is one radius below the bottom edge, so a bubble enters from out of
        // sight.
        const float y = (0.7f + 0.6f * H(5)) * 1.6f * depth * age - radius;
        // The extra 0.18 s keeps a bubble in the list while its burst plays.
        if (!(age < life + 0.18f) || !(y < tall + radius))
            continue;
        const float x = (wide + 4 * radius) * H(1) - 2 * radius + (H(6) - 0.5f) * 0.5f * depth * age +
                        0.6f * depth * std::sin(6.3f * H(8) + (0.5f + 0.5f * H(7)) * age);
        const float wobble = std::sin(6.3f * H(10) + (5 + 4 * H(9)) * age);
        // −1 means whole; from the end of life the value runs from 0 to 1, reaching 0.5 after 0.09
        // s.
        const float burst = age > life ? (age - life) / 0.18f : -1.0f;
        out.push_back({{x, y}, radius, depth, wobble, burst, k});
    }
    return out;
}

} // namespace Soap

std::size_t Bursts::recorded() const
{
    std::lock_guard lock(mutex_);
    return burst_.size();
}

// Applies pops already recorded, then looks for new ones. Bubbles that remain keep their order,
// and those whose burst is over are left out.
std::vector<Soap::Bubble> Bursts::update(const std::vector<Soap::Bubble>& bubbles, const Air* air, double time)
{
    std::lock_guard lock(mutex_);
    std::vector<Soap::Bubble> out;
    out.reserve(bubbles.size());
    // New pops need playback moving forward by at most 0.25 s. A seek or a repeated time still
    // shows recorded pops but adds none.
    const bool fresh = last_ && *last_ < time && time - *last_ <= 0.25;
    for (Soap::Bubble b : bubbles) {
        const auto found = burst_.find(b.index);
        // A pop recorded later than this time is passed over, so after a jump back the bubble is
        // whole again until that moment.
        if (found != burst_.end() && found->second <= time) {
            const float progress = float(time - found->second) / 0.18f;
            if (progress >= 1)
                continue;
            // A bubble that is also bursting from old age shows whichever burst is further along.
            b.burst = b.burst >= 0 ? std::max(b.burst, progress) : progress;
            out.push_back(b);
            continue;
        }
        // Pops need a whole bubble, a person's matte and a depth between 0.65 and 1.35, so bubbles
        // well in front of or behind people pass them by.
        if (fresh && b.burst < 0 && air && std::abs(b.depth - 1) < 0.35f && air->sample(b.position).height > 0.45f) {
            burst_[b.index] = time;
            b.burst = 0;
        }
        out.push_back(b);
    }
    // Trims the record against the incoming list, not the returned one. A popped bubble is still
    // generated until its own path ends, and forgetting it earlier would bring it back.
    if (fresh && burst_.size() > 400) {
        std::unordered_set<std::int64_t> current;
        for (const Soap::Bubble& b : bubbles)
            current.insert(b.index);
        std::erase_if(burst_, [&](const auto& entry) { return !current.contains(entry.first); });
    }
    // A non-finite time is not stored, so the next call is still measured from the last real one.
    if (std::isfinite(time))
        last_ = time;
    return out;
}

namespace {

struct BurstsEntry {
    UUID layer;
    float mix = 0, size = 0;
    bool operator==(const BurstsEntry&) const = default;
};

} // namespace

std::shared_ptr<Bursts> burstsValue(const UUID& layer, float mix, float size)
{
    static KeyedCache<BurstsEntry, Bursts> cache(burstsCacheLimit);
    return cache.value(BurstsEntry{layer, mix, size}, [] { return std::make_shared<Bursts>(); });
}

namespace RetroKernels {

// Lists the grid cells a bubble may touch, counted along rows from the bottom left. With cells of
// 120 in 16 columns and the rectangle at the origin, radius 10 at (130, 50) reaches x 108 to 152
// and y 28 to 72, giving cells 0 and 1.
std::vector<int> bubbleCells(int columns, int rows, Point centre, double radius, const Rect& rect, double cell)
{
    if (columns <= 0 || rows <= 0 || !(cell > 0) || !std::isfinite(centre.x) || !std::isfinite(centre.y) ||
        !std::isfinite(radius))
        return {};
    const double reach = 2 * radius + 2;
    const double c0 = std::floor((centre.x - reach - rect.minX()) / cell), c1 = std::floor((centre.x + reach - rect.minX()) / cell);
    const double r0 = std::floor((centre.y - reach - rect.minY()) / cell), r1 = std::floor((centre.y + reach - rect.minY()) / cell);
    // The last column and row also serve the strip beyond the last whole
    // cell, so a bubble over that strip is listed there.
    if (c1 < 0 || r1 < 0 || centre.x - reach >= rect.maxX() || centre.y - reach >= rect.maxY())
        return {};
    // Limits are applied in double before the conversion, since a huge radius could exceed the
    // range of int.
    const int cFrom = int(std::clamp(c0, 0.0, double(columns - 1))), cTo = int(std::min(c1, double(columns - 1)));
    const int rFrom = int(std::clamp(r0, 0.0, double(rows - 1))), rTo = int(std::min(r1, double(rows - 1)));
    std::vector<int> cells;
    for (int r = rFrom; r <= rTo; ++r)
        for (int c = cFrom; c <= cTo; ++c)
            cells.push_back(r * columns + c);
    return cells;
}

// Returns nothing when the kernel is unavailable or there is no bubble or usable rectangle,
// leaving the fallback to the caller. Bubbles that all lie outside give back the picture itself.
std::optional<Image> soapBubbles(const Image& picture, const Image& scene, const std::vector<Bubble>& bubbles,
                                 const Rect& rect, double time)
{
    if (!soapBubblesKernel.available() || bubbles.empty() || rect.isEmpty() || !rect.isFinite())
        return std::nullopt;
    // Height 1080 gives cells of 120 pixels; the minimum of 16 keeps small pictures from being
    // split too finely.
    const double cell = std::max(rect.height / 9, 16.0);
    // At least one cell each way: a rectangle smaller than a cell is one cell.
    const int columns = int(std::clamp(std::floor(rect.width / cell), 1.0, 4096.0));
    const int rows = int(std::clamp(std::floor(rect.height / cell), 1.0, 4096.0));

    // Points into the caller's list, which stays unchanged during the call.
    struct Placed {
        const Bubble* bubble;
        std::vector<int> cells;
    };
    std::vector<Placed> waiting;
    for (const Bubble& b : bubbles) {
        std::vector<int> cells = bubbleCells(columns, rows, b.centre, b.radius, rect, cell);
        if (!cells.empty())
            waiting.push_back({&b, std::move(cells)});
    }
    if (waiting.empty())
        return picture;

    // Unmanaged colour and nearest sampling keep the stored numbers exact: conversion or blending
    // between pixels would corrupt indexes and coordinates.
    const auto data = [](const image::PixelBuffer& b) {
        return Image::fromPixelBuffer(b, image::ColorHandling::unmanaged, image::Alpha::premultiplied,
                                      image::Sampling::nearest);
    };
    const Image lit = scene.clampedToExtent();
    Image current = picture;
    // A cell holds 12 bubbles per pass. A bubble lacking room in any of its cells waits whole for
    // a later pass, painted over this one's result. The first one waiting meets an empty grid and
    // fits, so the loop ends.
    while (!waiting.empty()) {
        std::vector<std::vector<float>> grid(std::size_t(columns) * std::size_t(rows));
        std::vector<const Bubble*> pass;
        std::vector<Placed> later;
        for (Placed& p : waiting) {
            const bool fits = std::all_of(p.cells.begin(), p.cells.end(),
                                          [&](int c) { return grid[std::size_t(c)].size() < 12; });
            if (!fits) {
                later.push_back(std::move(p));
                continue;
            }
            // The index is the pass's size before the bubble is added, which is its column in the
            // table.
            for (int c : p.cells)
                grid[std::size_t(c)].push_back(float(pass.size()));
            pass.push_back(p.bubble);
        }
        waiting = std::move(later);

        const int count = int(pass.size());
        auto table = image::PixelBuffer::allocate(count, 2, image::PixelFormat::rgbaFloat);
        auto* shapes = reinterpret_cast<float*>(table.row(0, 1)); // bottom row: centre, radius, seed
        auto* motions = reinterpret_cast<float*>(table.row(0, 0)); // top row: wobble, burst
        double largest = 0;
        for (int n = 0; n < count; ++n) {
            const Bubble& b = *pass[std::size_t(n)];
            const float shape[4] = {float(b.centre.x), float(b.centre.y), float(b.radius), float(b.seed)};
            const float motion[4] = {float(b.wobble), float(b.burst), 0, 0};
            std::memcpy(shapes + 4 * n, shape, sizeof shape);
            std::memcpy(motions + 4 * n, motion, sizeof motion);
            largest = std::max(largest, b.radius);
        }
        auto cells = image::PixelBuffer::allocate(columns * 12, rows, image::PixelFormat::rFloat);
        for (int r = 0; r < rows; ++r) {
            auto* line = reinterpret_cast<float*>(cells.row(0, rows - 1 - r)); // row 0 of cells is the bottom
            for (int c = 0; c < columns; ++c) {
                const auto& listed = grid[std::size_t(r) * std::size_t(columns) + std::size_t(c)];
                for (int j = 0; j < 12; ++j)
                    line[c * 12 + j] = j < int(listed.size()) ? listed[std::size_t(j)] : -1.0f;
            }
        }
        // How far beyond an output area the inputs are requested: a largest radius of 60 gives 8
        // pixels of the picture and 240 of the scene. The two tables are requested whole, since an
        // output pixel's place says nothing about which entries it needs.
        const double m = 0.1 * largest + 2;
        const Image tableImage = data(table), gridImage = data(cells);
        const Rect tableExtent = tableImage.extent().rect(), gridExtent = gridImage.extent().rect();
        const auto out = soapBubblesKernel.apply(
            rect,
            {current.clampedToExtent(), lit, tableImage, gridImage,
             image::Vec4{float(time), float(cell), float(rect.minX()), float(rect.minY())}},
            [=](int index, const Rect& r) {
                switch (index) {
                case 0: return r.insetBy(-m, -m);
                case 1: return r.insetBy(-30 * m, -30 * m);
                case 2: return tableExtent;
                default: return gridExtent;
                }
            });
        // A failed pass keeps what earlier passes have drawn.
        if (out)
            current = *out;
    }
    return current;
}

} // namespace RetroKernels

namespace Soap {

namespace {

// The seed depends on the slot number, so a bubble keeps it from frame to frame.
RetroKernels::Bubble inPixels(const Bubble& b, double k, Point offset)
{
    return {{offset.x + double(b.position.x) * k, offset.y + double(b.position.y) * k},
            double(b.radius) * k,
            lattice(20, b.index),
            double(b.wobble),
            double(b.burst)};
}

} // namespace

Image render(const Image& picture, const std::optional<Image>& matte, const Rect& rect, double time, double mix,
             double size, double enlarge, const UUID& layer)
{
    // Without the mix test, a mix of 0 would still show bubbles, because the kept share never
    // falls below 0.15 ÷ size.
    if (!(mix > 0) || rect.isEmpty() || !rect.isFinite() || picture.isEmpty())
        return picture;
    const float wide = float(rect.width / rect.height) * 20;
    const double e = std::isfinite(enlarge) ? std::max(enlarge, 1.0) : 1.0;
    // The setting doubles or halves around its middle: 0 gives 0.5, 0.5 gives 1 and 1 gives 2,
    // before enlargement.
    const float s = float(e * std::exp2(2 * (size - 0.5)));
    if (!std::isfinite(wide) || !(wide > 0) || !std::isfinite(s))
        return picture;
    std::optional<Air> air;
    if (matte)
        air = Air::make(*matte, rect, wide, 20);
    std::vector<Bubble> list = bubbles(time, wide, 20, float(mix), s);
    // The size here includes the enlargement, so drawings at different enlargements keep separate
    // pops.
    list = burstsValue(layer, float(mix), s)->update(list, air ? &*air : nullptr, time);

    std::vector<Bubble> behind, sharp, near, nearest;
    for (const Bubble& b : list) {
        if (matte && b.depth < 1.0f)
            behind.push_back(b);
        else if (b.depth < 1.6f)
            sharp.push_back(b);
        else if (b.depth < 2.4f)
            near.push_back(b);
        else
            nearest.push_back(b);
    }
    // Far to near, so nearer bubbles cover farther ones; equal depths keep their spawn order.
    for (auto* layerList : {&behind, &sharp, &near, &nearest})
        std::stable_sort(layerList->begin(), layerList->end(),
                         [](const Bubble& a, const Bubble& b) { return a.depth < b.depth; });

    const double W = rect.width, H = rect.height;
    // A reduced layer: drawn at f of the size over clear, blurred there and
    // laid over the current result.
    const auto reduced = [&](const std::vector<Bubble>& layerList, double f, double factor, const Image& under) {
        // Rounding can change the proportions a little, so the way back uses W ÷ w and H ÷ h to
        // fill the rectangle exactly.
        const double w = std::max(1.0, std::round(W * f)), h = std::max(1.0, std::round(H * f));
        const Rect buffer{0, 0, w, h};
        const double k = H * f / 20;
        std::vector<RetroKernels::Bubble> drawn;
        for (const Bubble& b : layerList)
            drawn.push_back(inPixels(b, k, {0, 0}));
        // The bubbles are given the original picture as their scene, not the result with other
        // bubbles in it.
        const Image scene = picture.transformed(AffineTransform::translation(-rect.x, -rect.y)
                                                    .then(AffineTransform::scale(w / W, h / H)));
        const Image clear = Image::constant({0, 0, 0, 0}).cropped(buffer);
        const Image layerImage = RetroKernels::soapBubbles(clear, scene, drawn, buffer, time).value_or(clear);
        // The blur is a share of the full height scaled by f, so its visible width does not depend
        // on the reduction: 0.003 at height 1080 is 1.62 pixels at half size and 3.24 once
        // enlarged.
        const Image soft = effectBodies::gaussianBlurred(layerImage.clampedToExtent(), factor * H * f).cropped(buffer);
        return soft.transformed(AffineTransform::scale(W / w, H / h).then(AffineTransform::translation(rect.x, rect.y)))
            .cropped(rect)
            .compositedOver(under);
    };

    Image current = picture;
    // This group is filled only when there is a matte, so the matte holds a value here.
    if (!behind.empty()) {
        const Image over = reduced(behind, 0.5, 0.0012, picture);
        current = ravelmoss::blendWithMask(picture, over, *matte); // the people in front of these
    }
    if (!sharp.empty()) {
        std::vector<RetroKernels::Bubble> drawn;
        for (const Bubble& b : sharp)
            drawn.push_back(inPixels(b, H / 20, rect.origin()));
        if (auto out = RetroKernels::soapBubbles(current, picture, drawn, rect, time))
            current = *out;
    }
    if (!near.empty())
        current = reduced(near, 0.5, 0.003, current);
    // The nearest bubbles have the widest blur, which hides the loss of detail from drawing at a
    // quarter of the size.
    if (!nearest.empty())
        current = reduced(nearest, 0.25, 0.007, current);
    return current.cropped(rect);
}

} // namespace Soap

} // namespace ravelmoss

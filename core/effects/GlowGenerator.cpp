/*
 * Turns lists of glows into light images meant to be added to a frame, and defines the kernels
 * that draw and composite such light. On the GPU path, glowScene splits the list by blur and draws
 * the soft part at half size; both parts go through renderGlows, which uses glowCells to bin them,
 * packs two float tables and adds up the kernel's passes. On the CPU path, glowImage finds a
 * bounding box and hands a zeroed buffer to splatGlows, which stamps glows from the shared falloff
 * table. Both paths skip glows that are not lit.
 */
#include "core/effects/GlowGenerator.h"

#include "core/effects/internal/LightKit.h"
#include "platform/image/Kernel.h"
#include "platform/image/RenderHeadroom.h"
#include "platform/image/filters/Filters.h"
#include "RavelmossRenderersSources.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ravelmoss {

using image::Image;
using image::Vec4;
using lightKit::checkedWith;
using lightKit::finite;
using RetroKernels::Glow;

namespace glowGenerator {
namespace {

// Slots for glow numbers in one grid cell. It sets both the width of the grid table and how many
// glows a cell takes before further ones wait for another pass.
constexpr int perCell = 16;

// A data table of float RGBA rows (the first given row is the image's top).
Image floatTable(int width, int height, image::PixelFormat format, const std::vector<float>& topFirst)
{
    auto buffer = image::PixelBuffer::allocate(width, height, format);
    // The empty image is the failure signal that renderGlows tests for.
    if (buffer.isNull())
        return Image();
    // A row holds one float per pixel for rFloat and four otherwise, so an RGBA table 3 wide has
    // 12 floats a row. Copying by row keeps the packed source independent of the buffer's own row
    // spacing.
    const std::size_t rowFloats = std::size_t(width) * (format == image::PixelFormat::rFloat ? 1 : 4);
    for (int y = 0; y < height; ++y)
        std::memcpy(buffer.row(0, y), topFirst.data() + std::size_t(y) * rowFloats, rowFloats * sizeof(float));
    // The texels are numbers, not a picture: colour conversion or smoothing between neighbours
    // would turn glow 3 beside glow 4 into an index that means neither.
    return Image::fromPixelBuffer(buffer, image::ColorHandling::unmanaged, image::Alpha::premultiplied,
                                  image::Sampling::nearest);
}

// The sheet and grid of the kernel's check: two glows in one cell.
std::vector<image::KernelArgument> glowPointsCheck(const Image&)
{
    const std::vector<float> sheet{1, 0.6f, 0.2f, 2, 0.3f, 0.9f, 1, 1, // colour
                                   2, 2, 0, 0, 1.5f, 9, 0, 0,          // size
                                   20, 18, 4, 1, 40, 10, 0, 0};        // place
    // Unused slots hold -1, as in renderGlows, since 0 is a valid glow number.
    std::vector<float> grid(std::size_t(perCell) * 4 * 3, -1.0f);
    for (int c = 0; c < 4 * 3; ++c) {
        grid[std::size_t(c * perCell)] = 0;
        grid[std::size_t(c * perCell + 1)] = 1;
    }
    // Same argument layout as the real call in renderGlows: cell size, then the lower-left corner
    // of the grid.
    return {floatTable(2, 3, image::PixelFormat::rgbaFloat, sheet),
            floatTable(4 * perCell, 3, image::PixelFormat::rFloat, grid), Vec4{16, 0, 0, 0}};
}


// A NaN brightness fails the comparison too and counts as unlit.
bool lit(const Glow& g) { return g.brightness > 0; }

} // namespace
} // namespace glowGenerator

const image::Kernel glowPointsKernel(image::KernelKind::general, "glowPoints",
                                     embedded::RavelmossRenderersSources("core/effects/kernels/glowPoints.glsl"),
                                     checkedWith(glowGenerator::glowPointsCheck));
// The sample arguments follow the kernel's parameter order: four images, the light, then a frame
// 36 high with a cap of 1. Change them together with the kernel's parameters.
const image::Kernel embersSceneKernel(
    image::KernelKind::general, "embersScene", embedded::RavelmossRenderersSources("core/effects/kernels/embersScene.glsl"),
    checkedWith([](const Image& p) {
        return std::vector<image::KernelArgument>{p, p, p, p, Vec4{1, 0.48f, 0.16f, 0.7f}, Vec4{0, 36, 1, 0.4f}};
    }));
const image::Kernel glowsOverKernel(image::KernelKind::general, "glowsOver",
                                    embedded::RavelmossRenderersSources("core/effects/kernels/glowsOver.glsl"),
                                    checkedWith([](const Image& p) {
                                        return std::vector<image::KernelArgument>{p, p, p, p, 1.0f};
                                    }));
const image::Kernel sunlitSceneKernel(
    image::KernelKind::general, "sunlitScene", embedded::RavelmossRenderersSources("core/effects/kernels/sunlitScene.glsl"),
    checkedWith([](const Image& p) {
        return std::vector<image::KernelArgument>{p, p, p, p, p, Vec4{0.55f, 1, 0, 0}};
    }));
// The kernel reads no image, so the sample ignores the one it is given. The beam's direction (0.5,
// -0.87) is close to unit length and points down, as y grows upward.
const image::Kernel sunbeamKernel(image::KernelKind::general, "sunbeam",
                                  embedded::RavelmossRenderersSources("core/effects/kernels/sunbeam.glsl"),
                                  checkedWith([](const Image&) {
                                      return std::vector<image::KernelArgument>{
                                          Vec4{5, 40, 0.5f, -0.87f}, Vec4{5, 0.32f, 1.5f, 36}, Vec4{0.22f, 0.19f, 0.14f, 0}};
                                  }));

// Reads the headroom at each call, so the result can differ from one frame to the next. A headroom
// of exactly 1 gives 1.
float glowCap() { return image::renderHeadroom() > 1 ? 1000.0f : 1.0f; }

// Takes the bounding box of the streak, widened by the glow's reach, and lists the cells it
// overlaps. With radius 2, no blur and no streak the reach is 13, so a glow at (40, 20) in cells
// of 16 from the origin covers columns 1 to 3 and rows 0 to 2. A slanted streak also claims cells
// in the box that it does not touch, which costs slots but loses no light.
std::vector<int> glowCells(const Glow& g, int columns, int rows, const Rect& rect, double cell)
{
    const double reach = std::max(6 * g.radius, g.blur + 1.5) + 1;
    const double cx = g.centre.x, cy = g.centre.y, tx = cx - g.streak.x, ty = cy - g.streak.y;
    const double first = std::floor((std::min(cx, tx) - reach - rect.minX()) / cell);
    const double last = std::floor((std::max(cx, tx) + reach - rect.minX()) / cell);
    const double low = std::floor((std::min(cy, ty) - reach - rect.minY()) / cell);
    const double high = std::floor((std::max(cy, ty) + reach - rect.minY()) / cell);
    // NaN fails every comparison below as "outside".
    if (!(last >= 0) || !(high >= 0) || !(first < columns) || !(low < rows))
        return {};
    std::vector<int> cells;
    // Clamped while still double, because casting an out-of-range double to int is undefined. The
    // test above has made sure that the clamped ranges are not empty.
    const int c0 = int(std::max(first, 0.0)), c1 = int(std::min(last, double(columns - 1)));
    const int r0 = int(std::max(low, 0.0)), r1 = int(std::min(high, double(rows - 1)));
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
            cells.push_back(r * columns + c);
    return cells;
}

// Bins the lit glows greedily into passes, so that no cell holds more than perCell of them, and
// adds the passes together. Forty glows that all cover the same cell take three passes, of 16, 16
// and 8.
std::optional<Image> renderGlows(const std::vector<Glow>& glows, const Rect& rect)
{
    if (!glowPointsKernel.available() || glows.empty() || rect.isEmpty() || !rect.isFinite())
        return std::nullopt;
    // Cells are a twelfth of the height but at least 16 pixels. A 1920 × 1080 rectangle gets cells
    // of 90, hence 22 columns and 12 rows; the last column is partly outside.
    const double cell = std::max(rect.height / 12, 16.0);
    const int columns = int(std::ceil(rect.width / cell)), rows = int(std::ceil(rect.height / cell));

    // Points into the caller's list, which must stay unchanged during the call, and keeps the
    // cells so that a waiting glow need not be binned again.
    struct Placed {
        const Glow* glow;
        std::vector<int> cells;
    };
    std::vector<Placed> remaining;
    for (const Glow& g : glows) {
        if (!glowGenerator::lit(g))
            continue;
        auto cells = glowCells(g, columns, rows, rect, cell);
        if (!cells.empty())
            remaining.push_back({&g, std::move(cells)});
    }

    std::optional<Image> sum;
    const std::size_t gridSize = std::size_t(columns) * std::size_t(rows);
    // The loop ends because every pass starts with an empty grid, so at least the first remaining
    // glow finds room.
    while (!remaining.empty()) {
        std::vector<std::vector<float>> grid(gridSize);
        std::vector<const Glow*> pass;
        std::vector<Placed> waiting;
        for (Placed& p : remaining) {
            // A glow goes into a pass whole or not at all. Entered in just some of its cells, it
            // would be cut off along a cell edge.
            const bool full = std::any_of(p.cells.begin(), p.cells.end(),
                                          [&](int c) { return grid[std::size_t(c)].size() >= glowGenerator::perCell; });
            if (full) {
                waiting.push_back(std::move(p));
                continue;
            }
            // The number stored is the glow's column in this pass's sheet, so it has to be taken
            // before the glow is appended to the pass.
            for (int c : p.cells)
                grid[std::size_t(c)].push_back(float(pass.size()));
            pass.push_back(p.glow);
        }
        remaining = std::move(waiting);

        // Grid rows from the top down, so that the image's row y is grid row y.
        std::vector<float> gridTable(gridSize * glowGenerator::perCell, -1.0f);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                const auto& held = grid[std::size_t(r * columns + c)];
                float* at = gridTable.data()
                            + (std::size_t(rows - 1 - r) * std::size_t(columns) + std::size_t(c)) * glowGenerator::perCell;
                // The test for full cells keeps this copy within the cell's 16 slots; the slots
                // left over stay -1.
                std::copy(held.begin(), held.end(), at);
            }
        const int n = int(pass.size());
        std::vector<float> sheet(std::size_t(n) * 12);
        for (int i = 0; i < n; ++i) {
            const Glow& g = *pass[std::size_t(i)];
            // The sheet has three rows of n texels: colour, size, place. With n = 5, glow 2 has
            // its colour at float 8, its size at 28 and its place at 48.
            float* colour = sheet.data() + std::size_t(i) * 4;
            float* size = colour + std::size_t(n) * 4;
            float* place = size + std::size_t(n) * 4;
            const float c[4] = {finite(g.colour[0]), finite(g.colour[1]), finite(g.colour[2]), finite(g.brightness)};
            // Blur is raised to the radius, so a glow in focus is stored with two equal sizes.
            const float s[4] = {finite(g.radius), finite(std::max(g.blur, g.radius)), 0, 0};
            const float p[4] = {finite(g.centre.x), finite(g.centre.y), finite(g.streak.x), finite(g.streak.y)};
            std::memcpy(colour, c, sizeof c);
            std::memcpy(size, s, sizeof s);
            std::memcpy(place, p, sizeof p);
        }
        const Image sheetImage = glowGenerator::floatTable(n, 3, image::PixelFormat::rgbaFloat, sheet);
        const Image gridImage =
            glowGenerator::floatTable(columns * glowGenerator::perCell, rows, image::PixelFormat::rFloat, gridTable);
        // A failure here or in the kernel ends the loop but keeps the light of the passes already
        // added.
        if (sheetImage.isEmpty() || gridImage.isEmpty())
            break;
        // The kernel looks both tables up by number, not by output position, so whichever part is
        // rendered, the whole table is requested. The rectangles are captured by value and do not
        // depend on this pass's locals.
        const Rect sheetRect = sheetImage.extent().rect(), gridRect = gridImage.extent().rect();
        auto out = glowPointsKernel.apply(
            rect, {sheetImage, gridImage, Vec4{float(cell), float(rect.minX()), float(rect.minY()), 0}},
            [sheetRect, gridRect](int index, const Rect&) { return index == 0 ? sheetRect : gridRect; });
        if (!out)
            break;
        sum = sum ? image::additionCompositing(*out, *sum) : *out;
    }
    if (!sum)
        return std::nullopt;
    return sum->cropped(rect);
}

std::optional<Image> glowScene(const std::vector<Glow>& glows, const Rect& rect)
{
    if (glows.empty() || rect.isEmpty() || !rect.isFinite())
        return std::nullopt;
    // Copies, because the soft glows are rescaled below. A blur of exactly 3 counts as sharp.
    std::vector<Glow> soft, sharp;
    for (const Glow& g : glows)
        (g.blur > 3.0 ? soft : sharp).push_back(g);

    std::optional<Image> softImage;
    if (!soft.empty()) {
        // A rectangle under one pixel wide or high rounds to an empty half, and its soft glows are
        // left out.
        const Rect half{0, 0, std::round(rect.width * 0.5), std::round(rect.height * 0.5)};
        if (!half.isEmpty()) {
            for (Glow& g : soft) {
                // Moves the glow into the half image, whose origin is the rectangle's corner.
                // Every length has to shrink with it; brightness is not a length and stays.
                g.centre = {(g.centre.x - rect.minX()) * 0.5, (g.centre.y - rect.minY()) * 0.5};
                g.streak = {g.streak.x * 0.5, g.streak.y * 0.5};
                g.radius *= 0.5;
                g.blur *= 0.5;
            }
            if (auto drawn = renderGlows(soft, half)) {
                // Uses the real size ratio instead of 2, so that the enlarged image fills the
                // rectangle after rounding: a height of 1081 becomes 541 and is scaled by about
                // 1.998.
                const AffineTransform up{rect.width / half.width, 0, 0, rect.height / half.height, rect.minX(), rect.minY()};
                softImage = drawn->transformed(up).cropped(rect);
            }
        }
    }
    std::optional<Image> sharpImage = sharp.empty() ? std::nullopt : renderGlows(sharp, rect);
    if (!softImage)
        return sharpImage;
    if (!sharpImage)
        return softImage;
    return image::additionCompositing(*sharpImage, *softImage).cropped(rect);
}

const std::array<float, 512>& glowFalloffTable()
{
    // A function-local static is initialised once even when several threads arrive together, and
    // is read-only afterwards.
    static const std::array<float, 512> table = [] {
        std::array<float, 512> t{};
        for (int i = 0; i < 512; ++i) {
            const double x = 16.0 * i / 511;
            // With x the squared distance in radii, the first term is a Gaussian core and the
            // second a halo falling with plain distance. The factor in front is 1 up to x = 12 and
            // reaches 0 at 16, so light ends at four radii without an edge. The centre gives 1.18,
            // one radius out about 0.49.
            t[std::size_t(i)] = float(std::min((16 - x) * 0.25, 1.0) * (std::exp(-x) + 0.18 * std::exp(-std::sqrt(x) / 2.5)));
        }
        return t;
    }();
    return table;
}

void splatGlows(float* buffer, const std::vector<Glow>& glows, int height, int width, const Rect& box)
{
    if (!buffer || width <= 0 || height <= 0)
        return;
    const auto& table = glowFalloffTable();
    for (const Glow& g : glows) {
        if (!glowGenerator::lit(g))
            continue;
        // The same minimum as in glowImage, so that the box found there holds what is drawn here.
        const float r = std::max(float(g.radius), 0.35f);
        const float sx = float(g.streak.x), sy = float(g.streak.y);
        const float L = std::sqrt(sx * sx + sy * sy);
        const float rawSteps = std::ceil(L / r);
        // Has to come before the cast to int below, since clamp passes NaN through.
        if (!std::isfinite(r) || !std::isfinite(L))
            continue;
        const int steps = int(std::clamp(rawSteps, 1.0f, 6.0f));
        // The weight shares the light among the stamps and dims longer streaks; the stretch gives
        // some back beyond 1.8 radii. Without a streak k is 1. Radius 2 and streak 8 make four
        // stamps with k about 0.185.
        const float stretch = std::max(L / (1.8f * r), 1.0f);
        const float weight = r / (0.5f * L + r) / float(steps);
        const float k = stretch * weight;
        const float red = float(g.colour[0] * g.brightness) * k, green = float(g.colour[1] * g.brightness) * k,
                    blue = float(g.colour[2] * g.brightness) * k;
        // Maps squared distance to a table index: four radii out gives 511, the last entry.
        const float scale = 511.0f / (16.0f * r * r);
        for (int s = 0; s < steps; ++s) {
            // Runs from 0 at the centre to 1 at the streak's tail; four steps give 0, 1/3, 2/3 and
            // 1. The test avoids dividing by zero for a single step.
            const float t = rawSteps > 1 ? float(s) / float(steps - 1) : 0.0f;
            const float px = float(g.centre.x - box.minX()) - t * sx, py = float(g.centre.y - box.minY()) - t * sy;
            if (!std::isfinite(px) || !std::isfinite(py))
                continue;
            const int x0 = std::max(int(std::floor(std::max(px - 4 * r, -1.0f))), 0);
            const int x1 = std::min(int(std::ceil(std::min(px + 4 * r, float(width)))), width - 1);
            const int y0 = std::max(int(std::floor(std::max(py - 4 * r, -1.0f))), 0);
            const int y1 = std::min(int(std::ceil(std::min(py + 4 * r, float(height)))), height - 1);
            for (int y = y0; y <= y1; ++y) {
                // y counts from the bottom but rows are stored from the top: in a buffer 100 high,
                // y = 0 is row 99.
                float* row = buffer + std::size_t(height - 1 - y) * std::size_t(width) * 4;
                const float dy = float(y) + 0.5f - py;
                for (int x = x0; x <= x1; ++x) {
                    const float dx = float(x) + 0.5f - px;
                    const float i = (dx * dx + dy * dy) * scale;
                    // The corners of the square window lie beyond four radii and would read past
                    // the table.
                    if (!(i < 512))
                        continue;
                    const float f = table[std::size_t(i)];
                    float* p = row + std::size_t(x) * 4;
                    p[0] += red * f;
                    p[1] += green * f;
                    p[2] += blue * f;
                    // Set, not added, so overlapping glows stay opaque; untouched pixels keep the
                    // buffer's alpha.
                    p[3] = 1;
                }
            }
        }
    }
}

std::optional<Image> glowImage(const std::vector<Glow>& glows, const Rect& rect)
{
    if (rect.isEmpty() || !rect.isFinite())
        return std::nullopt;
    // Starts inverted, so that the first usable glow sets the bounds.
    double minX = rect.maxX(), minY = rect.maxY(), maxX = rect.minX(), maxY = rect.minY();
    for (const Glow& g : glows) {
        if (!glowGenerator::lit(g))
            continue;
        // Four radii is where the falloff table reaches zero.
        const double grow = 4 * std::max(g.radius, 0.35);
        const double tx = g.centre.x - g.streak.x, ty = g.centre.y - g.streak.y;
        const double x0 = std::min(g.centre.x, tx) - grow, x1 = std::max(g.centre.x, tx) + grow;
        const double y0 = std::min(g.centre.y, ty) - grow, y1 = std::max(g.centre.y, ty) + grow;
        if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1))
            continue;
        minX = std::min(minX, x0);
        minY = std::min(minY, y0);
        maxX = std::max(maxX, x1);
        maxY = std::max(maxY, y1);
    }
    // A box that stayed inverted (no lit glow) reads with its corners
    // swapped: the whole rectangle.
    const double lx = std::floor(std::min(minX, maxX)), ly = std::floor(std::min(minY, maxY));
    const double hx = std::ceil(std::max(minX, maxX)), hy = std::ceil(std::max(minY, maxY));
    const Rect box = Rect{lx, ly, hx - lx, hy - ly}.intersection(rect);
    if (box.isEmpty() || box.width < 1 || box.height < 1)
        return std::nullopt;
    // The intersection can bring back fractional edges of the rectangle, so the box is made whole
    // again.
    const Rect whole = box.integral();
    const int w = int(whole.width), h = int(whole.height);
    auto buffer = image::PixelBuffer::allocate(w, h, image::PixelFormat::rgbaFloat);
    if (buffer.isNull())
        return std::nullopt;
    // Zeroed because splatGlows adds to what is there.
    std::vector<float> pixels(std::size_t(w) * std::size_t(h) * 4, 0.0f);
    splatGlows(pixels.data(), glows, h, w, whole);
    for (int y = 0; y < h; ++y)
        std::memcpy(buffer.row(0, y), pixels.data() + std::size_t(y) * std::size_t(w) * 4, std::size_t(w) * 16);
    // The bitmap starts at the origin; this puts its lower-left corner back at the box's place in
    // the frame.
    return Image::fromPixelBuffer(buffer, image::ColorHandling::unmanaged)
        .transformed(AffineTransform::translation(whole.minX(), whole.minY()));
}

} // namespace ravelmoss

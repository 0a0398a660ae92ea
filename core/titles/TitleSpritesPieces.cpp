// Dust pieces and glass shards cut from the outline and fill cells of a
// title's atlas, by sampling the atlas's own pixels.

#include "core/titles/TitleSprites.h"

#include "base/Numeric.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

namespace {

// Cuts titles into vertex data by looking at the finished atlas pixels. Both cutters walk the
// outline and fill cells of every glyph, divide them into a grid, and keep only the parts where a
// sampled pixel is covered. Dust records are rectangles and shard records are triangle corners,
// each carrying its position, texture coordinates and a few pseudo-random values. The values come
// from a fixed start or from hashes, so the same input gives the same pieces.
constexpr std::size_t cutLayers[] = {std::size_t(TitleSprites::Layer::outline), std::size_t(TitleSprites::Layer::fill)};

// A pixel is covered when its alpha byte is above 8.
bool covered(const TitleSprites::PageBytes& page, int side, long x, long y)
{
    // Points outside the page count as uncovered, which also keeps the read inside the pixel data.
    if (x < 0 || y < 0 || x >= side || y >= side) return false;
    return page.pixels[std::size_t(y) * page.bytesPerRow + std::size_t(x) * 4 + 3] > 8;
}

} // namespace

// Maps a canvas point in a glyph's box to its place in the cell, flipping y because the box counts
// up and the cell down. In a box from 0 to 100 with the cell {0.25, 0.1, 0.5, 0.3}, the point (50,
// 25) becomes (0.375, 0.25). The box must not have zero width or height.
std::array<float, 2> TitleSprites::cellPoint(Point point, const Cell& cell, const Rect& box)
{
    const float fx = float((point.x - box.minX()) / box.width);
    const float fy = float((point.y - box.minY()) / box.height);
    return {cell[0] + (cell[2] - cell[0]) * fx, cell[3] - (cell[3] - cell[1]) * fy};
}

std::vector<float> TitleSprites::dustRecords(const std::vector<Glyph>& glyphs, const std::vector<PageBytes>& pages,
                                             int side, double size)
{
    std::vector<float> out;
    if (glyphs.empty() || side < 1) return out;
    double area = 0, left = glyphs.front().ink.minX(), right = glyphs.front().ink.maxX();
    for (const Glyph& g : glyphs) {
        area += g.box.width * g.box.height;
        left = std::min(left, g.ink.minX());
        right = std::max(right, g.ink.maxX());
    }
    // Limits the grid to about 30000 squares per layer over the boxes: an area of 3000000 gives a
    // step of 10 even if a smaller size is asked for. The step is never below 2 pixels.
    const double stepValue = roundHalfAway(std::max(std::sqrt(area / 30000), std::isfinite(size) ? size : 0.0));
    const long step = long(std::clamp(stepValue, 2.0, 1e6));
    const double span = std::max(right - left, 1.0);
    // The same pieces on every build: the random state starts from one value.
    std::uint64_t state = 88172645463325252ull;
    // A xorshift generator, which needs a state other than zero. It returns 0 to 0.9999 in steps
    // of 1/10000.
    auto draw = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return float(state % 10000) / 10000.0f;
    };
    const float fs = float(side);
    for (const Glyph& g : glyphs) {
        // A negative page turns into a huge index here and is skipped too.
        if (std::size_t(g.page) >= pages.size()) continue;
        const PageBytes& page = pages[std::size_t(g.page)];
        for (std::size_t layer : cutLayers) {
            if (!g.cells[layer]) continue;
            const Cell& c = *g.cells[layer];
            const long x0 = long(fs * c[0]), y0 = long(fs * c[1]);
            const long cw = long(std::lround(fs * (c[2] - c[0]))), ch = long(std::lround(fs * (c[3] - c[1])));
            for (long ty = 0; ty < ch; ty += step)
                for (long tx = 0; tx < cw; tx += step) {
                    // Pieces at the right and bottom edges are cut to what is left: a cell 25 high
                    // with step 10 gives heights 10, 10 and 5.
                    const long th = std::min(step, ch - ty), tw = std::min(step, cw - tx);
                    // Probes about every third of the piece instead of every pixel, so a height of
                    // 10 is read at rows 0, 3, 6 and 9.
                    const long sy = th < 3 ? 1 : th / 3, sx = tw < 3 ? 1 : tw / 3;
                    bool any = false;
                    for (long y = y0 + ty; y < y0 + ty + th && !any; y += sy)
                        for (long x = x0 + tx; x < x0 + tx + tw && !any; x += sx) any = covered(page, side, x, y);
                    if (!any) continue;
                    // Separate declarations run from left to right, which fixes the order of the
                    // draws. Dropped pieces use none, so a change in coverage changes the values
                    // of all later pieces.
                    const float r1 = draw(), r2 = draw(), r3 = draw(), r4 = draw();
                    // 1 at the left end of the title's ink and 0 at the right end.
                    const double q = std::clamp((right - (g.box.minX() + tx)) / span, 0.0, 1.0);
                    // Position and size come first, with the lower edge because y points up, then
                    // the texture rectangle. The ninth value runs from 0 to 0.55 and is weighted
                    // towards the left: r1 = 0.5 and q = 1 give 0.473.
                    out.insert(out.end(),
                               {float(g.box.minX() + tx), float(g.box.maxY() - (ty + th)), float(tw), float(th),
                                float(x0 + tx) / fs, float(y0 + ty) / fs, float(x0 + tx + tw) / fs,
                                float(y0 + ty + th) / fs, float(0.55 * (0.28 * r1 + 0.72 * q)), r2, r3, r4});
                }
        }
    }
    return out;
}

std::vector<float> TitleSprites::shardRecords(const std::vector<Glyph>& glyphs, const std::vector<PageBytes>& pages,
                                              int side, double size)
{
    std::vector<float> out;
    if (side < 1 || !(size > 0) || !std::isfinite(size)) return out;
    const double fs = side;
    for (std::size_t gi = 0; gi < glyphs.size(); ++gi) {
        const Glyph& g = glyphs[gi];
        if (std::size_t(g.page) >= pages.size()) continue;
        const PageBytes& page = pages[std::size_t(g.page)];
        const double i = double(gi);
        const double bx = g.box.x, by = g.box.y, bw = g.box.width, bh = g.box.height;
        // Rounded to whole columns, so the shards only come near the wanted size: a box 100 wide
        // with size 30 has 3 columns of about 33.3. The upper limit bounds the work for tiny
        // sizes.
        const long cols = std::max(1L, long(std::min(roundHalfAway(bw / size), 4096.0)));
        const long rows = std::max(1L, long(std::min(roundHalfAway(bh / size), 4096.0)));
        // Neighbouring shards share their corners exactly: the jitter
        // depends only on the glyph and the corner; edge corners stay put.
        auto corner = [&](long C, long R) {
            Point p{bx + bw * double(C) / double(cols), by + bh * double(R) / double(rows)};
            if (C > 0 && C < cols && R > 0 && R < rows) {
                p.x += 0.72 * (sineHash(37.719 * i + 78.233 * R + 12.9898 * C) - 0.5) * bw / double(cols);
                p.y += 0.72 * (sineHash(37.719 * (i + 7) + 12.9898 * R + 78.233 * C) - 0.5) * bh / double(rows);
            }
            return p;
        };
        for (std::size_t layer : cutLayers) {
            if (!g.cells[layer]) continue;
            const Cell& cell = *g.cells[layer];
            for (long r = 0; r < rows; ++r)
                for (long c = 0; c < cols; ++c) {
                    const Point p00 = corner(c, r), p10 = corner(c + 1, r), p11 = corner(c + 1, r + 1),
                                p01 = corner(c, r + 1);
                    const double d = sineHash(37.719 * (i + 3) + 78.233 * r + 12.9898 * c);
                    // Picks which diagonal splits the quad. Neither this hash nor the corners and
                    // seeds depend on the layer, so outline and fill are cut alike and matching
                    // shards carry the same values.
                    const std::array<std::array<Point, 3>, 2> triangles =
                        d > 0.5 ? std::array<std::array<Point, 3>, 2>{{{p00, p10, p11}, {p00, p11, p01}}}
                                : std::array<std::array<Point, 3>, 2>{{{p00, p10, p01}, {p10, p11, p01}}};
                    for (int t = 0; t < 2; ++t) {
                        const auto& [A, B, C] = triangles[std::size_t(t)];
                        // Weights along two edges of the triangle. Each pair adds up to less than
                        // 1, so every sample lies inside.
                        static constexpr double samples[5][2] = {
                            {0.33, 0.33}, {0.7, 0.15}, {0.15, 0.7}, {0.15, 0.15}, {0.45, 0.45}};
                        bool kept = false;
                        for (const auto& [a, b] : samples) {
                            const Point q{A.x + (B.x - A.x) * a + (C.x - A.x) * b, A.y + (B.y - A.y) * a + (C.y - A.y) * b};
                            const auto uv = cellPoint(q, cell, g.box);
                            if (covered(page, side, long(fs * uv[0]), long(fs * uv[1]))) {
                                kept = true;
                                break;
                            }
                        }
                        if (!kept) continue;
                        // Repeated in all three corners, as are the seeds, so that a corner can be
                        // moved together with its whole shard.
                        const Point centre{(A.x + B.x + C.x) / 3, (A.y + B.y + C.y) / 3};
                        const float seed[4] = {float(sineHash(78.233 * r + 12.9898 * c + 37.719 * (i + t + 11))),
                                               float(sineHash(12.9898 * r + 78.233 * c + 37.719 * (i + t + 13))),
                                               float(sineHash(78.233 * c + 12.9898 * (c + r) + 37.719 * (t + 17))),
                                               float(sineHash(78.233 * (r + i) + 12.9898 * c + 37.719 * (t + 19)))};
                        for (const Point& p : {A, B, C}) {
                            const auto uv = cellPoint(p, cell, g.box);
                            // Twelve floats for a corner, which shardCornerFloats has to match;
                            // the count made from it in make() is therefore of corners, three to a
                            // shard.
                            out.insert(out.end(), {float(p.x), float(p.y), float(centre.x), float(centre.y), uv[0],
                                                   uv[1], 0, 0, seed[0], seed[1], seed[2], seed[3]});
                        }
                    }
                }
        }
    }
    return out;
}

} // namespace ravelmoss

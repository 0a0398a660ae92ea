/*
 * Lays out a short text as bar rectangles in the lower-right corner of a picture, then screens
 * them on as a wide glow with a sharper core. The layout is plain geometry with y upwards; the
 * drawing step fills one gray mask from those bars and tints two blurs of it. Both steps work out
 * the bar thickness as 0.2 × 0.024 of the shorter side, so a change to one must be made in the
 * other.
 */
#include "core/render/kit/SevenSegmentReadout.h"

#include "core/render/CompositingPrimitives.h"
#include "core/render/internal/Cropping.h"
#include "core/render/internal/Softening.h"
#include "core/render/internal/TextCharacters.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "platform/draw/BitmapContext.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <array>

namespace ravelmoss {

namespace {

// The segments each digit lights, a top, b upper right, c lower right,
// d bottom, e lower left, f upper left, g middle.
constexpr std::array<std::string_view, 10> digitSegments = {
    "abcdef", "bc", "abged", "abgcd", "fgbc", "afgcd", "afgedc", "abc", "abcdefg", "abcdfg",
};

// Scales the colour channels separately, so a gray mask takes on the tint in proportion to its
// brightness.
image::Image tinted(const image::Image& image, double r, double g, double b)
{
    image::ColorMatrixVectors v;
    v.r = {r, 0, 0, 0};
    v.g = {0, g, 0, 0};
    v.b = {0, 0, b, 0};
    return image::colorMatrix(image, v);
}

} // namespace

std::vector<Rect> sevenSegmentRects(std::string_view text, const Rect& extent)
{
    std::vector<Rect> rects;
    const double m = std::min(extent.width, extent.height);
    // For a 1920 × 1000 extent m is 1000, so w is 24, t 4.8, h 43.2 and the advance 34.8; two
    // characters then start 60 + 69.6 = 129.6 inside the right edge.
    const double w = 0.024 * m, t = 0.2 * w, h = 1.8 * w;
    const std::vector<std::u32string> characters = render::userCharacters(text);
    double x = extent.maxX() - 0.06 * m - 1.45 * w * double(characters.size());
    const double y = extent.minY() + 0.06 * m;
    for (const std::u32string& c : characters) {
        if (c == U"'") {
            rects.push_back({x + 0.4 * w, y + 0.7 * h, t, 0.3 * h});
        } else if (c.size() == 1 && c[0] >= U'0' && c[0] <= U'9') {
            for (char s : digitSegments[std::size_t(c[0] - U'0')]) {
                // Horizontal bars lie between the two upright columns and the uprights meet at h /
                // 2, so the bars of a digit touch without overlapping.
                switch (s) {
                case 'a': rects.push_back({x + t, y + h - t, w - 2 * t, t}); break;
                case 'b': rects.push_back({x + w - t, y + h / 2, t, h / 2 - t / 2}); break;
                case 'c': rects.push_back({x + w - t, y + t / 2, t, h / 2 - t / 2}); break;
                case 'd': rects.push_back({x + t, y, w - 2 * t, t}); break;
                case 'e': rects.push_back({x, y + t / 2, t, h / 2 - t / 2}); break;
                case 'f': rects.push_back({x, y + h / 2, t, h / 2 - t / 2}); break;
                case 'g': rects.push_back({x + t, y + h / 2 - t / 2, w - 2 * t, t}); break;
                }
            }
        }
        // Unlit characters advance too, because the starting x was computed from the full count.
        x += 1.45 * w;
    }
    return rects;
}

image::Image sevenSegmentText(std::string_view text, const image::Image& picture)
{
    const image::Extent& extent = picture.extent();
    if (extent.isEmpty() || extent.isInfinite()) return picture;
    const Rect rect = extent.rect();
    const std::vector<Rect> segments = sevenSegmentRects(text, rect);
    if (segments.empty()) return picture;
    const double t = 0.2 * 0.024 * std::min(rect.width, rect.height);
    // Drawn and blurred only around the readout (the glow fades within 4
    // sigma); a mask reads black outside its extent.
    const Rect around = render::boundsOfMarks(segments, 4 * 1.2 * t + 1, rect);
    if (around.isEmpty()) return picture;
    const image::Image mask = grayMaskImage(
        [&segments](draw::BitmapContext& c) {
            for (const Rect& r : segments) c.fillRect(r);
        },
        around);
    const image::Image glow =
        tinted(render::softened(mask.clampedToExtent(), 1.2 * t).cropped(around), 1.6, 0.55, 0.08);
    const image::Image core = tinted(render::softened(mask.clampedToExtent(), 0.2 * t).cropped(around), 1, 0.62, 0.2);
    // Screening black changes nothing, so the dark parts of the mask leave the picture as it was.
    // The core goes on last, over the glow.
    return screenBlend(core, screenBlend(glow, picture, 0.9), 1.0);
}

} // namespace ravelmoss

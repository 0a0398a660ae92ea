// Titles laid out, rasterised into one bitmap and cached.

#include "core/titles/TextRenderer.h"

#include "base/Numeric.h"
#include "core/model/UnicodeText.h"
#include "platform/draw/BitmapContext.h"
#include "platform/foundation/BoundedCache.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <mutex>

namespace ravelmoss::TextRenderer {

namespace {

double orZero(const std::optional<double>& value) { return value && std::isfinite(*value) ? *value : 0; }
double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

draw::Color toColor(const RGBAColor& c) { return {c.r, c.g, c.b, c.a}; }

draw::TextAlignment toAlignment(TextAlignment alignment)
{
    switch (alignment) {
    case TextAlignment::left: return draw::TextAlignment::left;
    case TextAlignment::right: return draw::TextAlignment::right;
    case TextAlignment::center: break;
    }
    return draw::TextAlignment::center;
}

// The point size of a title on a canvas h pixels high: never below 4 points
// (a size of 0 or NaN draws 4-point text). Nothing for an endless size.
std::optional<double> pointSize(const TextOverlay& title, double h)
{
    double s = h * title.fontSize;
    if (std::isnan(s))
        return 4.0;
    if (!std::isfinite(s))
        return std::nullopt;
    return std::max(s, 4.0);
}

// One process-wide cache of rasterised titles. Every entry costs at least a
// 256th of the budget, so the count limit holds too; an entry's cost is its
// bitmap's bytes, which the bitmap cap keeps to a quarter of the budget.
foundation::BoundedCache<std::string, std::shared_ptr<const Rendered>>& cache()
{
    static foundation::BoundedCache<std::string, std::shared_ptr<const Rendered>> shared(cacheBudgetBytes);
    return shared;
}

std::size_t costOf(const Rendered& rendered)
{
    std::size_t bytes = rendered.bitmap ? rendered.bitmap->pixels.size() : 0;
    return std::max(bytes, cacheBudgetBytes / cacheCountLimit);
}

// The size of each laid-out title by its look without its place, so that a
// title dragged across the canvas is laid out once. Frames are asked for on
// every refresh of the canvas and after every keystroke into a title typed in
// place, where nothing is drawn; an entry costs its key's bytes, which hold
// the title's text.
constexpr std::size_t sizeCacheBudgetBytes = std::size_t(16) << 20;

struct LaidSize {
    int width = 0;
    int height = 0;
};

thread_local std::uint64_t drawings = 0;

foundation::BoundedCache<std::string, std::optional<LaidSize>>& sizes()
{
    static foundation::BoundedCache<std::string, std::optional<LaidSize>> shared(sizeCacheBudgetBytes);
    return shared;
}

std::string text(double v)
{
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}
std::string text(bool v) { return v ? "true" : "false"; }
std::string text(const std::string& s) { return std::to_string(s.size()) + ":" + s; }
std::string text(const RGBAColor& c) { return text(c.r) + "," + text(c.g) + "," + text(c.b) + "," + text(c.a); }
std::string text(const TitleGradient& g) { return text(g.color) + "@" + text(g.angle); }
template <typename T>
std::string text(const std::optional<T>& v)
{
    return v ? "=" + text(*v) : std::string("nil");
}

image::Image placedImage(const std::shared_ptr<const draw::Bitmap>& bitmap, const Rect& frame, double h)
{
    std::array<image::Plane, 3> planes{};
    // The pixels are shared read-only: the image keeps the bitmap alive and
    // nothing draws into it again.
    planes[0] = {const_cast<std::uint8_t*>(bitmap->pixels.data()), static_cast<std::ptrdiff_t>(bitmap->bytesPerRow())};
    image::PixelBuffer buffer = image::PixelBuffer::wrap(bitmap->width, bitmap->height, image::PixelFormat::bgra8,
                                                         planes, bitmap, image::ColorTags::sRGB());
    image::Image picture = image::Image::fromPixelBuffer(buffer, image::ColorHandling::managed);
    AffineTransform place = AffineTransform::scale(frame.width / bitmap->width, frame.height / bitmap->height)
                                .then(AffineTransform::translation(frame.x, h - (frame.y + frame.height)));
    return picture.transformed(place);
}

// The rounded rectangles behind each line that has visible width.
draw::Path lineBoxesPath(const Layout& laid, double p, double radius, const std::optional<std::pair<double, double>>& rows)
{
    draw::Path path;
    double v = (laid.lineSpacing >= 0 ? 0.5 * laid.lineSpacing : 0) + 0.4 * p;
    double u = p * 1.8 * 8 / 9;
    std::vector<Point> origins = laid.frame.lineOrigins(laid.textRect);
    const auto& lines = laid.frame.lines();
    for (size_t i = 0; i < lines.size(); ++i) {
        const draw::TextLine& line = lines[i];
        double visible = line.widthWithoutTrailingWhitespace();
        if (!(visible > 0))
            continue;
        double x = std::floor(origins[i].x + line.offsetForCharacter(line.firstCharacter) - u);
        double y = std::floor(origins[i].y - line.descent - 0.5 * line.leading - v);
        double width = std::ceil(2 * u + visible);
        double height = std::ceil(2 * v + line.ascent + line.descent + line.leading);
        if (rows && (y + height < rows->first || y > rows->second))
            continue;
        double corner = std::max(0.0, std::min(radius, std::min(width, height) / 2));
        path.addRoundedRect({x, y, width, height}, corner, corner);
    }
    return path;
}

// Where a laid-out title's bitmap lies on the canvas: centred on the title's
// place, in whole canvas pixels. Nothing for a place that isn't finite.
std::optional<Rect> placed(const TextOverlay& title, int width, int height, double w, double h)
{
    double x = roundHalfAway(w * title.centerX - width / 2.0);
    double y = roundHalfAway(h * title.centerY - height / 2.0);
    if (!std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    return Rect{x, y, double(width), double(height)};
}

} // namespace

std::optional<draw::Font> font(const TextOverlay& title, double size)
{
    if (title.fontFace) {
        if (auto face = draw::Font::withPostScriptName(*title.fontFace, size);
            face && face->postScriptName() == *title.fontFace)
            return face;
    }
    return draw::Font::withFamily(title.fontFamily, title.bold, title.italic, size);
}

Size pad(const TextOverlay& title, double s, double H)
{
    double o = H * orZero(title.outlineWidth);
    if (title.backgroundColor) {
        double p = title.backgroundPadding ? H * orZero(title.backgroundPadding) : 0.25 * s;
        double b = H * orZero(title.backgroundOutlineWidth);
        double sx = title.shadow ? H * std::abs(orZero(title.shadowOffsetX)) : 0;
        double sy = title.shadow ? H * std::abs(orZero(title.shadowOffsetY)) : 0;
        return {1.8 * p + o + sx + b, p + o + sy + b};
    }
    double horizontal = 0.25 * s, vertical = 0.25 * s;
    if (title.shadow) {
        double r = title.shadowRadius ? orZero(title.shadowRadius) : 0.12 * s;
        double v = o + 1.5 * r;
        double dy = title.shadowOffsetY ? H * orZero(title.shadowOffsetY) : 0.25 * r;
        horizontal = std::max(0.25 * s, v + std::abs(H * orZero(title.shadowOffsetX)));
        vertical = std::max(0.25 * s, v + std::abs(dy));
    }
    return {std::max(horizontal, o), std::max(vertical, o)};
}

namespace {

std::optional<Layout> layoutWith(const TextOverlay& title, std::optional<std::int64_t> visibleCount, bool noLigatures,
                                 double w, double h, bool withExtents)
{
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h))
        return std::nullopt;
    std::optional<double> size = pointSize(title, h);
    if (!size)
        return std::nullopt;
    double s = *size;
    std::optional<draw::Font> face = font(title, s);
    if (!face)
        return std::nullopt;

    draw::TextStyle style(*face, toColor(title.color));
    style.tabularDigits = title.evenDigits.value_or(false);
    if (noLigatures)
        style.ligatures = false;
    double tracking = orZero(title.tracking);
    if (tracking != 0) {
        style.kerning = s * tracking;
        style.ligatures = false;
    }
    draw::ParagraphStyle paragraph;
    paragraph.alignment = toAlignment(title.alignment);
    paragraph.lineSpacing = s * orZero(title.lineSpacing);

    draw::AttributedText attributed(title.string.empty() ? std::string_view(" ") : std::string_view(title.string),
                                    style);
    int count = attributed.characterCount();
    // No line ends in tracking space.
    if (title.tracking) {
        const auto& starts = attributed.segments().characterStarts;
        const std::u16string& units = attributed.utf16();
        for (int c = 0; c < count; ++c) {
            bool last = c + 1 == count;
            bool beforeLineFeed = !last && units[static_cast<size_t>(starts[c + 1])] == u'\n';
            if (last || beforeLineFeed)
                attributed.modify(c, 1, [](draw::TextStyle& st) { st.kerning = 0; });
        }
    }
    // Hidden characters keep their place.
    if (visibleCount && *visibleCount < count) {
        int first = static_cast<int>(std::max<std::int64_t>(*visibleCount, 0));
        attributed.modify(first, count - first, [](draw::TextStyle& st) { st.color = draw::Color{0, 0, 0, 0}; });
    }

    double px = h * orZero(title.outlineWidth);
    std::optional<draw::AttributedText> outlinedText;
    if (px > 0) {
        outlinedText = attributed;
        draw::Color stroke = title.outlineColor ? toColor(*title.outlineColor) : draw::Color{0, 0, 0, 1};
        outlinedText->modify(0, count, [&](draw::TextStyle& st) {
            st.strokeWidth = 2 * px;
            st.strokeColor = stroke;
        });
        if (visibleCount && *visibleCount < count) {
            int first = static_cast<int>(std::max<std::int64_t>(*visibleCount, 0));
            outlinedText->modify(first, count - first,
                                 [](draw::TextStyle& st) { st.strokeColor = draw::Color{0, 0, 0, 0}; });
        }
    }

    double wrap = std::max(finiteOr(w * title.maxWidth, s), s);
    draw::TextLayout fill = draw::TextLayout::make(attributed, paragraph, wrap, withExtents);
    Size suggested = fill.size();
    double textWidth = std::ceil(suggested.width) + 1;
    double textHeight = std::ceil(suggested.height) + 1;
    Size padding = pad(title, s, h);
    double width = std::trunc(textWidth + 2 * padding.width);
    double height = std::trunc(textHeight + 2 * padding.height);
    if (!(width >= 1) || !(height >= 1) || !std::isfinite(width * height))
        return std::nullopt;

    Layout result{s, s * orZero(title.lineSpacing), std::move(fill), std::nullopt,
                  Rect{padding.width, padding.height, textWidth, textHeight}, padding,
                  static_cast<int>(std::min(width, 1e9)), static_cast<int>(std::min(height, 1e9))};
    if (outlinedText)
        result.outlined = draw::TextLayout::make(*outlinedText, paragraph, wrap);
    return result;
}

} // namespace

std::optional<Layout> layout(const TextOverlay& title, std::optional<std::int64_t> visibleCount, bool noLigatures,
                             double w, double h)
{
    return layoutWith(title, visibleCount, noLigatures, w, h, false);
}

namespace {

// The lines a drawing draws: those whose band meets the rows of the title's
// bitmap (y up) it shows, widened by what a line may draw outside its band
// (its shadow, its outline, a letter's swash), or one line alone. Lines
// left out cost nothing, where they would cost their glyphs' outlines and
// their shadows all the same. Nothing asked: every line.
struct ShownLines {
    std::optional<std::pair<double, double>> rows;
    std::optional<std::size_t> line;
};

void drawLines(draw::BitmapContext& cg, const draw::TextLayout& layout, const Rect& frame, const ShownLines& shown)
{
    const std::vector<Point> origins = layout.lineOrigins(frame);
    const auto& lines = layout.lines();
    for (size_t i = 0; i < origins.size(); ++i) {
        if (shown.line && i != *shown.line)
            continue;
        const double bottom = origins[i].y - lines[i].descent - lines[i].leading, top = origins[i].y + lines[i].ascent;
        if (shown.rows && (top < shown.rows->first || bottom > shown.rows->second))
            continue;
        cg.drawTextLine(lines[i], origins[i]);
    }
}

// Draws a laid-out title through the context's transform, which maps the
// title's bitmap (y up, canvas pixels) to the context's pixels; `k` is the
// context's pixels per canvas pixel, which the shadow, set in the context's
// own pixels, follows by hand. The box and the text each only when asked.
void drawTitle(draw::BitmapContext& cg, const TextOverlay& title, const Layout& laid, double h, double k, bool drawBox,
               bool drawText, const ShownLines& shown)
{
    double s = laid.fontSize;

    if (title.backgroundColor && drawBox) {
        double b = h * orZero(title.backgroundOutlineWidth);
        double radius = title.backgroundCornerRadius ? h * orZero(title.backgroundCornerRadius)
                        : title.lineBoxes.value_or(false) ? 0.0
                                                          : 0.2 * s;
        draw::Path path;
        if (!title.lineBoxes.value_or(false)) {
            Rect box = Rect{0, 0, double(laid.width), double(laid.height)}.insetBy(b / 2, b / 2);
            double corner = std::max(0.0, std::min(radius, std::min(box.width, box.height) / 2));
            if (!box.isEmpty())
                path.addRoundedRect(box, corner, corner);
        } else {
            double p = title.backgroundPadding ? h * orZero(title.backgroundPadding) : 0.25 * s;
            path = lineBoxesPath(laid, p, radius, shown.rows);
        }
        if (!path.isEmpty()) {
            cg.setFillColor(toColor(*title.backgroundColor));
            cg.fillPath(path, draw::FillRule::nonZero);
            if (b > 0) {
                cg.setLineWidth(b);
                cg.setStrokeColor(title.backgroundOutlineColor ? toColor(*title.backgroundOutlineColor)
                                                               : draw::Color{0, 0, 0, 1});
                cg.strokePath(path);
            }
        }
    }

    if (drawText) {
        cg.saveState();
        if (title.shadow) {
            double r = title.shadowRadius ? orZero(title.shadowRadius) : 0.12 * s;
            double dx = h * orZero(title.shadowOffsetX);
            double dy = title.shadowOffsetY ? h * orZero(title.shadowOffsetY) : 0.25 * r;
            draw::Color color = title.shadowColor ? toColor(*title.shadowColor) : draw::Color{0, 0, 0, 0.7};
            cg.setShadow(draw::Shadow{{dx * k, -dy * k}, r * k, color});
        }
        auto drawFill = [&] {
            if (title.gradient) {
                double a = title.gradient->angle * M_PI / 180;
                const Rect& t = laid.textRect;
                double reach = (std::abs(std::cos(a)) * t.width + std::abs(std::sin(a)) * t.height) / 2;
                double cx = t.midX(), cy = t.midY();
                if (std::isfinite(a) && std::isfinite(reach)) {
                    cg.saveState();
                    cg.beginTransparencyLayer();
                    drawLines(cg, laid.frame, laid.textRect, shown);
                    cg.setBlendMode(draw::BlendMode::sourceIn);
                    draw::Gradient gradient{{toColor(title.color), toColor(title.gradient->color)}, {}};
                    cg.drawLinearGradient(gradient, {cx - reach * std::cos(a), cy + reach * std::sin(a)},
                                          {cx + reach * std::cos(a), cy - reach * std::sin(a)}, {true, true});
                    cg.endTransparencyLayer();
                    cg.restoreState();
                    return;
                }
            }
            drawLines(cg, laid.frame, laid.textRect, shown);
        };
        if (laid.outlined) {
            cg.beginTransparencyLayer();
            cg.setLineJoin(draw::LineJoin::round);
            cg.setLineCap(draw::LineCap::round);
            drawLines(cg, *laid.outlined, laid.textRect, shown);
            drawFill();
            cg.endTransparencyLayer();
        } else {
            drawFill();
        }
        cg.restoreState();
    }
}

} // namespace

std::shared_ptr<const Rendered> rasterise(const TextOverlay& title, std::optional<std::int64_t> visibleCount,
                                          bool drawText, double w, double h)
{
    ++drawings;
    std::optional<Layout> laid = layout(title, visibleCount, !drawText, w, h);
    if (!laid)
        return nullptr;
    std::optional<Rect> place = placed(title, laid->width, laid->height, w, h);
    if (!place)
        return nullptr;

    // A bitmap beyond the cap is drawn at the resolution that fits.
    double pixels = double(laid->width) * double(laid->height);
    double scale = std::min({pixels > maxBitmapPixels ? std::sqrt(maxBitmapPixels / pixels) : 1.0,
                             maxBitmapSide / laid->width, maxBitmapSide / laid->height});
    auto context = draw::BitmapContext::make(draw::BitmapContext::Kind::premultiplied,
                                             std::max(1.0, std::floor(laid->width * scale)),
                                             std::max(1.0, std::floor(laid->height * scale)));
    if (!context)
        return nullptr;
    if (scale != 1)
        context->scaleBy(double(context->width()) / laid->width, double(context->height()) / laid->height);
    // The shadow's offset is in the bitmap's pixels, so it follows the
    // reduced resolution of a capped bitmap by hand.
    drawTitle(*context, title, *laid, h, double(context->width()) / laid->width, true, drawText, {});
    draw::BitmapContext& cg = *context;

    auto bitmap = std::make_shared<const draw::Bitmap>(cg.bitmap());
    if (bitmap->isEmpty())
        return nullptr;
    auto result = std::make_shared<Rendered>();
    result->frame = *place;
    result->scale = double(bitmap->width) / laid->width;
    result->image = placedImage(bitmap, result->frame, h);
    result->bitmap = std::move(bitmap);
    return result;
}

namespace {

std::string lookKey(const TextOverlay& t, double w, double h, bool withPlace)
{
    std::string key;
    key.reserve(t.string.size() + 400);
    auto add = [&](const std::string& part) {
        key += part;
        key += '|';
    };
    add(text(t.string));
    add(text(t.fontFamily));
    add(text(t.bold));
    add(text(t.italic));
    add(text(t.fontSize));
    add(text(t.color));
    add(text(t.backgroundColor));
    add(text(t.lineBoxes.value_or(false)));
    add(text(t.shadow));
    add(text(t.shadowRadius));
    add(text(t.shadowColor));
    add(text(t.shadowOffsetX));
    add(text(t.shadowOffsetY));
    add(text(t.outlineWidth));
    add(text(t.outlineColor));
    add(text(t.fontFace));
    add(text(t.tracking));
    add(text(t.lineSpacing));
    add(text(t.gradient));
    add(text(t.backgroundPadding));
    add(text(t.backgroundCornerRadius));
    add(text(t.backgroundOutlineWidth));
    add(text(t.backgroundOutlineColor));
    add(std::string(rawValue(t.alignment)));
    if (withPlace) {
        add(text(t.centerX));
        add(text(t.centerY));
    }
    add(text(t.maxWidth));
    add(text(t.evenDigits.value_or(false)));
    add(text(t.penWidth));
    add(text(t.grain));
    add(text(t.shardSize));
    add(text(t.hasField.value_or(false)));
    key += text(w) + "x" + text(h);
    return key;
}

} // namespace

std::string cacheKey(const TextOverlay& t, double w, double h)
{
    return lookKey(t, w, h, true);
}

std::shared_ptr<const Rendered> rendered(const TextOverlay& title, std::optional<std::int64_t> visibleCount,
                                         double w, double h)
{
    std::string key = cacheKey(title, w, h) + "|" + (visibleCount ? std::to_string(*visibleCount) : "-1");
    if (auto hit = cache().value(key))
        return *hit;
    auto made = rasterise(title, visibleCount, true, w, h);
    if (made)
        cache().insert(key, made, costOf(*made));
    return made;
}

std::optional<image::Image> backgroundImage(const TextOverlay& title, double w, double h)
{
    if (!title.backgroundColor)
        return std::nullopt;
    std::string key = cacheKey(title, w, h) + "|background";
    std::shared_ptr<const Rendered> found;
    if (auto hit = cache().value(key)) {
        found = *hit;
    } else {
        found = rasterise(title, std::nullopt, false, w, h);
        if (found)
            cache().insert(key, found, costOf(*found));
    }
    if (!found)
        return std::nullopt;
    return found->image;
}

std::optional<std::int64_t> visibleCount(const TextOverlay& title, double fraction)
{
    if (fraction >= 1)
        return std::nullopt;
    std::int64_t characters = 0;
    forEachGrapheme(title.string, [&](std::string_view) { ++characters; });
    double shown = std::ceil(std::max(std::isnan(fraction) ? 0.0 : fraction, 0.0) * double(characters));
    return static_cast<std::int64_t>(shown);
}

std::shared_ptr<const Layout> sharedLayout(const TextOverlay& title, double w, double h)
{
    // The title being typed into is laid out after every key by the typing
    // view and by the canvas placing it: the last few layouts are found
    // again by look and text while something still holds them (the typing
    // view holds the one it shows), so that a key lays the title out once
    // and no layout outlives its use.
    struct Kept {
        std::string key;
        std::weak_ptr<const Layout> laid;
    };
    static std::mutex mutex;
    static std::deque<Kept> kept;
    constexpr std::size_t keptCount = 4;
    std::string key = lookKey(title, w, h, false);
    {
        std::lock_guard lock(mutex);
        for (auto it = kept.begin(); it != kept.end(); ++it)
            if (it->key == key) {
                if (std::shared_ptr<const Layout> found = it->laid.lock())
                    return found;
                kept.erase(it);
                break;
            }
    }
    std::optional<Layout> made = layoutWith(title, std::nullopt, false, w, h, true);
    if (!made)
        return nullptr;
    auto laid = std::make_shared<const Layout>(std::move(*made));
    std::lock_guard lock(mutex);
    kept.push_front({std::move(key), laid});
    if (kept.size() > keptCount)
        kept.pop_back();
    return laid;
}

Rect frame(const TextOverlay& title, const Layout& laid, double w, double h)
{
    return placed(title, laid.width, laid.height, w, h).value_or(Rect{});
}

namespace {

// The title drawn into the window's pixels, through a transform putting its
// frame's top-left corner at `origin`, `scale` pixels a canvas pixel.
std::optional<draw::Bitmap> drawWindow(const TextOverlay& title, const Layout& laid, double h, double scale,
                                       Point origin, const Rect& window, bool drawBox, bool drawText,
                                       std::optional<std::size_t> line)
{
    if (!(scale > 0) || !std::isfinite(scale) || !std::isfinite(origin.x) || !std::isfinite(origin.y))
        return std::nullopt;
    auto context = draw::BitmapContext::make(draw::BitmapContext::Kind::premultiplied, window.width, window.height);
    if (!context)
        return std::nullopt;
    // The title's bitmap space (y up) to the window's pixels (y up).
    const double height = context->height();
    context->translateBy(origin.x - window.x, height + window.y - origin.y - scale * laid.height);
    context->scaleBy(scale, scale);
    // The title's rows the window shows, widened by the reach of a line's
    // shadow and outline (the padding holds them) and of its letters past
    // their line's band.
    const double reach = laid.pad.width + laid.pad.height + 2 * laid.fontSize;
    const double top = laid.height - (window.y - origin.y) / scale;
    const double bottom = laid.height - (window.y + height - origin.y) / scale;
    drawTitle(*context, title, laid, h, scale, drawBox, drawText, {std::pair{bottom - reach, top + reach}, line});
    draw::Bitmap bitmap = context->bitmap();
    if (bitmap.isEmpty())
        return std::nullopt;
    return bitmap;
}

} // namespace

std::optional<draw::Bitmap> drawPart(const TextOverlay& title, const Layout& laid, double h, double scale,
                                     Point origin, const Rect& window, bool drawBox, bool drawText)
{
    return drawWindow(title, laid, h, scale, origin, window, drawBox, drawText, std::nullopt);
}

bool drawsLinesApart(const TextOverlay& title, const Layout& laid)
{
    return !laid.outlined && !title.gradient;
}

std::optional<draw::Bitmap> drawLine(const TextOverlay& title, const Layout& laid, std::size_t line, double h,
                                     double scale, Point origin, const Rect& window)
{
    if (line >= laid.frame.lines().size() || !drawsLinesApart(title, laid))
        return std::nullopt;
    return drawWindow(title, laid, h, scale, origin, window, false, true, line);
}

Rect frame(const TextOverlay& title, double w, double h)
{
    // From the layout alone: the drawing's rectangle without drawing, which
    // for a long shadowed title costs many times the layout.
    std::string key = lookKey(title, w, h, false);
    std::optional<LaidSize> size;
    if (auto hit = sizes().value(key)) {
        size = *hit;
    } else {
        if (std::shared_ptr<const Layout> laid = sharedLayout(title, w, h))
            size = LaidSize{laid->width, laid->height};
        sizes().insert(key, size, key.size() + sizeof(LaidSize) + 64);
    }
    if (!size)
        return {};
    return placed(title, size->width, size->height, w, h).value_or(Rect{});
}

std::shared_ptr<const draw::Bitmap> bitmap(const TextOverlay& title, double w, double h)
{
    auto made = rendered(title, std::nullopt, w, h);
    return made ? made->bitmap : nullptr;
}

Rect bounds(const TextOverlay& title, double w, double h)
{
    Rect f = frame(title, w, h);
    if (f.isEmpty())
        return {};
    return {f.x, h - (f.y + f.height), f.width, f.height};
}

std::uint64_t drawingsOnThisThread()
{
    return drawings;
}

} // namespace ravelmoss::TextRenderer

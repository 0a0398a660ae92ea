/*
 * Plays the subjects of the outgoing picture as a run of title credits, then wipes to the incoming
 * one. drawSitcomCredits chooses the subjects, and renderSitcomCredits turns them into stickers,
 * or the whole picture into a card when none qualifies, and picks the credit due at the given
 * progress. sitcomLayer composes that credit from patterned ground, shadow, sticker and word, over
 * the finished state of the credit before it. Animation is worked out from progress alone, so
 * frames can be drawn in any order; what persists between them is the two caches of drawn grounds
 * and glyphs.
 */
#include "core/transitions/scripted/CutoutSitcom.h"

#include "core/media/DerivedMediaCache.h"
#include "core/model/UnicodeText.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/DrawnPictures.h"
#include "core/render/kit/SeededRandoms.h"
#include "core/transitions/scripted/CutoutSticker.h"
#include "core/transitions/scripted/PlayKit.h"
#include "platform/draw/BitmapContext.h"
#include "platform/draw/Font.h"
#include "platform/draw/TextLayout.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>

namespace ravelmoss {

using image::Image;
using image::Vec4;
using scripted::f;
using scripted::smoothstep;

namespace {

using std::numbers::pi;
// Used both to measure and to draw the letters. When the font cannot be had, creditLetters returns
// an empty picture and the credits run without words.
constexpr std::string_view letterFace = "Futura-CondensedExtraBold";

// The test argument has the same four parts as the vector zigzagMask passes: edge position,
// amplitude, 0.12 of the shorter side, and slant divided by height.
image::KernelOptions zigzagOptions()
{
    image::KernelOptions o = image::withoutPrelude();
    o.testArguments = [](const Image&) { return std::vector<image::KernelArgument>{Vec4{30, 3, 4.3f, 0.25f}}; };
    return o;
}

// Scheme colours are written as sRGB. Bitmap drawing takes them as they are, but constant images
// that get composited must go through this conversion first.
image::Color working(draw::Color c) { return image::colorFromSRGB(c.red, c.green, c.blue, c.alpha); }

// The overshooting ease of the stickers' and letters' entrances: 0 at 0,
// about 1.12 at its peak, 1 at 1.
double back(double v) { return 1 + 2.9 * std::pow(v - 1, 3) + 1.9 * std::pow(v - 1, 2); }

// Pictures are cached with their bytes as cost, so neither cache grows
// past what a few frame sizes need.
std::size_t bytesOf(const Image& picture)
{
    // An infinite extent has no byte count, and creditGlyph may cache an empty picture, so both
    // are charged a token cost of 1.
    if (picture.isEmpty() || picture.extent().isInfinite())
        return 1;
    const Rect r = picture.extent().rect();
    // Four bytes a pixel, with partial pixels rounded up: 100.5 × 50 costs 101 × 50 × 4 + 1 =
    // 20201.
    return std::size_t(std::ceil(r.width) * std::ceil(r.height) * 4) + 1;
}

// The pictures and the rect are all in frame coordinates, with the subject still where it stood.
// sitcomLayer moves the finished sticker with a single transform, so the parts must stay aligned
// here.
struct CastEntry {
    Image picture;    // the subject's own pixels, white elsewhere
    Image silhouette; // the sticker's outline, grey
    Image mask;       // the subject's mask (the silhouette itself for the card)
    Rect rect;        // the sticker's bounds in the frame
};

// Holds the outgoing picture by reference, so it must not outlive the render call. `cast` and
// `words` must be equally long because sitcomLayer indexes both with the same k; `card` is set
// just when the sole entry comes from sitcomCard.
struct Credits {
    const Image& from;
    Rect extent;
    std::vector<CastEntry> cast;
    bool card = false;
    std::vector<std::string_view> words;
};

// The fallback when no subject qualifies: the whole outgoing picture, shrunk into a white-bordered
// card at the centre of the frame.
CastEntry sitcomCard(const Rect& extent, double border, const Image& from)
{
    const double w = extent.width, h = extent.height;
    const Rect card{extent.midX() - 0.3 * w, extent.midY() - 0.3 * h, 0.6 * w, 0.6 * h};
    const Rect inner = card.insetBy(border, border);
    // Width and height scale separately, because an equal border on all sides leaves an inner rect
    // of slightly different proportions. For a 1000 × 500 frame the border is 11.2, the card 600 ×
    // 300 and the inner rect 577.6 × 277.6, giving scales 0.5776 and 0.5552.
    const AffineTransform into = AffineTransform::translation(-extent.x, -extent.y)
                                     .then(AffineTransform::scale(inner.width / w, inner.height / h))
                                     .then(AffineTransform::translation(inner.x, inner.y));
    const Image white = Image::constant({1, 1, 1, 1}).cropped(extent);
    const Image picture = from.transformed(into).cropped(inner).compositedOver(white).cropped(extent);
    const Image silhouette = rectMask(extent, card);
    // With the silhouette doubling as mask, the maximum taken in sitcomLayer is the full card from
    // the start, so its border does not fade in as a subject's does.
    return {picture, silhouette, silhouette, card};
}

// The scene of credit k at layer progress q.
Image sitcomLayer(const Credits& credits, std::size_t k, double q)
{
    const Rect& e = credits.extent;
    const double w = e.width, h = e.height, s = std::min(w, h);
    const bool portrait = w < h;
    const CastEntry& entry = credits.cast[k];
    const Rect& rect = entry.rect;
    auto ramp = [q](double a, double b) { return smoothstep(a, b, q); };

    // Sides alternate, starting from where the first subject stands.
    const std::size_t b = credits.cast.front().rect.midX() >= e.midX() ? 1 : 0;
    // If the first subject stands in the right half, b is 1: credit 0 is odd and goes to 0.66 of
    // the width, credit 1 to 0.34, and so on.
    const bool odd = (k + b) % 2 == 1;

    // Enlarges the sticker until 65% of its height fills 80% of the frame's, within 1 to 2.2. With
    // h = 1000, a sticker 800 high gets 800 / 520 ≈ 1.54, while one 500 high would get 2.46 and is
    // held at 2.2.
    const double zoom = credits.card ? 1 : std::clamp(0.8 * h / (0.65 * rect.height), 1.0, 2.2);
    // A subject is held by the middle of its top edge, so its head keeps its distance from the top
    // of the frame and an enlarged body runs off the bottom. The card is held by its centre.
    const Point anchor = credits.card ? Point{rect.midX(), rect.midY()} : Point{rect.midX(), rect.maxY()};
    Point target;
    if (portrait)
        target = {e.midX(), credits.card ? e.midY() - 0.08 * h : e.maxY() - 0.27 * h};
    else
        target = {e.minX() + w * (odd ? 0.66 : 0.34), credits.card ? e.midY() : e.maxY() - 0.06 * h};

    double scale, angle;
    Point position;
    if (k == 0) {
        // The first sticker lifts off where the subject stands (the card
        // from filling the frame's width) and flies to its place.
        const double m = back(ramp(0.22, 0.42));
        // The card is 0.6 of the frame's width, so it starts at scale 1 / 0.6 ≈ 1.67. A subject
        // starts at 1, exactly over itself in the outgoing picture.
        const double start = credits.card ? w / rect.width : 1;
        const Point from = credits.card ? Point{e.midX(), e.midY()} : anchor;
        scale = start + (zoom - start) * m;
        position = {from.x + m * (target.x - from.x), from.y + m * (target.y - from.y)};
        angle = -0.04 * m;
    } else {
        // Later ones pop in about their centre.
        const double m = back(ramp(0.08, 0.30));
        // `back` is 0 at the start, and a scale of 0 would leave a transform with no inverse.
        scale = std::max(zoom * m, 0.001);
        // The anchor is at the top, so a growing sticker would hang from there. Lowering it by
        // half the missing height keeps the centre at target.y − rect.height × zoom / 2 while the
        // scale changes.
        position = {target.x, target.y - rect.height * (zoom - scale) / 2};
        angle = (k % 2 == 1 ? 0.04 : -0.04) * m;
    }
    // The anchor goes to the origin first, so that scaling and turning happen about it; only then
    // is it moved to its place.
    const AffineTransform placement = AffineTransform::translation(-anchor.x, -anchor.y)
                                          .then(AffineTransform::scale(scale, scale))
                                          .then(AffineTransform::rotation(angle))
                                          .then(AffineTransform::translation(position.x, position.y));

    const double dim = k == 0 ? ramp(0, 0.12) : 1;
    // The mask keeps the subject itself fully visible while the silhouette brightens with `dim`.
    // The first credit therefore begins as the bare subject and its white border fades in around
    // it.
    const Image stickerMask = image::maximumCompositing(scaleRGB(entry.silhouette, dim), entry.mask);
    // What lies outside the sticker is transparent and limited to the silhouette's bounds. Empty
    // or infinite bounds give no usable rect, hence the empty picture.
    const Image clear = entry.silhouette.isEmpty() || entry.silhouette.extent().isInfinite()
                            ? Image()
                            : Image::constant({0, 0, 0, 0}).cropped(entry.silhouette.extent().rect());
    const Image sticker = ravelmoss::blendWithMask(entry.picture, clear, stickerMask).transformed(placement);

    const TransitionRenderer::SitcomScheme& scheme = TransitionRenderer::SitcomScheme::all()[k % 4];
    // The flat colour is kept where the sticker is opaque, then moved right and down by 1.8% of
    // the shorter side. It reaches a full frame beyond each edge because an enlarged sticker can
    // overhang the frame and still cast a shadow into it.
    const Image shadow = image::sourceInCompositing(Image::constant(working(scheme.shadow)).cropped(e.insetBy(-w, -h)),
                                                    sticker)
                             .transformed(AffineTransform::translation(0.018 * s * dim, -0.018 * s * dim));

    Image ground = TransitionRenderer::sitcomBackground(e, q, int(k % 4));
    const double v = k == 0 ? ramp(0.08, 0.30) : ramp(0, 0.14);
    if (v < 1) {
        // The previous credit is drawn at q = 1, the state it had reached when this one took over,
        // so nothing jumps. Its own wipe is complete at that point, so the recursion goes no
        // deeper than one level.
        const Image previous = k == 0 ? credits.from : sitcomLayer(credits, k - 1, 1);
        ground = ravelmoss::blendWithMask(ground, previous, TransitionRenderer::zigzagMask(e, v, s));
    }
    const Image scene = sticker.compositedOver(shadow.compositedOver(ground));

    // The word stands on the other side from the sticker.
    const Point centre = portrait ? Point{e.midX(), e.maxY() - 0.12 * h}
                                  : Point{e.minX() + w * (odd ? 0.29 : 0.71), e.midY() + 0.06 * h};
    const double widest = portrait ? 0.86 * w : 0.4 * w;
    // The word starts after the sticker is under way and takes 0.3 of the layer: from 0.36 to 0.66
    // for the first credit, from 0.22 to 0.52 for later ones.
    const double local = k == 0 ? (q - 0.36) / 0.3 : (q - 0.22) / 0.3;
    const Image word =
        TransitionRenderer::creditLetters(credits.words[k], scheme.letters, centre.x, centre.y, widest, 0.15 * s, local);
    return word.compositedOver(scene).cropped(e);
}

} // namespace

// When this kernel cannot be applied, zigzagMask falls back to hard cuts and the transition still
// completes.
const image::Kernel zigzagWipeKernel(image::KernelKind::general, "zigzagWipe", scripted::source("zigzagWipe.glsl"),
                                     zigzagOptions());

namespace TransitionRenderer {

// The cast is capped at four, so no scheme comes up twice within one transition.
const std::array<SitcomScheme, 4>& SitcomScheme::all()
{
    static const std::array<SitcomScheme, 4> schemes{{
        {{0, 0.66, 0.72}, {{1, 0.2, 0.6}, {1, 0.86, 0.1}, {0.42, 0.2, 0.8}, {1, 1, 1}}, {0.95, 0.15, 0.55}, {1, 0.88, 0.1}},
        {{1, 0.25, 0.55}, {{1, 0.88, 0.1}, {0, 0.75, 0.8}, {0.1, 0.1, 0.12}, {1, 1, 1}}, {0.1, 0.1, 0.5}, {1, 1, 1}},
        {{1, 0.82, 0.12}, {{0.45, 0.2, 0.8}, {0, 0.7, 0.75}, {0.95, 0.15, 0.2}, {1, 1, 1}}, {0.45, 0.2, 0.8}, {1, 0.25, 0.55}},
        {{0.45, 0.22, 0.78}, {{0.7, 1, 0.2}, {1, 0.45, 0.75}, {1, 0.86, 0.1}, {1, 1, 1}}, {0, 0.7, 0.75}, {0.7, 1, 0.2}},
    }};
    return schemes;
}

// Limited to 32 pictures and 512 MiB. A 1920 × 1080 ground with its margin takes about 10 MB, so
// the count is the limit there; at 3840 × 2160 it takes about 40 MB and the bytes run out first,
// after some 13.
KeyedCache<std::string, Image>& backgroundCache()
{
    static KeyedCache<std::string, Image> cache(32, std::size_t(512) << 20, bytesOf);
    return cache;
}

// Limited to 1024 glyphs and 128 MiB. At a letter size of 216, the largest for a shorter side of
// 1080, a glyph is 432 × 432 pixels, about 0.75 MB, and some 179 fit.
KeyedCache<std::string, Image>& glyphCache()
{
    static KeyedCache<std::string, Image> cache(1024, std::size_t(128) << 20, bytesOf);
    return cache;
}

// Scatters small shapes over a flat ground. Place, size, angle, colour and kind come from seeded
// draws on `index` and the shape's number, so the same arguments give the same pattern each time.
void drawSitcomShapes(draw::BitmapContext& c, const Rect& rect, double s, draw::Color ground,
                      const std::vector<draw::Color>& shapes, int index)
{
    c.setFillColor(ground);
    c.fillRect(rect);
    c.setLineCap(draw::LineCap::round);
    c.setLineJoin(draw::LineJoin::round);
    c.setLineWidth(0.012 * s);
    // The ground is already painted at this point. Leaving here protects the division by s² and
    // the `shapes.size() - 1` below.
    if (shapes.empty() || !(s > 0))
        return;
    // The density is 26 shapes per square of side s. A 1920 × 1080 frame with its margin measures
    // 2049.6 × 1209.6, which gives 55.
    const double count = std::floor(rect.width * rect.height / (s * s) * 26);
    // A frame far larger than any screen would only repeat the pattern.
    const auto n = std::uint64_t(std::clamp(count, 0.0, 100000.0));
    for (std::uint64_t j = 0; j < n; ++j) {
        // Each index has its own block of 1000 seeds, so two schemes do not share shapes until a
        // pattern exceeds that count.
        const std::uint64_t seed = std::uint64_t(std::int64_t(index)) * 1000 + j;
        double u[8];
        for (std::uint64_t k = 1; k <= 7; ++k) u[k] = seededRandoms(seed, k);
        // The draw is scaled to an index, 0.6 of four colours giving 2. The minimum keeps a draw
        // of exactly 1 inside the list.
        const draw::Color colour = shapes[std::min(std::size_t(u[5] * double(shapes.size())), shapes.size() - 1)];
        const Point centre{rect.minX() + u[1] * rect.width, rect.minY() + u[2] * rect.height};
        const double angle = 2 * pi * u[4];
        // Six equal ranges for five kinds: 0 and 1 both mean zigzag, which makes it twice as
        // likely as the others.
        const int kind = int(u[6] * 6);
        const double z = s * (0.03 + 0.05 * u[3]);

        draw::Path path;
        bool filled = true;
        switch (kind) {
        case 0:
        case 1: // zigzag
            for (int i = 0; i < 6; ++i) {
                const Point pt{0.35 * z * (i - 2.5), i % 2 == 0 ? -0.2 * z : 0.2 * z};
                i == 0 ? path.moveTo(pt) : path.lineTo(pt);
            }
            filled = false;
            break;
        case 2: // two periods of a wave
            path.moveTo({-z, 0});
            for (int m = 1; m <= 24; ++m)
                path.lineTo({2 * z * (m / 24.0 - 0.5), 0.2 * z * std::sin(4 * pi * m / 24.0)});
            filled = false;
            break;
        case 3: // triangle
            for (int i = 0; i < 3; ++i) {
                const double a = 2 * pi * i / 3;
                const Point pt{0.6 * z * std::cos(a), 0.6 * z * std::sin(a)};
                i == 0 ? path.moveTo(pt) : path.lineTo(pt);
            }
            path.close();
            break;
        case 4: // a ring or a dot
            path.addEllipse({-0.3 * z, -0.3 * z, 0.6 * z, 0.6 * z});
            filled = u[7] >= 0.5;
            break;
        default: // bar
            path.addRect({-0.3 * z, -0.08 * z, 0.6 * z, 0.16 * z});
            break;
        }
        // Shapes are built around the origin, so the turn has to precede the move; the other way
        // round they would swing about the drawing's origin.
        const AffineTransform place =
            AffineTransform::rotation(angle).then(AffineTransform::translation(centre.x, centre.y));
        // Two passes, dark copy first so that the colour lands on top. Its offset is added after
        // the rotation, which makes all shadows fall the same way however the shapes are turned.
        for (bool shadow : {true, false}) {
            const draw::Color ink = shadow ? draw::Color::grey(0.08) : colour;
            const draw::Path placed = path.transformed(
                shadow ? place.then(AffineTransform::translation(0.008 * s, -0.008 * s)) : place);
            if (filled) {
                c.setFillColor(ink);
                c.fillPath(placed, draw::FillRule::nonZero);
            } else {
                c.setStrokeColor(ink);
                c.strokePath(placed);
            }
        }
    }
}

Image sitcomBackground(const Rect& extent, double q, int index)
{
    const double s = std::min(extent.width, extent.height);
    // `%` keeps the sign of a negative index, so 4 is added before the second remainder: −1
    // becomes 3.
    const int scheme = ((index % 4) + 4) % 4;
    // The key leaves out position and q, since both are applied afterwards as a move of the cached
    // drawing. Anything else that changes the drawing must be added to it.
    const std::string key = std::to_string(scheme) + " " + cacheKeyNumber(extent.width) + "x" +
                            cacheKeyNumber(extent.height);
    // Drawn about the origin and moved to this extent, so extents of one size
    // at different places share one drawing.
    const Rect margin{-0.06 * s, -0.06 * s, extent.width + 0.12 * s, extent.height + 0.12 * s};
    const auto ground = backgroundCache().value(key, [&] {
        const SitcomScheme& colours = SitcomScheme::all()[std::size_t(scheme)];
        return std::make_shared<Image>(drawnImage(margin, [&](draw::BitmapContext& c) {
            drawSitcomShapes(c, margin, s, colours.ground, colours.shapes, scheme);
        }));
    });
    // The ground drifts left and up as the layer advances: with s = 1000 and q = 0.5, d is 30 and
    // the drawing sits 24 to the left and 15 up.
    const double d = q * s * 0.06;
    return ground->transformed(AffineTransform::translation(extent.x - 0.8 * d, extent.y + 0.5 * d)).cropped(extent);
}

// Draws one letter with the middle of its ink at the origin, which is the point creditLetters
// scales and turns it about.
void drawCreditGlyph(draw::BitmapContext& c, std::string_view letter, const draw::Font& font, draw::Color colour,
                     double size)
{
    const draw::TextLine line = draw::TextLine::make(draw::AttributedText(letter, draw::TextStyle(font)));
    const Rect ink = line.imageBounds();
    const draw::Path outline = line.path();
    const double cx = ink.midX(), cy = ink.midY();
    c.setLineJoin(draw::LineJoin::round);
    auto at = [&](double dx, double dy) {
        return outline.transformed(AffineTransform::translation(-cx + dx, -cy + dy));
    };
    const draw::Color black{0, 0, 0, 1};
    // Half of the stroke's width falls inside the letter, where the final fill covers it, leaving
    // a visible outline of 0.05 × size.
    c.setLineWidth(0.1 * size);
    // A hard shadow to the lower right, a thick outline, then the fill.
    c.setFillColor(black);
    c.setStrokeColor(black);
    const draw::Path shadow = at(0.06 * size, -0.06 * size);
    c.fillPath(shadow);
    c.strokePath(shadow);
    c.strokePath(at(0, 0));
    c.setFillColor(colour);
    c.fillPath(at(0, 0));
}

// Glyphs are cached at their final size. The pop-in scales the finished picture, so an animated
// word needs no new drawing for each frame.
Image creditGlyph(std::string_view letter, draw::Color colour, double size)
{
    const std::string key = std::string(letter) + " " + cacheKeyNumber(size) + " [" + cacheKeyNumber(colour.red) +
                            ", " + cacheKeyNumber(colour.green) + ", " + cacheKeyNumber(colour.blue) + ", " +
                            cacheKeyNumber(colour.alpha) + "]";
    const auto glyph = glyphCache().value(key, [&] {
        const Rect rect{-size, -size, 2 * size, 2 * size};
        auto font = draw::Font::withPostScriptName(letterFace, size);
        // A size under half a pixel, one that is not a number, or a missing font gives an empty
        // picture, which is cached like any other.
        if (!(std::ceil(2 * size) >= 1) || !font)
            return std::make_shared<Image>();
        return std::make_shared<Image>(drawnClearImage(rect, [&](draw::BitmapContext& c) {
            drawCreditGlyph(c, letter, *font, colour, size);
        }));
    });
    return *glyph;
}

// Sets the word centred on x and lets its letters pop in from left to right as `local` goes from 0
// to 1. The result is empty before the start and whenever the word cannot be measured.
Image creditLetters(std::string_view word, draw::Color colour, double x, double y, double greatestWidth,
                    double sizeCap, double local)
{
    if (!(local > 0))
        return Image();
    // Splitting by grapheme keeps a base character and its combining marks together as one letter.
    std::vector<std::string> characters;
    forEachGrapheme(word, [&](std::string_view c) { characters.emplace_back(c); });
    const auto measuring = draw::Font::withPostScriptName(letterFace, 100);
    if (characters.empty() || !measuring)
        return Image();
    std::vector<double> advances;
    double sum = 0;
    for (const std::string& c : characters) {
        advances.push_back(draw::TextLine::make(draw::AttributedText(c, draw::TextStyle(*measuring))).width);
        sum += advances.back();
    }
    // Each letter gets 4% extra spacing, the same factor by which the pen advances below, so the
    // measured and the placed width agree.
    const double total = sum * 1.04;
    const double divisor = total > 1 ? total : 1;
    // Widths were measured at size 100 and scale in proportion. A word 500 wide with 400 available
    // gets size 80; with a sizeCap of 150 the other limit is 200, so the width decides.
    const double size = std::min(greatestWidth / divisor * 100, sizeCap / 0.75);
    if (!std::isfinite(size) || !(size > 0))
        return Image();
    const double n = double(characters.size());
    double pen = x - total * (size / 100) * 0.5;
    Image placed;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const double advance = (size / 100) * advances[i];
        // Letters start one after another and overlap. For eight letters at local = 0.5, letter 0
        // has 2.5 and is at rest, letter 4 has 0.5 and is halfway, letter 5 has 0 and is not drawn
        // yet. At local = 1 the last has 1.5, so the whole word is at rest.
        const double base = 0.5 * (local * (n + 2) - double(i));
        if (characters[i] != " " && base > 0) {
            // Each letter leans and sits a little differently, always the
            // same way for its place in the word.
            const double tilt = (seededRandoms(i, 77) - 0.5) * 0.3;
            const AffineTransform t =
                AffineTransform::scale(std::max(back(std::min(base, 1.0)), 0.001),
                                       std::max(back(std::min(base, 1.0)), 0.001))
                    .then(AffineTransform::rotation(tilt))
                    .then(AffineTransform::translation(pen + advance * 0.5, y + 0.05 * size * std::sin(1.7 * double(i))));
            const Image letter = creditGlyph(characters[i], colour, size).transformed(t);
            placed = placed.isEmpty() ? letter : letter.compositedOver(placed);
        }
        // The pen moves on for spaces and for letters not yet visible too, so those already placed
        // never shift as others appear.
        pen += advance * 1.04;
    }
    return placed;
}

// The mask of a wipe from left to right: white shows the new layer, black the old one.
Image zigzagMask(const Rect& extent, double t, double s)
{
    const double w = extent.width, h = extent.height;
    const double amp = 0.08 * s, slant = 0.25 * h;
    // The edge starts amp + slant before the left side and ends as far past the right, leaving
    // room for the teeth and the lean at both ends. For 1600 × 800 at x = 0, amp is 64 and slant
    // 200, so it runs from −264 to 1864.
    const Vec4 edge{f(extent.minX() - amp - slant + t * (w + 2 * amp + 2 * slant)), f(amp), f(0.12 * s),
                    f(h > 0 ? slant / h : 0)};
    // A frame without size has 0 here and takes the plain cut below.
    if (edge.z > 0)
        if (auto mask = zigzagWipeKernel.apply(extent, {edge}))
            return *mask;
    // Without the kernel each wipe cuts at its halfway point.
    return Image::constant(t >= 0.5 ? image::Color{1, 1, 1, 1} : image::Color{0, 0, 0, 1}).cropped(extent);
}

Image renderSitcomCredits(const Image& from, const Image& to, const std::vector<CutoutFinder::Cutout>& subjects,
                          double p, const Rect& extent)
{
    const double w = extent.width, h = extent.height, s = std::min(w, h);
    Credits credits{from, extent, {}, false, {}};
    const Image white = Image::constant({1, 1, 1, 1}).cropped(extent);
    for (const CutoutFinder::Cutout& subject : subjects) {
        // Subjects covering 1.5% of the frame or less are passed over, and the first four that
        // qualify are kept in their given order.
        if (!(subject.coverage > 0.015) || credits.cast.size() == 4)
            continue;
        // The bounds grow by the same 0.014 × s that is given to the sticker's outline, so that
        // zoom and anchor refer to the sticker, border included.
        credits.cast.push_back({ravelmoss::blendWithMask(from, white, subject.mask),
                                stickerCut(subject.mask, extent, 0.014 * s, 0.004 * s), subject.mask,
                                subject.bounds.insetBy(-0.014 * s, -0.014 * s)});
    }
    if (credits.cast.empty()) {
        credits.cast.push_back(sitcomCard(extent, 1.6 * 0.014 * s, from));
        credits.card = true;
    }
    // Row n − 1 holds n words, one per credit. The cast is never empty by now, as the card has
    // been added if needed.
    static const std::vector<std::string_view> words[4] = {{"STARRING"},
                                                           {"STARRING", "AND"},
                                                           {"STARRING", "WITH", "AND"},
                                                           {"STARRING", "ALSO STARRING", "WITH", "AND"}};
    const std::size_t n = credits.cast.size();
    credits.words = words[n - 1];

    Image scene = from;
    if (p >= 0.04) {
        const double dur = 0.8 / double(n);
        // The credits share the progress from 0.04 to 0.84 equally. With two of them dur is 0.4,
        // so p = 0.54 gives k = 1 and q = 0.1 / 0.4 = 0.25. The clamp holds the last credit in
        // place while the closing wipes run.
        const std::size_t k = std::size_t(std::clamp(std::floor((p - 0.04) / dur), 0.0, double(n - 1)));
        const double q = ((p - 0.04) - double(k) * dur) / dur;
        scene = sitcomLayer(credits, k, q);
    }

    // Three pastel wipes, then the incoming picture, each with a zigzag edge.
    const double t = smoothstep(0.84, 0.995, p);
    const draw::Color wipes[3] = {{1.0, 0.72, 0.82}, {0.66, 0.93, 0.82}, {0.78, 0.72, 1.0}};
    for (int i = 0; i < 4; ++i) {
        // Each wipe trails the one before by 0.2: at t = 0.5 the four stand at 0.8, 0.6, 0.4 and
        // 0.2. At t = 1 the last reaches 1.6 − 0.6 = 1, so the incoming picture covers the frame
        // completely.
        const double local = std::clamp(1.6 * t - 0.2 * i, 0.0, 1.0);
        if (local == 0)
            continue;
        const Image layer = i < 3 ? Image::constant(working(wipes[i])).cropped(extent) : to;
        scene = ravelmoss::blendWithMask(layer, scene, zigzagMask(extent, local, s));
    }
    return scene.cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

// A matte that yields a cutout becomes the sole subject, and people are not looked for. Without
// one, the people found in the outgoing picture are used.
std::optional<Image> drawSitcomCredits(const TransitionCall& call)
{
    std::vector<CutoutFinder::Cutout> subjects;
    std::optional<CutoutFinder::Cutout> matted;
    if (call.matte)
        matted = CutoutFinder::imageMaskCoverage(*call.matte);
    if (matted) {
        subjects.push_back(std::move(*matted));
    } else {
        subjects = CutoutFinder::personCutouts(call.from, "people");
        // The cut to four comes before renderSitcomCredits tests coverage, so a person dropped
        // there as too small is not replaced by a fifth.
        if (subjects.size() > 4)
            subjects.resize(4);
    }
    return TransitionRenderer::renderSitcomCredits(call.from, call.to, subjects, call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss

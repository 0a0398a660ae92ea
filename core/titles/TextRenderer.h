#pragma once

#include "base/Geometry.h"
#include "core/model/TextOverlay.h"
#include "core/model/TitleAppearance.h"
#include "platform/draw/Bitmap.h"
#include "platform/draw/Font.h"
#include "platform/draw/TextLayout.h"
#include "platform/image/Image.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The title renderer: titles laid out, rasterised and cached, then drawn at
// a frame over the picture (renderOverlay) or into it (renderInScene).
//
// Canvas sizes are the output picture's pixels. Canvas frames (`frame`) have
// their origin at the top left, y down, as the canvas and the model place
// titles; images are in the image framework's space, origin bottom left.
// Every function may be called from any thread; nothing throws, and a title
// with nothing to draw gives nothing.
namespace ravelmoss::TextRenderer {

// A laid-out title.
struct Layout {
    // The point size used (pixels of the canvas the title was laid out for).
    double fontSize = 0;
    // Extra space between lines, in points.
    double lineSpacing = 0;
    // The fill text, and the same text set for stroking when the title has an
    // outline.
    draw::TextLayout frame;
    std::optional<draw::TextLayout> outlined;
    // Where the text lies in the bitmap (y up, origin at the padding).
    Rect textRect;
    Size pad;
    // The bitmap's size at the canvas's scale, in pixels.
    int width = 0;
    int height = 0;
};

// A title rasterised for one canvas size. Immutable once made, shared through
// the cache by every thread that draws the title: nothing ever draws into its
// bitmap again.
struct Rendered {
    // The bitmap placed on the canvas (its image-space rectangle is `frame`
    // flipped into y up).
    image::Image image;
    // The pixels, top row first, premultiplied sRGB.
    std::shared_ptr<const draw::Bitmap> bitmap;
    // Where the bitmap lies on the canvas, y down, in whole canvas pixels.
    Rect frame;
    // Bitmap pixels per canvas pixel: 1, or less for a title too large for
    // the bitmap cap, which is then drawn at a reduced resolution and
    // enlarged (`image` always covers `frame`).
    double scale = 1;
};

// Bitmaps hold at most this many pixels (64 MiB) and this many a side (what
// the image framework takes in); a larger title is drawn at
// the resolution that fits and scaled up on the canvas. The cache of
// rasterised titles holds at most `cacheBudgetBytes` and 256 entries, so one
// title can never take more than a quarter of it.
inline constexpr double maxBitmapPixels = 4096.0 * 4096.0;
inline constexpr double maxBitmapSide = 16384;
inline constexpr std::size_t cacheBudgetBytes = std::size_t(256) << 20;
inline constexpr std::size_t cacheCountLimit = 256;

// --- Layout and rasterising ----------------------------------------------

// The title's face at a point size: its `fontFace` when that name opens a
// face of its own, else its family with its traits (families are mapped to
// installed faces through the drawing layer's substitution table; the
// stored names are never rewritten). Nothing only for a size that is not a
// usable point size.
std::optional<draw::Font> font(const TextOverlay& title, double size);
// Horizontal and vertical padding around the text.
Size pad(const TextOverlay& title, double pointSize, double canvasHeight);
std::optional<Layout> layout(const TextOverlay& title, std::optional<std::int64_t> visibleCount, bool noLigatures,
                             double w, double h);
// Draws a layout; with `drawText` false only the background box.
// Every call counts in `drawingsOnThisThread`.
std::shared_ptr<const Rendered> rasterise(const TextOverlay& title, std::optional<std::int64_t> visibleCount,
                                          bool drawText, double w, double h);
// The look key shared by the title bitmaps, sprite atlases and zoom holes.
std::string cacheKey(const TextOverlay& title, double w, double h);
// The cached full title.
std::shared_ptr<const Rendered> rendered(const TextOverlay& title, std::optional<std::int64_t> visibleCount,
                                         double w, double h);
// The cached background box alone; nothing when the title has no box.
std::optional<image::Image> backgroundImage(const TextOverlay& title, double w, double h);
// Nothing when the fraction is 1 or more, else the characters shown.
std::optional<std::int64_t> visibleCount(const TextOverlay& title, double fraction);
// The `frame` of the whole title, or the zero rectangle: the rectangle its
// drawing covers, from its layout alone (nothing is drawn), kept by look.
Rect frame(const TextOverlay& title, double w, double h);
// The `frame` of the title laid out as `laid`.
Rect frame(const TextOverlay& title, const Layout& laid, double w, double h);
// The whole title laid out as `layout` lays it out, with where each
// character of its fill lies on its line (for placing an insertion point),
// shared: while one is held, asking again for the same look and text finds
// it, so that the title typed into is laid out once a key for every part of
// the editor that asks. Nothing when it can't be laid out.
std::shared_ptr<const Layout> sharedLayout(const TextOverlay& title, double w, double h);
// Part of the title as a view showing the canvas at `scale` view pixels per
// canvas pixel shows it, drawn at that resolution from `laid`, so that its
// lines, and where each letter stands, are the ones drawn on the canvas:
// the pixels of `window` (view pixels, y down), with the title's frame's
// top-left corner at `origin`. The box and the text each only when asked.
// Lines the window doesn't reach are not drawn, so that the window's cost
// doesn't grow with the title's lines. Nothing for an empty window.
std::optional<draw::Bitmap> drawPart(const TextOverlay& title, const Layout& laid, double h, double scale,
                                     Point origin, const Rect& window, bool drawBox, bool drawText);
// Whether the title's text is drawn line by line, each line's letters with
// their shadow laid down over the lines before it; not when an outline or a
// gradient is laid over all its lines at once.
bool drawsLinesApart(const TextOverlay& title, const Layout& laid);
// One line of the text drawn as `drawPart` draws it, alone: where lines are
// drawn apart, the lines laid over each other in their order make the text
// `drawPart` draws, so that a view can keep the lines it shows and draw
// again only those a key changed. Nothing where they are not drawn apart.
std::optional<draw::Bitmap> drawLine(const TextOverlay& title, const Layout& laid, std::size_t line, double h,
                                     double scale, Point origin, const Rect& window);
// How many titles the calling thread has drawn (`rasterise`) since it
// started: what shows that a path which only measures titles never draws.
std::uint64_t drawingsOnThisThread();
// The bitmap of the whole title.
std::shared_ptr<const draw::Bitmap> bitmap(const TextOverlay& title, double w, double h);

// The whole title's rectangle on the canvas in image space (y up), the
// `bounds` the sprite layout of the title reports: where the title's bitmap
// lies. The zero rectangle when the title can't be laid out.
Rect bounds(const TextOverlay& title, double w, double h);

// --- One title at one frame ----------------------------------------------

// The title alone at a timeline frame, in the canvas's image space, or
// nothing when nothing is to be drawn. The caller composites it over its
// picture.
std::optional<image::Image> renderOverlay(const TextOverlay& title, std::int64_t frame, std::int64_t frameRate,
                                          double w, double h);
// The background with the title drawn on it or into it (library icons and
// any caller that doesn't route titles itself).
image::Image composite(const TextOverlay& title, const image::Image& background, std::int64_t frame,
                       std::int64_t frameRate, const std::optional<image::Image>& subjectMask, double w, double h);
// The title with its text effects' parameters folded into its look.
TextOverlay effectLook(const TextOverlay& title);
// The title's bitmap image, rendered larger when the appearance scales it up.
std::optional<image::Image> scaledImage(const TextOverlay& title, const TitleAppearance& appearance, double w,
                                        double h);
// Whether any of the title's text effects draws it into the picture.
bool drawsInScene(const TextOverlay& title);

// --- In-scene titles -----------------------------------------------------

// The background with the title in it. The subject mask is white where the
// subject is, in the background's space; pass it only when the title sits
// behind the subject at this frame, nothing for "no subject".
image::Image renderInScene(const TextOverlay& title, const image::Image& background, std::int64_t frame,
                           std::int64_t frameRate, const std::optional<image::Image>& subjectMask, double w,
                           double h);
// The background with the title drawn into it by the first scene look that
// applies, or as an ordinary title.
image::Image renderSceneEffects(const TextOverlay& title, const TextOverlay& look, const image::Image& background,
                                std::int64_t frame, std::int64_t frameRate, double w, double h);
// The picture (or mask) shaken by the title's slam effects at a frame counted
// from the title's start.
image::Image slamJolt(const TextOverlay& look, const image::Image& picture, std::int64_t rel, double w, double h);

// The neon-sign look, or nothing when it can't be drawn.
std::optional<image::Image> renderNeonSign(const TextOverlay& look, const image::Image& picture, std::int64_t frame,
                                           const TitleAppearance& appearance, std::int64_t frameRate, double w,
                                           double h);
// The zoom-through look: the picture unchanged outside the effect's span or
// when it can't be drawn.
image::Image renderZoomThrough(const TextOverlay& look, const TextEffect& effect, const image::Image& picture,
                               std::int64_t frame, const TitleAppearance& appearance, std::int64_t frameRate,
                               double w, double h);
// The glass-letters look, or nothing when it can't be drawn.
std::optional<image::Image> renderGlassLetters(const TextOverlay& look, const TextEffect& effect,
                                               const image::Image& picture, std::int64_t frame,
                                               const TitleAppearance& appearance, std::int64_t frameRate, double w,
                                               double h);
// The title as a plain white shape: the letters alone.
TextOverlay shapeLook(const TextOverlay& title);
// A wide Gaussian blur made cheap by working at reduced resolution.
image::Image softBlur(const image::Image& image, double sigma, double step);

} // namespace ravelmoss::TextRenderer

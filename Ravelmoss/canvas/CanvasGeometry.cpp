/*
 * Fits the project's frame into the view and derives the rest from that mapping: canvasRect places
 * the frame, viewRect carries project pixels through it, and title frames, overlay rectangles,
 * handles and hit tests build on the two. Titles are placed by a transform, since they turn and
 * scale; overlays stay upright rectangles. Answers come from the one state given at construction,
 * so they agree with each other, but after an edit or a change of selection the caller needs a new
 * object, as the view's press does by asking for its geometry again.
 */
#include "Ravelmoss/canvas/CanvasGeometry.h"

#include "core/model/TitleAppearance.h"
#include "core/titles/TextRenderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ravelmoss {

namespace {

// The end is exclusive: an item of 10 frames starting at 100 shows on 100 to 109, and one of no
// frames never shows.
bool isVisibleAt(std::int64_t start, std::int64_t duration, std::int64_t frame)
{
    return start <= frame && frame < start + duration;
}

} // namespace

CanvasGeometry::CanvasGeometry(CanvasState state, Rect bounds, TitleFrameFunction titleFrame)
    : state_(std::move(state)), bounds_(bounds), titleFrame_(std::move(titleFrame))
{
    // Calling an empty std::function throws, so the default is put in here and titleFrame can call
    // it unchecked.
    if (!titleFrame_) titleFrame_ = [](const TextOverlay& title, double w, double h) {
        return TextRenderer::frame(title, w, h);
    };
}

std::optional<Selection> CanvasGeometry::single() const
{
    if (!state_.hasEditor) return std::nullopt;
    return singleSelection(state_.selection);
}

Rect CanvasGeometry::canvasRect() const
{
    if (!state_.hasEditor) return bounds_;
    const double W = double(state_.project.width), H = double(state_.project.height);
    // A frame or view without area gives an empty rectangle in the middle of the bounds, and keeps
    // the divisions below from dividing by zero.
    if (!(W > 0) || !(H > 0) || bounds_.isEmpty()) return {bounds_.midX(), bounds_.midY(), 0, 0};
    // The smaller ratio lets the whole frame fit. A 1920 × 1080 project in a 960 × 600 view has
    // ratios 0.5 and 0.56, so it becomes 960 × 540 with a band of 30 points above and below.
    const double scale = std::min(bounds_.width / W, bounds_.height / H);
    const double w = W * scale, h = H * scale;
    return {bounds_.x + (bounds_.width - w) / 2, bounds_.y + (bounds_.height - h) / 2, w, h};
}

double CanvasGeometry::canvasScale() const
{
    // One number serves both axes because canvasRect keeps the project's proportions. It is 0 when
    // the view has no area.
    if (!state_.hasEditor || state_.project.width < 1) return 1.0;
    return canvasRect().width / double(state_.project.width);
}

Rect CanvasGeometry::viewRect(const Rect& r) const
{
    const Rect c = canvasRect();
    const double s = canvasScale();
    // With scale 0.5 and the canvas 30 points down, project y 100 lands at 80.
    return {c.minX() + r.minX() * s, c.minY() + r.minY() * s, r.width * s, r.height * s};
}

std::vector<TextOverlay> CanvasGeometry::visibleTitles() const
{
    std::vector<TextOverlay> result;
    if (!state_.hasEditor) return result;
    for (const TextOverlay& title : state_.project.texts)
        if (isVisibleAt(title.start, title.duration, state_.shownFrame)) result.push_back(title);
    return result;
}

std::vector<OverlayClip> CanvasGeometry::visibleOverlays() const
{
    std::vector<OverlayClip> result;
    if (!state_.hasEditor) return result;
    for (const OverlayClip& overlay : state_.project.overlays)
        if (isVisibleAt(overlay.start, overlay.duration, state_.shownFrame)) result.push_back(overlay);
    return result;
}

Rect CanvasGeometry::titleFrame(const TextOverlay& title) const
{
    if (!state_.hasEditor) return {};
    return viewRect(titleFrame_(title, double(state_.project.width), double(state_.project.height)));
}

AffineTransform CanvasGeometry::titleTransform(const TextOverlay& title, std::optional<bool> atEnd) const
{
    const Rect r = titleFrame(title);
    const Rect c = canvasRect();
    const std::int64_t f = state_.hasEditor ? state_.shownFrame : title.start;
    const TitleAppearance a = title.appearance(f);
    double offsetX = a.offsetX, offsetY = a.offsetY, scale = a.scale;

    // With its move selected, the title stands at one end of the move instead of where the shown
    // frame has it: the move's offset at this frame is taken out and the wanted end's put in,
    // which leaves the rest of the appearance's offset as it is.
    if (const auto effect = selectedMoveEffect(title)) {
        const auto cur = title.moveOffset(f - title.start);
        std::pair<double, double> target;
        // The move's end is stored as a centre on the canvas, not as an offset: endX 0.7 for a
        // title centred at 0.5 gives 0.2. A given atEnd overrides the end being edited, which is
        // how the other end's outline is placed.
        if (atEnd.value_or(showsMoveEnd(title)))
            target = {effect->move->endX - title.centerX, effect->move->endY - title.centerY};
        else
            target = title.moveOffset(effect->start);
        offsetX += target.first - cur.first;
        offsetY += target.second - cur.second;
        // A pose shows where the title sits, not how large it grows on the way.
        scale = std::min(scale, 1.0);
    }

    const Point M{r.midX(), r.midY()};
    const Point o{c.width * offsetX, c.height * offsetY};
    // The middle goes to the origin first, so that scaling and turning happen about it. The offset
    // is added only in the last step; any earlier, it would be scaled and turned too.
    return AffineTransform::translation(-M.x, -M.y)
        .then(AffineTransform::scale(scale, scale))
        .then(AffineTransform::rotation(a.rotation * std::numbers::pi / 180))
        .then(AffineTransform::translation(M.x + o.x, M.y + o.y));
}

std::optional<UUID> CanvasGeometry::selectedTitleID() const
{
    const auto item = single();
    if (!item) return std::nullopt;
    switch (item->kind) {
    case Selection::Kind::text:
        return item->id;
    case Selection::Kind::textEffect: {
        // A selected effect stands for its title only if it is a move; with another effect
        // selected, the title gets no handles.
        const auto owner = state_.project.textEffect(item->id);
        if (owner && owner->second.move) return owner->first.id;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<TextOverlay> CanvasGeometry::handleTitle() const
{
    // Beyond being selected, the title must be visible at the shown frame, so its handles go when
    // the playhead leaves it.
    const auto id = selectedTitleID();
    if (!id) return std::nullopt;
    for (const TextOverlay& title : visibleTitles()) {
        if (title.id != *id) continue;
        // The title being typed into shows the text editor, not handles.
        if (state_.editingID == title.id) return std::nullopt;
        return title;
    }
    return std::nullopt;
}

std::optional<TextEffect> CanvasGeometry::selectedMoveEffect(const TextOverlay& title) const
{
    const auto item = single();
    if (!item || item->kind != Selection::Kind::textEffect || !title.effects) return std::nullopt;
    for (const TextEffect& effect : *title.effects)
        if (effect.id == item->id && effect.move) return effect;
    return std::nullopt;
}

bool CanvasGeometry::showsMoveEnd(const TextOverlay& title) const
{
    // cropEditsEnd is shared with overlays and may be set while no move of this title is selected,
    // so it counts only together with one.
    return selectedMoveEffect(title).has_value() && state_.cropEditsEnd;
}

std::array<TitleHandlePoint, 5> CanvasGeometry::titleHandles(const TextOverlay& title) const
{
    const Rect r = titleFrame(title);
    // The points go through the title's transform, so the knob's distance scales as well: at scale
    // 0.5 it sits 12 points above the edge, not 24. Where handles of a small title overlap,
    // titleHandleAt takes the first in this order, so corners win over the knob.
    const AffineTransform T = titleTransform(title);
    return {{
        {TitleCorner{true, true}, T.apply(Point{r.minX(), r.minY()})},
        {TitleCorner{true, false}, T.apply(Point{r.maxX(), r.minY()})},
        {TitleCorner{false, true}, T.apply(Point{r.minX(), r.maxY()})},
        {TitleCorner{false, false}, T.apply(Point{r.maxX(), r.maxY()})},
        {TitleKnob{}, T.apply(Point{r.midX(), r.minY() - knobDistance})},
    }};
}

// Names the title that must be drawn whole although its animation has it faint or partly hidden at
// the shown frame. This holds only while paused exactly on the frame that stands for the move's
// edited end; one frame away, the title shows as animated.
std::optional<UUID> CanvasGeometry::posedTitleID() const
{
    if (!state_.hasEditor) return std::nullopt;
    const auto title = handleTitle();
    if (!title) return std::nullopt;
    const auto effect = selectedMoveEffect(*title);
    if (!effect || !state_.paused) return std::nullopt;

    std::int64_t s = effect->start;
    if (showsMoveEnd(*title)) s += effect->duration;
    // A title with an entrance is held no earlier than the frame where it is fully in.
    const std::int64_t shown = title->firstEntranceStart() ? title->fullyInFrame() : 0;
    // Clamped without std::clamp: a title of no frames has an upper bound below 0.
    const std::int64_t held = std::max<std::int64_t>(0, std::min(std::max(s, shown), title->duration - 1));
    // For a title of 60 frames starting at 100, a move from 30 lasting 40 ends at 70, which is
    // held to 59, so the frame compared is 159.
    if (state_.shownFrame != title->start + held) return std::nullopt;

    const TitleAppearance a = title->appearance(state_.shownFrame);
    // A title already whole and at its own opacity needs no pose.
    if (a.visibleFraction < 1 || a.opacity < title->opacity.value_or(1)) return title->id;
    return std::nullopt;
}

std::optional<OverlayClip> CanvasGeometry::selectedOverlay() const
{
    const auto item = single();
    if (!item || item->kind != Selection::Kind::overlay) return std::nullopt;
    // A selected overlay outside the shown frame yields nothing, and so has no marks, corners or
    // other move end.
    for (const OverlayClip& overlay : visibleOverlays())
        if (overlay.id == item->id) return overlay;
    return std::nullopt;
}

double CanvasGeometry::overlayAspect(const OverlayClip& overlay) const
{
    // Stands in when the media is not found or has no height.
    double aspect = 16.0 / 9.0;
    if (state_.hasEditor) {
        const auto media = state_.project.mediaItem(overlay.mediaID);
        if (media && media->pixelHeight >= 1) aspect = double(media->pixelWidth) / double(media->pixelHeight);
    }
    // The crop is in shares of the picture: half the width at full height turns 16:9 into 8:9.
    if (overlay.crop && overlay.crop->height > 0) aspect = aspect * overlay.crop->width / overlay.crop->height;
    return aspect;
}

Rect CanvasGeometry::overlayRect(const OverlayClip& overlay, const OverlayFrame& frame) const
{
    if (!state_.hasEditor) return {};
    const double W = double(state_.project.width), H = double(state_.project.height);
    double a = overlayAspect(overlay);
    // Written as a negation so that NaN is caught along with zero and negative values, before the
    // division below. The view's dragOverlay uses the same floor, and the two must match for a
    // dragged corner to stay under the pointer.
    if (!(a > 1e-6)) a = 1e-6;
    // Only the width is stored, as a share of the project's width; the height follows from the
    // aspect. Width 0.5 of 1920 at 16:9 gives 960 × 540.
    const double w = frame.width * W, h = w / a;
    return viewRect({frame.centerX * W - w / 2, frame.centerY * H - h / 2, w, h});
}

OverlayFrame CanvasGeometry::shownOverlayFrame(const OverlayClip& overlay) const
{
    // The drag comes before the lingering frame: an overlay grabbed again before the picture has
    // caught up has both, and only the drag follows the mouse.
    if (state_.draggedOverlay && state_.draggedOverlay->id == overlay.id) return state_.draggedOverlay->frame;
    if (state_.lingeringOverlay && state_.lingeringOverlay->id == overlay.id) return state_.lingeringOverlay->frame;
    if (overlay.move && state_.hasEditor && state_.cropEditsEnd) return overlay.move->end;
    return overlay.frame;
}

std::optional<Rect> CanvasGeometry::otherMoveEndRect(const OverlayClip& overlay) const
{
    if (!overlay.move) return std::nullopt;
    const bool editsEnd = state_.hasEditor && state_.cropEditsEnd;
    // Reads the stored ends, so this outline stays put while the shown end is dragged.
    return overlayRect(overlay, editsEnd ? overlay.frame : overlay.move->end);
}

std::array<OverlayCornerRect, 4> CanvasGeometry::overlayCornerRects(const Rect& r)
{
    // Each square is centred on its corner, so it reaches 8 points outside the overlay as well as
    // inside.
    const double half = overlayCornerSide / 2;
    const auto square = [&](double x, double y) { return Rect{x - half, y - half, overlayCornerSide, overlayCornerSide}; };
    return {{
        {{true, true}, square(r.minX(), r.minY())},
        {{true, false}, square(r.maxX(), r.minY())},
        {{false, true}, square(r.minX(), r.maxY())},
        {{false, false}, square(r.maxX(), r.maxY())},
    }};
}

std::optional<TitleHandle> CanvasGeometry::titleHandleAt(Point p) const
{
    const auto title = handleTitle();
    if (!title) return std::nullopt;
    for (const TitleHandlePoint& handle : titleHandles(*title))
        if (std::hypot(handle.center.x - p.x, handle.center.y - p.y) <= handleRadius) return handle.handle;
    return std::nullopt;
}

std::optional<OverlayCorner> CanvasGeometry::overlayCornerAt(Point p) const
{
    const auto overlay = selectedOverlay();
    if (!overlay) return std::nullopt;
    for (const OverlayCornerRect& corner : overlayCornerRects(overlayRect(*overlay, shownOverlayFrame(*overlay))))
        if (corner.rect.contains(p)) return corner.corner;
    return std::nullopt;
}

bool CanvasGeometry::titleContains(const TextOverlay& title, const AffineTransform& transform, Point p) const
{
    // The point is taken back into the title's own upright frame, where a plain rectangle test
    // does for a turned title.
    const auto inverse = transform.inverted();
    // A title scaled to nothing covers no point.
    return inverse && titleFrame(title).contains(inverse->apply(p));
}

std::vector<CanvasGeometry::CursorRect> CanvasGeometry::cursorRects() const
{
    std::vector<CursorRect> rects;
    std::vector<OverlayClip> overlays = visibleOverlays();
    // A stable sort keeps overlays of one row in project order.
    std::stable_sort(overlays.begin(), overlays.end(),
                     [](const OverlayClip& a, const OverlayClip& b) { return a.row < b.row; });
    for (const OverlayClip& overlay : overlays)
        rects.push_back({overlayRect(overlay, overlay.frameAt(state_.shownFrame - overlay.start)), std::nullopt});
    const auto selected = selectedOverlay();
    if (!selected) return rects;
    if (const auto other = otherMoveEndRect(*selected)) rects.push_back({*other, std::nullopt});
    for (const OverlayCornerRect& corner : overlayCornerRects(overlayRect(*selected, shownOverlayFrame(*selected))))
        rects.push_back({corner.rect, corner.corner});
    return rects;
}

std::optional<CanvasGeometry::CursorRect> CanvasGeometry::cursorRectAt(Point p) const
{
    const std::vector<CursorRect> rects = cursorRects();
    // Searched from the back, so a corner wins over the body under it.
    for (auto it = rects.rbegin(); it != rects.rend(); ++it)
        if (it->rect.contains(p)) return *it;
    return std::nullopt;
}

bool CanvasGeometry::isOverOtherMoveEnd(Point p) const
{
    if (const auto title = handleTitle(); title && selectedMoveEffect(*title)) {
        // Where a title's two poses overlap, the shown one keeps the click, whatever their sizes.
        if (titleContains(*title, titleTransform(*title), p)) return false;
        return titleContains(*title, titleTransform(*title, !showsMoveEnd(*title)), p);
    }
    const auto overlay = selectedOverlay();
    if (!overlay || !overlay->move) return false;
    const Rect ghost = overlayRect(*overlay, state_.cropEditsEnd ? overlay->frame : overlay->move->end);
    if (!ghost.contains(p)) return false;
    const Rect shown = overlayRect(*overlay, shownOverlayFrame(*overlay));
    // Over both, a ghost 200 points wide beats a shown overlay of 400; at equal widths the shown
    // one keeps the click.
    if (!shown.contains(p)) return true;
    // Where the two overlap, the smaller one takes the click.
    return ghost.width < shown.width;
}

std::optional<Selection> CanvasGeometry::itemAt(Point p) const
{
    struct Best {
        std::int64_t row;
        Selection item;
    };
    std::optional<Best> best;
    // On equal rows the later title wins. Opacity plays no part, so a faded title can still be
    // hit.
    for (const TextOverlay& title : visibleTitles())
        if (titleContains(title, titleTransform(title), p) && (!best || title.row >= best->row))
            best = Best{title.row, Selection::text(title.id)};
    for (const OverlayClip& overlay : visibleOverlays()) {
        const OverlayFrame f = overlay.frameAt(state_.shownFrame - overlay.start);
        // The strict comparison lets a title win over an overlay on the same row, and the first of
        // two overlays sharing a row.
        if (overlayRect(overlay, f).contains(p) && (!best || overlay.row > best->row))
            best = Best{overlay.row, Selection::overlay(overlay.id)};
    }
    if (!best) return std::nullopt;
    return best->item;
}

} // namespace ravelmoss

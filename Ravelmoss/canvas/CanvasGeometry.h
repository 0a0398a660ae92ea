#pragma once

#include "Ravelmoss/editor/Selection.h"
#include "base/Geometry.h"
#include "base/UUID.h"
#include "core/model/OverlayClip.h"
#include "core/model/Project.h"
#include "core/model/TextEffect.h"
#include "core/model/TextOverlay.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace ravelmoss {

// What the canvas reads of its editor at one moment. The view builds a new
// one for every query, so the geometry follows edits, undo and playhead
// moves without being told.
struct CanvasState {
    // False without an editor: every query then degrades to a neutral value.
    bool hasEditor = false;
    // The committed project (never the shown one with live edits applied).
    Project project{886, 1920, 30};
    std::int64_t shownFrame = 0;
    SelectionSet selection;
    bool cropEditsEnd = false;
    // The preview's player is paused.
    bool paused = true;
    // The title being edited in place.
    std::optional<UUID> editingID;
    // The live frame of an overlay being dragged, once the mouse has moved.
    struct OverlayFrameOf {
        UUID id;
        OverlayFrame frame;
        bool operator==(const OverlayFrameOf&) const = default;
    };
    std::optional<OverlayFrameOf> draggedOverlay;
    std::optional<OverlayFrameOf> lingeringOverlay;
};

// A title's handle: one of the corners of its untransformed frame, or the
// rotation knob.
struct TitleCorner {
    bool top = false;
    bool left = false;
    bool operator==(const TitleCorner&) const = default;
};
struct TitleKnob {
    bool operator==(const TitleKnob&) const = default;
};
using TitleHandle = std::variant<TitleCorner, TitleKnob>;

struct TitleHandlePoint {
    TitleHandle handle;
    Point center;
};

using OverlayCorner = TitleCorner;
struct OverlayCornerRect {
    OverlayCorner corner;
    Rect rect;
};

// Where the project's frame, its titles, its overlays and their handles lie
// in the canvas view (points, origin top left, y down), and what lies under
// a point. Plain and cheap: nothing is cached.
class CanvasGeometry {
public:
    // The title's rendered rectangle on a canvas of w × h pixels (y down).
    using TitleFrameFunction = std::function<Rect(const TextOverlay&, double w, double h)>;

    // Handles answer within this distance of their centre.
    static constexpr double handleRadius = 9;
    // The knob's distance above the middle of the title's top edge.
    static constexpr double knobDistance = 24;
    static constexpr double overlayCornerSide = 16;

    // `titleFrame` defaults to the title renderer's.
    CanvasGeometry(CanvasState state, Rect bounds, TitleFrameFunction titleFrame = {});

    const CanvasState& state() const { return state_; }
    Rect bounds() const { return bounds_; }

    Rect canvasRect() const;
    double canvasScale() const;
    // A rectangle in project pixels mapped into the view.
    Rect viewRect(const Rect& projectRect) const;

    std::vector<TextOverlay> visibleTitles() const;
    std::vector<OverlayClip> visibleOverlays() const;

    Rect titleFrame(const TextOverlay& title) const;
    // Places the untransformed title frame on screen, with the title's
    // animation, or posed at one end of its selected move.
    AffineTransform titleTransform(const TextOverlay& title, std::optional<bool> atEnd = std::nullopt) const;
    std::optional<UUID> selectedTitleID() const;
    std::optional<TextOverlay> handleTitle() const;
    std::optional<TextEffect> selectedMoveEffect(const TextOverlay& title) const;
    bool showsMoveEnd(const TextOverlay& title) const;
    // Top-left, top-right, bottom-left, bottom-right, knob.
    std::array<TitleHandlePoint, 5> titleHandles(const TextOverlay& title) const;
    std::optional<UUID> posedTitleID() const;

    std::optional<OverlayClip> selectedOverlay() const;
    double overlayAspect(const OverlayClip& overlay) const;
    Rect overlayRect(const OverlayClip& overlay, const OverlayFrame& frame) const;
    OverlayFrame shownOverlayFrame(const OverlayClip& overlay) const;
    std::optional<Rect> otherMoveEndRect(const OverlayClip& overlay) const;
    static std::array<OverlayCornerRect, 4> overlayCornerRects(const Rect& rect);

    // ---- Cursor rectangles ----

    // An open hand over a body, or a diagonal resize cursor on a corner.
    struct CursorRect {
        Rect rect;
        std::optional<OverlayCorner> corner;
        bool operator==(const CursorRect&) const = default;
    };
    // In the order they are laid down, a later one over an earlier one:
    // every overlay shown (lowest row first) with an open hand, the other
    // end of the selected overlay's move with an open hand, then that
    // overlay's four corners. Titles have none: their hover cursor covers them.
    std::vector<CursorRect> cursorRects() const;
    // The cursor rectangle that answers at p: the last one laid down there.
    std::optional<CursorRect> cursorRectAt(Point p) const;

    // ---- Hit testing ----

    std::optional<TitleHandle> titleHandleAt(Point p) const;
    std::optional<OverlayCorner> overlayCornerAt(Point p) const;
    bool isOverOtherMoveEnd(Point p) const;
    // The topmost title or overlay body under p: `text` or `overlay`.
    std::optional<Selection> itemAt(Point p) const;

private:
    std::optional<Selection> single() const;
    bool titleContains(const TextOverlay& title, const AffineTransform& transform, Point p) const;

    CanvasState state_;
    Rect bounds_;
    TitleFrameFunction titleFrame_;
};

} // namespace ravelmoss

// The timeline's mouse: hover and skimmer, press, drag with snapping, the
// edit drags the document holds aside while the button is down, and the
// release that commits one as one undo step.

#include "Ravelmoss/timeline/TimelineView.h"

#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/timeline/PlayheadView.h"
#include "Ravelmoss/timeline/TimelineEditor.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ravelmoss {

namespace {

using HitKind = TimelineLayout::Hit::Kind;
using ModeKind = TimelineView::DragMode::Kind;

Point pointOf(const QPointF& p)
{
    return {p.x(), p.y()};
}

// Supplies the second word of undo names such as "Move Title" and "Trim Overlay"; see
// dragActionName().
QString layerKindName(const LayerID& id)
{
    switch (id.kind) {
    case LayerID::Kind::text: return QStringLiteral("Title");
    case LayerID::Kind::effect: return QStringLiteral("Effect");
    case LayerID::Kind::overlay: return QStringLiteral("Overlay");
    }
    return {};
}

} // namespace

// The zones that show a sideways cursor are the ones where press() starts a trim. The default case
// matters too: it takes back a cursor set earlier, including the closed hand of a clip move, since
// release() ends with this call.
void TimelineView::updateCursor(Point point)
{
    TimelineLayout layout = shownLayout();
    switch (layout.hit(point).kind) {
    case HitKind::transitionStart:
    case HitKind::transitionEnd:
    case HitKind::layerStart:
    case HitKind::layerEnd:
    case HitKind::textEffectStart:
    case HitKind::textEffectEnd:
    case HitKind::clipStart:
    case HitKind::clipEnd:
    case HitKind::audioStart:
    case HitKind::audioEnd:
        setCursor(Qt::SizeHorCursor);
        break;
    case HitKind::audioFadeIn:
    case HitKind::audioFadeOut:
        setCursor(Qt::PointingHandCursor);
        break;
    default:
        setCursor(Qt::ArrowCursor);
        break;
    }
}

// Called on many mouse moves, so it stops early when the line is already hidden and the editor is
// told just once. isHidden() asks about the line itself, whereas isVisible() would also depend on
// its parents.
void TimelineView::hideSkimmer()
{
    if (skimmerView_->isHidden())
        return;
    skimmerView_->hide();
    if (editor_)
        editor_->setSkimFrame(std::nullopt);
}

// The line shows only while no drag is on, playback is stopped and the pointer is over a frame of
// the movie. All other cases fall through to hideSkimmer().
void TimelineView::updateSkimmer(double x)
{
    if (editor_ && mode_.kind == ModeKind::none && !editor_->isPlaying()) {
        TimelineLayout layout(displayProject(), pointsPerSecond_);
        const std::int64_t frame = layout.frameAt(x);
        // The total is one past the last frame, so an empty project has no frame that passes and
        // the line stays hidden.
        if (x >= 16 && frame >= 0 && frame < layout.project.totalFrames()) {
            skimmerView_->show();
            // The line's widget is 12 points wide and is centred on the frame: a frame at x 200
            // puts it from 194 to 206.
            skimmerView_->setGeometry(int(std::round(layout.x(frame) - 6)), 0, 12, height());
            editor_->setSkimFrame(frame);
            return;
        }
    }
    hideSkimmer();
}

// Moves the playhead to the pointer, pulled to the nearest grid frame or item edge within six
// points. Unlike edgeSnap(), it lets the grid and the edges compete on equal terms and sets no
// snap guide.
void TimelineView::scrub(double x)
{
    if (!editor_)
        return;
    TimelineLayout layout(displayProject(), pointsPerSecond_);
    std::int64_t f = std::max<std::int64_t>(layout.frameAt(x), 0);
    const std::vector<std::int64_t> edges = layout.snapFrames(std::nullopt, std::nullopt, std::nullopt);
    // The grid frame goes in first, and the search below replaces its best on a strictly smaller
    // distance, so the grid wins a tie.
    std::vector<std::int64_t> candidates{layout.gridFrame(f)};
    candidates.insert(candidates.end(), edges.begin(), edges.end());
    double best = std::numeric_limits<double>::infinity();
    std::int64_t nearest = f;
    for (std::int64_t c : candidates) {
        const double distance = std::abs(layout.x(c) - x);
        if (distance < best) {
            best = distance;
            nearest = c;
        }
    }
    // The distance is in points, so the pull feels the same at any zoom. At 20 points per second
    // and 30 frames per second, six points are nine frames.
    if (best <= 6.0)
        f = nearest;
    // The end of the movie can be a snap target but is not a frame to stand on: with 300 frames
    // the playhead stops at 299. The inner floor keeps an empty project at 0 rather than -1.
    const std::int64_t frame = std::min(f, std::max<std::int64_t>(layout.project.totalFrames() - 1, 0));
    // The alignment tick of the platform has no counterpart here: nothing to report.
    lastScrubFrame_ = frame;
    editor_->setPlayhead(frame);
    update(QRect(0, 0, width(), 28));
}

void TimelineView::leaveEvent(QEvent*)
{
    hideSkimmer();
}

// The gesture's value is a relative change, so 0.1 becomes a factor of 1.1; the pointer's x goes
// along with it. All other events must reach QWidget::event(), which hands them to the mouse and
// wheel handlers.
bool TimelineView::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture && onMagnify) {
            onMagnify(gesture->value() + 1.0, gesture->position().x());
            return true;
        }
    }
    return QWidget::event(event);
}

void TimelineView::wheelEvent(QWheelEvent* event)
{
    // Shift turns the wheel sideways, as the desktop's toolkits and browsers
    // do, so that a mouse with one wheel reaches the whole movie: the turn
    // goes to the horizontal scroll bar as a sideways one, which steps as a
    // sideways wheel does (Shift would have it page), down to the right.
    // Without Shift, and a sideways turn, the scroll area has as it comes.
    QScrollArea* area = scrollArea();
    // A turn of (0, 120) with Shift held becomes (120, 0). Turns that are already mainly sideways,
    // and those with equal parts, are left to the base class.
    const QPoint angle = event->angleDelta();
    if (!area || !(event->modifiers() & Qt::ShiftModifier) || std::abs(angle.y()) <= std::abs(angle.x())) {
        QWidget::wheelEvent(event);
        return;
    }
    QWheelEvent sideways(event->position(), event->globalPosition(), event->pixelDelta().transposed(),
                         angle.transposed(), event->buttons(), event->modifiers() & ~Qt::ShiftModifier,
                         event->phase(), event->inverted(), event->source());
    // sendEvent() delivers before it returns, so an event on the stack is enough. Accepting the
    // original afterwards keeps the scroll area from using the same turn again.
    QCoreApplication::sendEvent(area->horizontalScrollBar(), &sideways);
    event->accept();
}

void TimelineView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        event->ignore(); // the context menu event follows
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // Meta stands for the Control key of the menus' shortcuts: a Meta-click
    // opens the context menu, as a secondary click does.
    if (event->modifiers() & Qt::MetaModifier) {
        if (std::unique_ptr<QMenu> menu = contextMenu(pointOf(event->position())))
            menu->exec(event->globalPosition().toPoint());
        // Returns before press(), so a Meta-click starts no drag.
        return;
    }
    press(pointOf(event->position()), event->modifiers());
}

// With the left button down a move belongs to the drag, and cursor and skimmer are left alone
// until release() brings them up to date.
void TimelineView::mouseMoveEvent(QMouseEvent* event)
{
    const Point point = pointOf(event->position());
    if (event->buttons() & Qt::LeftButton) {
        drag(point);
        return;
    }
    updateCursor(point);
    updateSkimmer(point.x);
}

void TimelineView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    release(pointOf(event->position()));
}

// Finds what is under the pointer in the layout as shown, sets the selection and playhead, and
// prepares the mode that drag() will act on. No edit is made here, so a press and release without
// a move leaves the project as it was.
void TimelineView::press(Point point, Qt::KeyboardModifiers modifiers)
{
    if (!editor_)
        return;
    hideSkimmer();
    setFocus(Qt::MouseFocusReason);
    // Callbacks given to the document by holdDrag() carry the number of their press; raising it
    // makes those of an earlier press do nothing.
    ++pressNumber_;
    TimelineLayout layout = shownLayout();
    // A snapshot of the project at the press. The drags compute from it and not from their own
    // last preview, and dragTurned() replaces it when a command lands beneath the drag.
    auto original = std::make_shared<const Project>(documentProject());
    const TimelineLayout::Hit hit = layout.hit(point);
    const bool toggles = modifiers & (Qt::ShiftModifier | Qt::ControlModifier);
    const std::optional<Selection> item = layout.selection(hit);
    if (toggles && item) {
        SelectionSet selection = editor_->selection();
        // erase() reports whether the item was there, so a second click with the modifier takes it
        // out again. The empty mode means that moving on from such a click drags nothing.
        if (!selection.erase(*item))
            selection.insert(*item);
        editor_->select(selection);
        mode_ = {};
        return;
    }

    DragMode mode;
    mode.startX = point.x;
    mode.original = original;
    auto select = [&] {
        if (item)
            editor_->select({*item});
    };
    // A press on an edge selects its item for the edit that follows: the
    // viewer stays on the playhead (or shows the trim's still).
    auto selectForEdit = [&] {
        if (item)
            editor_->selectForEdit({*item});
    };
    auto seek = [&] { editor_->setPlayhead(layout.frameAt(point.x)); };
    switch (hit.kind) {
    case HitKind::transition:
        select();
        // The body of a transition can be selected but not dragged, and the empty mode makes
        // drag() ignore the moves that follow.
        mode = {};
        break;
    case HitKind::transitionStart:
    case HitKind::transitionEnd:
        selectForEdit();
        // The trim will show stills in the viewer through showClipFrame(), so playback is stopped
        // first.
        editor_->pausePreview();
        mode.kind = ModeKind::trimTransition;
        mode.index = hit.index;
        mode.edge = hit.kind == HitKind::transitionStart ? Project::TransitionEdge::start : Project::TransitionEdge::end;
        break;
    case HitKind::layerBody:
        select();
        seek();
        mode.kind = ModeKind::moveLayer;
        mode.layer = hit.layer;
        break;
    case HitKind::layerStart:
    case HitKind::layerEnd:
        selectForEdit();
        mode.kind = hit.kind == HitKind::layerStart ? ModeKind::trimLayerStart : ModeKind::trimLayerEnd;
        mode.layer = hit.layer;
        break;
    case HitKind::textEffectBody:
        select();
        seek();
        mode.kind = ModeKind::moveTextEffect;
        mode.id = hit.id;
        break;
    case HitKind::textEffectStart:
    case HitKind::textEffectEnd:
        selectForEdit();
        mode.kind = hit.kind == HitKind::textEffectStart ? ModeKind::trimTextEffectStart : ModeKind::trimTextEffectEnd;
        mode.id = hit.id;
        break;
    case HitKind::clipBody:
        select();
        seek();
        mode = {};
        // A clip isn't lifted yet: drag() turns this mode into a move once the pointer has gone
        // more than four points, so a slightly shaky click leaves the order alone.
        mode.kind = ModeKind::clipPending;
        mode.index = hit.index;
        // The identifier is kept beside the index because a command during the press may shift the
        // clips, and drag() then finds the clip again by it.
        if (hit.index >= 0 && std::size_t(hit.index) < layout.project.clips.size())
            mode.id = layout.project.clips[std::size_t(hit.index)].id;
        mode.start = point;
        break;
    case HitKind::clipStart:
    case HitKind::clipEnd:
        selectForEdit();
        editor_->pausePreview();
        mode.kind = hit.kind == HitKind::clipStart ? ModeKind::trimClipStart : ModeKind::trimClipEnd;
        mode.index = hit.index;
        break;
    case HitKind::audioBody:
        select();
        seek();
        mode.kind = ModeKind::moveAudio;
        mode.id = hit.id;
        break;
    case HitKind::audioStart:
    case HitKind::audioEnd:
        selectForEdit();
        mode.kind = hit.kind == HitKind::audioStart ? ModeKind::trimAudioStart : ModeKind::trimAudioEnd;
        mode.id = hit.id;
        break;
    case HitKind::audioFadeIn:
    case HitKind::audioFadeOut:
        selectForEdit();
        mode.kind = ModeKind::fadeAudio;
        mode.id = hit.id;
        mode.fadeIn = hit.kind == HitKind::audioFadeIn;
        break;
    case HitKind::ruler:
        mode = {};
        mode.kind = ModeKind::scrub;
        mode_ = mode;
        lastScrubFrame_ = std::nullopt;
        // The press itself already moves the playhead, so a plain click on the ruler works without
        // any mouse move.
        scrub(point.x);
        return;
    case HitKind::empty:
        // With a modifier held the old selection stays, so that the band adds to it.
        if (!toggles)
            editor_->select({});
        seek();
        mode = {};
        mode.kind = ModeKind::marquee;
        mode.start = point;
        mode.current = point;
        // Read after the selection may have been cleared above: a plain press starts the band from
        // nothing, a press with a modifier from what was selected.
        mode.base = editor_->selection();
        break;
    }
    mode_ = mode;
}

// The whole distance from the press, not from the last move. Both points go through the same
// layout, so frames 120 and 150 give 30 and a pointer back at its start gives exactly 0.
std::int64_t TimelineView::frameDelta(const TimelineLayout& layout, double x) const
{
    return layout.frameAt(x) - layout.frameAt(mode_.startX);
}

void TimelineView::drag(Point point)
{
    if (!editor_)
        return;
    // The scroll area follows a pointer dragged past its edge.
    if (QScrollArea* area = scrollArea())
        area->ensureVisible(int(point.x), int(point.y), 0, 0);
    // Remembered for dragTurned(), which may have to take up the drag again with no mouse event at
    // hand.
    pointer_ = point;
    TimelineLayout layout(documentProject(), pointsPerSecond_);
    switch (mode_.kind) {
    case ModeKind::clipPending: {
        // Four points in either direction still count as a click; going beyond that on one axis is
        // enough to lift the clip.
        if (std::abs(point.x - mode_.start.x) <= 4 && std::abs(point.y - mode_.start.y) <= 4)
            return;
        // A command pressed since the press may have moved the clip pressed,
        // or taken it away.
        const std::optional<std::size_t> index = layout.project.clipIndex(mode_.id);
        if (!index || *index >= layout.placements.size()) {
            mode_ = {};
            return;
        }
        const Rect r = layout.clipRect(layout.placements[*index]);
        stopSlideAnimation();
        // Runs once before the mode changes and again after it, so the slide sees the clips at
        // rest and then with one of them lifted.
        animateSlide();
        const DragMode pending = mode_;
        mode_ = {};
        mode_.kind = ModeKind::moveClip;
        mode_.index = std::int64_t(*index);
        mode_.id = pending.id;
        // Measured from the place of the press, not the present pointer, so the clip stays held
        // where it was taken: pressed at 130 with its left edge at 100, the offset is 30.
        mode_.grabOffset = pending.start.x - r.minX();
        mode_.mouseX = point.x;
        setCursor(Qt::ClosedHandCursor);
        animateSlide();
        update();
        return;
    }
    case ModeKind::moveClip: {
        // The old slot is worked out before mouseX is overwritten; comparing the two limits the
        // slide to moves that really change the order.
        const std::int64_t before = clipDropSlot(mode_.index, mode_.mouseX);
        const std::int64_t after = clipDropSlot(mode_.index, point.x);
        mode_.mouseX = point.x;
        // The clip order shown is what a command pressed now acts on: the
        // model's move, which also drops a transition left on a clip that
        // becomes last. The slot counts the clips without the moved one.
        const std::int64_t from = mode_.index;
        // Turns a slot counted without the moved clip into a position counted with it. For the
        // second of A B C D, from is 1: slot 2 lies between C and D and becomes 3, while slot 0
        // stays 0. Slot 1 is home.
        const std::int64_t to = after >= from ? after + 1 : after;
        // At home an empty edit is held, so that bringing the clip back to its place leaves no
        // change to commit.
        holdDrag(after == from ? std::function<void(Project&)>()
                               : [from, to](Project& p) { p.moveClip(from, to); });
        if (after != before)
            animateSlide();
        update();
        return;
    }
    case ModeKind::marquee: {
        mode_.current = point;
        // The smaller coordinate and the absolute size make a proper rectangle whichever way the
        // band is drawn.
        const Rect band{std::min(point.x, mode_.start.x), std::min(point.y, mode_.start.y),
                        std::abs(mode_.start.x - point.x), std::abs(mode_.start.y - point.y)};
        // Starts from the base on each move and not from the last result, so items drop out again
        // when the band shrinks.
        SelectionSet selection = mode_.base;
        // Up to three points both ways is taken for an unsteady click and selects nothing new.
        if (band.width > 3 || band.height > 3) {
            TimelineLayout shown(displayProject(), pointsPerSecond_);
            for (const Selection& item : shown.selections(band))
                selection.insert(item);
        }
        editor_->select(selection);
        update();
        return;
    }
    case ModeKind::scrub:
        scrub(point.x);
        return;
    case ModeKind::trimClipStart:
    case ModeKind::trimClipEnd:
        dragTrimClip(layout, point);
        return;
    case ModeKind::trimTransition:
        dragTrimTransition(layout, point);
        return;
    case ModeKind::moveLayer:
    case ModeKind::trimLayerStart:
    case ModeKind::trimLayerEnd:
        dragLayer(layout, point);
        return;
    case ModeKind::moveTextEffect:
    case ModeKind::trimTextEffectStart:
    case ModeKind::trimTextEffectEnd:
        dragTextEffect(layout, point);
        return;
    case ModeKind::moveAudio:
    case ModeKind::trimAudioStart:
    case ModeKind::trimAudioEnd:
    case ModeKind::fadeAudio:
        dragAudio(layout, point);
        return;
    case ModeKind::none:
        return;
    }
}

// Looks for a place near the frame in two steps: item edges and the playhead first, then the grid.
// Distances are in points, so the reach is the same at any zoom. The excluded item is the one
// being dragged, which would otherwise snap to its own old edges. Nothing is returned while
// snapping is suppressed.
std::optional<TimelineView::Snap> TimelineView::edgeSnap(std::int64_t frame, const TimelineLayout& layout,
                                                         const std::optional<LayerID>& excludingLayer,
                                                         const std::optional<UUID>& excludingAudio,
                                                         const std::optional<UUID>& excludingTextEffect) const
{
    if (snappingSuppressed())
        return std::nullopt;
    const double xt = layout.x(frame);
    std::vector<std::int64_t> candidates = layout.snapFrames(excludingLayer, excludingAudio, excludingTextEffect);
    candidates.push_back(editor_ ? editor_->playhead() : 0);
    double best = std::numeric_limits<double>::infinity();
    std::int64_t nearest = 0;
    for (std::int64_t c : candidates) {
        const double distance = std::abs(layout.x(c) - xt);
        if (distance < best) {
            best = distance;
            nearest = c;
        }
    }
    // An edge in reach wins outright: one 7 points away is taken even if a grid line is 1 point
    // away.
    if (best < 8.0)
        return Snap{nearest, false};
    const std::int64_t grid = layout.gridFrame(frame);
    if (grid >= 0 && std::abs(layout.x(grid) - xt) < 8.0)
        return Snap{grid, true};
    return std::nullopt;
}

// Tries both ends of an item that keeps its length and returns the new start. Say start 100 and
// length 50: the start finds the grid at 102 (+2) and the end, 150, an edge at 147 (-3). The edge
// beats the grid, so the item starts at 97 and the guide stands at 147.
std::int64_t TimelineView::snap(std::int64_t start, std::int64_t length, const TimelineLayout& layout,
                                const std::optional<LayerID>& excludingLayer, const std::optional<UUID>& excludingAudio,
                                const std::optional<UUID>& excludingTextEffect)
{
    struct Kept {
        Snap snap;
        std::int64_t offset;
    };
    std::optional<Kept> best;
    for (std::int64_t edge : {start, start + length}) {
        std::optional<Snap> r = edgeSnap(edge, layout, excludingLayer, excludingAudio, excludingTextEffect);
        if (!r)
            continue;
        Kept kept{*r, r->frame - edge};
        if (!best) {
            best = kept;
            continue;
        }
        // An edge or the playhead goes before the grid; between two of the same sort the smaller
        // shift wins, and on a tie the start, tried first, keeps its place.
        const bool better = (!kept.snap.isGrid && best->snap.isGrid)
            || (kept.snap.isGrid == best->snap.isGrid && std::abs(kept.offset) < std::abs(best->offset));
        if (better)
            best = kept;
    }
    if (!best) {
        setSnapGuide(std::nullopt);
        return std::max<std::int64_t>(start, 0);
    }
    setSnapGuide(best->snap);
    // The floor comes after the shift, since aligning the end with something may push the start
    // below zero.
    return std::max<std::int64_t>(start + best->offset, 0);
}

// Repaints only when the guide appears, moves or goes, as this runs on nearly every move of a
// drag. The frame alone is kept, not whether it came from the grid.
void TimelineView::setSnapGuide(const std::optional<Snap>& snap)
{
    if (!snap) {
        if (snapGuide_) {
            snapGuide_ = std::nullopt;
            update();
        }
        return;
    }
    if (snapGuide_ == snap->frame)
        return;
    snapGuide_ = snap->frame;
    update();
}

void TimelineView::setDragProject(Project project)
{
    if (editor_) {
        if (ProjectDocument* document = editor_->projectDocument())
            project.followConnections(document->project());
    }
    showDragProject(std::move(project));
}

// The total is read before the project is moved into the member, since a moved-from project can't
// be relied on. clearEditDrag() takes back both the duration and the preview.
void TimelineView::showDragProject(Project project)
{
    if (editor_)
        editor_->setDraggedDuration(project.totalFrames());
    dragProject_ = std::move(project);
    resizeToFit();
    update();
}

// Tells the modes that hold an edit in the document from those that don't. A mode added later
// counts as an edit unless it is listed here, and then needs a name in dragActionName() too.
bool TimelineView::isEditDrag(DragMode::Kind kind)
{
    switch (kind) {
    case ModeKind::clipPending:
    case ModeKind::marquee:
    case ModeKind::none:
    case ModeKind::scrub:
        return false;
    default:
        return true;
    }
}

// The name passed to the document with the held edit. Modes that are no edits fall to the default
// and get an empty name.
QString TimelineView::dragActionName(const DragMode& mode)
{
    switch (mode.kind) {
    case ModeKind::moveClip: return QStringLiteral("Move Clip");
    case ModeKind::trimClipStart:
    case ModeKind::trimClipEnd: return QStringLiteral("Trim Clip");
    case ModeKind::trimTransition: return QStringLiteral("Change Transition Duration");
    case ModeKind::moveLayer: return QStringLiteral("Move ") + layerKindName(mode.layer);
    case ModeKind::trimLayerStart:
    case ModeKind::trimLayerEnd: return QStringLiteral("Trim ") + layerKindName(mode.layer);
    case ModeKind::moveTextEffect: return QStringLiteral("Move Text Effect");
    case ModeKind::trimTextEffectStart:
    case ModeKind::trimTextEffectEnd: return QStringLiteral("Trim Text Effect");
    case ModeKind::moveAudio: return QStringLiteral("Move Audio");
    case ModeKind::trimAudioStart:
    case ModeKind::trimAudioEnd: return QStringLiteral("Trim Audio");
    case ModeKind::fadeAudio: return QStringLiteral("Change Fade");
    default: return {};
    }
}

// Shows an edit as a preview and returns the resulting project, which the trims read for their
// still and freeze counts. Callers pass the whole change since the press, so moves don't add up: a
// delta of 10 followed by one of 12 ends at 12. Edits must capture by value, because the document
// keeps them after the caller has returned.
Project TimelineView::applyDragEdit(std::function<void(Project&)> edit)
{
    ProjectDocument* document = editor_ ? editor_->projectDocument() : nullptr;
    if (!document) {
        // Nothing to commit to: shown, and gone at the release.
        Project p = *mode_.original;
        edit(p);
        setDragProject(p);
        return p;
    }
    // The edit has to be held first, as shownProject() is read back to get the project with the
    // drag in it.
    holdDrag(std::move(edit));
    Project p = document->shownProject();
    showDragProject(p);
    return p;
}

// Hands the document the edit, its undo name and two callbacks. One tells whether this drag is
// still going on, the other reports a turn of events to dragTurned(). Without a document there is
// nothing to hold.
void TimelineView::holdDrag(std::function<void(Project&)> edit)
{
    ProjectDocument* document = editor_ ? editor_->projectDocument() : nullptr;
    if (!document)
        return;
    // The callbacks may outlive the view or the press. The guarded pointer covers the first case,
    // and comparing the press number covers the second.
    const QPointer<TimelineView> self(this);
    const std::uint64_t number = pressNumber_;
    const ProjectDocument::Drag drag{
        number, [self, number] { return self && self->pressNumber_ == number && isEditDrag(self->mode_.kind); }};
    document->hold(dragActionName(mode_), drag, std::move(edit), [self, number](ProjectDocument::Turn turn) {
        if (self && self->pressNumber_ == number)
            self->dragTurned(turn);
    });
}

void TimelineView::dragTurned(ProjectDocument::Turn turn)
{
    ProjectDocument* document = editor_ ? editor_->projectDocument() : nullptr;
    if (!document)
        return;
    // On a rebase the drag goes on over the new project. A moving clip is drawn from its mode and
    // not from a drag project, so it needs no new preview. On any other turn the drag ends here,
    // and a restart then takes it up again.
    if (turn == ProjectDocument::Turn::rebased) {
        // A command landed beneath the drag: shown at once, the drag over it.
        mode_.original = std::make_shared<const Project>(document->project());
        if (mode_.kind != ModeKind::moveClip)
            showDragProject(document->shownProject());
        return;
    }
    // Copied before clearEditDrag() empties the mode, because goOnFrom() needs to know what was
    // being dragged.
    const DragMode was = mode_;
    clearEditDrag();
    if (turn == ProjectDocument::Turn::restart)
        goOnFrom(was, pointer_);
    update();
}

// Puts back all that an edit drag changes in the view and the editor: still, preview, duration,
// guide and mode. It doesn't touch the edit held by the document, which release() deals with.
void TimelineView::clearEditDrag()
{
    // Clip and transition trims are the drags that put a still in the viewer. The test has to come
    // before the mode is reset below.
    if ((mode_.kind == ModeKind::trimClipStart || mode_.kind == ModeKind::trimClipEnd
         || mode_.kind == ModeKind::trimTransition) && editor_)
        editor_->hideStill();
    mode_ = {};
    // Cuts off the callbacks of the drag that has just ended. Code that still needs the old number
    // must save it first, as release() does.
    ++pressNumber_;
    dragProject_ = std::nullopt;
    if (editor_)
        editor_->setDraggedDuration(std::nullopt);
    setSnapGuide(std::nullopt);
    dragFrozen_ = std::nullopt;
}

void TimelineView::goOnFrom(const DragMode& was, Point point)
{
    // The press begins again where the pointer is, on the project as it now
    // is: the same clip moved on, or the edge or item of the same kind
    // under the pointer (after a split, the dragged right edge is the
    // second piece's).
    DragMode mode;
    // The distance counts from here again, since the new project already stands where the old drag
    // left it.
    mode.startX = point.x;
    mode.original = std::make_shared<const Project>(documentProject());
    if (was.kind == ModeKind::moveClip) {
        const std::optional<std::size_t> index = mode.original->clipIndex(was.id);
        // The clip has gone, and the mode stays empty as clearEditDrag() left it: the rest of the
        // movement does nothing until the next press.
        if (!index)
            return;
        mode.kind = ModeKind::moveClip;
        mode.index = std::int64_t(*index);
        mode.id = was.id;
        // Kept from the old drag, so the clip doesn't jump under the pointer.
        mode.grabOffset = was.grabOffset;
        mode.mouseX = point.x;
        mode_ = mode;
        animateSlide();
        return;
    }
    const TimelineLayout::Hit hit = shownLayout().hit(point);
    std::optional<ModeKind> kind;
    switch (hit.kind) {
    case HitKind::transitionStart:
    case HitKind::transitionEnd:
        kind = ModeKind::trimTransition;
        mode.edge = hit.kind == HitKind::transitionStart ? Project::TransitionEdge::start : Project::TransitionEdge::end;
        break;
    case HitKind::layerBody: kind = ModeKind::moveLayer; break;
    case HitKind::layerStart: kind = ModeKind::trimLayerStart; break;
    case HitKind::layerEnd: kind = ModeKind::trimLayerEnd; break;
    case HitKind::textEffectBody: kind = ModeKind::moveTextEffect; break;
    case HitKind::textEffectStart: kind = ModeKind::trimTextEffectStart; break;
    case HitKind::textEffectEnd: kind = ModeKind::trimTextEffectEnd; break;
    case HitKind::clipStart: kind = ModeKind::trimClipStart; break;
    case HitKind::clipEnd: kind = ModeKind::trimClipEnd; break;
    case HitKind::audioBody: kind = ModeKind::moveAudio; break;
    case HitKind::audioStart: kind = ModeKind::trimAudioStart; break;
    case HitKind::audioEnd: kind = ModeKind::trimAudioEnd; break;
    case HitKind::audioFadeIn:
    case HitKind::audioFadeOut:
        kind = ModeKind::fadeAudio;
        mode.fadeIn = hit.kind == HitKind::audioFadeIn;
        break;
    default: break;
    }
    // The drag goes on only with the same kind of handle, and for transitions and fades on the
    // same side too. Otherwise the pointer might start a different edit in the middle of a
    // movement. An empty kind equals no mode, so a miss ends here as well.
    if (kind != was.kind || (was.kind == ModeKind::trimTransition && mode.edge != was.edge)
        || (was.kind == ModeKind::fadeAudio && mode.fadeIn != was.fadeIn))
        return;
    mode.kind = *kind;
    mode.index = hit.index;
    mode.layer = hit.layer;
    mode.id = hit.id;
    mode_ = mode;
}

void TimelineView::freezeFeedback(bool frozen)
{
    // The level-change tap of the platform has no counterpart here; the
    // state is still followed so that a later haptic device can use it.
    dragFrozen_ = frozen;
}

// Either trim is measured by where the clip ends, because a clip shortened at its start keeps its
// place and its end moves left. With the end at 300, dragging the start right by 20 aims at 280
// and gives a delta of 300 - 280 = 20; dragging the end right by 20 aims at 320 and also gives 20.
// Snapping acts on that end in both cases.
void TimelineView::dragTrimClip(const TimelineLayout& layout, Point point)
{
    const bool end = mode_.kind == ModeKind::trimClipEnd;
    if (!end && mode_.kind != ModeKind::trimClipStart)
        return;
    const std::int64_t index = mode_.index;
    // The document may have lost the clip since the press: end the drag.
    if (index < 0 || std::size_t(index) >= layout.placements.size() || std::size_t(index) >= mode_.original->clips.size()) {
        mode_ = {};
        dragProject_ = std::nullopt;
        update();
        return;
    }
    const ClipPlacement& placement = layout.placements[std::size_t(index)];
    // The visible end lies in the middle of the outgoing transition: a clip ending at 300 with a
    // transition of 10 is seen to end at 295.
    const std::int64_t visibleEnd = placement.end - placement.transitionOut / 2;
    const std::int64_t d = frameDelta(layout, point.x);
    const std::int64_t target = end ? visibleEnd + d : visibleEnd - d;
    const std::optional<Snap> r = edgeSnap(target, layout);
    setSnapGuide(r);
    const std::int64_t newEnd = r ? r->frame : std::max<std::int64_t>(target, 0);
    const std::int64_t delta = end ? newEnd - visibleEnd : visibleEnd - newEnd;
    const Project p = applyDragEdit([=](Project& project) {
        if (end)
            project.trimClipEnd(index, delta);
        else
            project.trimClipStart(index, delta);
    });
    // The first count belongs to the start of the clip and the second to its end; the one for the
    // dragged edge is followed.
    const auto counts = p.freezeFrameCounts(index);
    freezeFeedback((end ? counts.second : counts.first) > 0);
    const Clip clip = p.clips[std::size_t(index)];
    // Reads the clip from the edited project, so the still shows the edge as it now is. The last
    // frame of a clip 90 long is 89, hence the minus one.
    editor_->showClipFrame(clip, p.sourceFrame(clip, end ? clip.duration - 1 : 0));
}

void TimelineView::dragTrimTransition(const TimelineLayout& layout, Point point)
{
    if (mode_.kind != ModeKind::trimTransition)
        return;
    const std::int64_t index = mode_.index;
    const Project& original = *mode_.original;
    // A transition needs a clip after it. Adding one to the index, instead of taking one from the
    // size, avoids wrapping round when the list is empty.
    if (index < 0 || std::size_t(index) + 1 >= original.clips.size() || std::size_t(index) + 1 >= layout.placements.size())
        return;
    const std::int64_t d = frameDelta(layout, point.x);
    const ClipPlacement& placement = layout.placements[std::size_t(index)];
    const bool endEdge = mode_.edge == Project::TransitionEdge::end;
    // The end handle is where the outgoing clip stops, and the start handle lies one transition
    // length before it.
    const std::int64_t handle = endEdge ? placement.end : placement.end - placement.transitionOut;
    setSnapGuide(edgeSnap(handle + d, layout));
    const std::int64_t length = original.transitionLength(index);
    const Project::TransitionEdge edge = mode_.edge;
    // Dragging right lengthens the transition by its end and shortens it by its start: from a
    // length of 20, five frames to the right ask for 25 or 15.
    const std::int64_t wanted = endEdge ? length + d : length - d;
    const Project p = applyDragEdit([=](Project& project) { project.moveJunction(index, edge, wanted); });
    // The end edge concerns the last frames of the outgoing clip, the start edge the first frames
    // of the clip after it. The still below is chosen the same way.
    const auto counts = endEdge ? p.freezeFrameCounts(index) : p.freezeFrameCounts(index + 1);
    freezeFeedback((endEdge ? counts.second : counts.first) > 0);
    const Clip clip = p.clips[std::size_t(endEdge ? index : index + 1)];
    editor_->showClipFrame(clip, p.sourceFrame(clip, endEdge ? clip.duration - 1 : 0));
}

// Works from the layer as it was in the original project; if it isn't there, the move is ignored.
// A whole layer snaps by either end, while a trim snaps by the edge being dragged.
void TimelineView::dragLayer(const TimelineLayout& layout, Point point)
{
    const Project& original = *mode_.original;
    const LayerID id = mode_.layer;
    const std::optional<LayerItem> item = original.layerItem(id);
    if (!item)
        return;
    const std::int64_t d = frameDelta(layout, point.x);
    if (mode_.kind == ModeKind::moveLayer) {
        const std::int64_t start = snap(item->start + d, item->end - item->start, layout, id);
        // The row is read from a layout of the original project, so it matches the rows from which
        // the drag is measured.
        const std::int64_t row = TimelineLayout(original, pointsPerSecond_).layerRow(point.y);
        applyDragEdit([=](Project& p) { p.moveLayer(id, start, row); });
    } else {
        const bool startEdge = mode_.kind == ModeKind::trimLayerStart;
        const std::int64_t t = (startEdge ? item->start : item->end) + d;
        const std::optional<Snap> r = edgeSnap(t, layout, id);
        setSnapGuide(r);
        // A snapped frame is used as it is; an unsnapped one is kept from going below zero.
        const std::int64_t f = r ? r->frame : std::max<std::int64_t>(t, 0);
        applyDragEdit([=](Project& p) {
            if (startEdge)
                p.trimLayerStart(id, f);
            else
                p.trimLayerEnd(id, f);
        });
    }
}

void TimelineView::dragTextEffect(const TimelineLayout& layout, Point point)
{
    const Project& original = *mode_.original;
    const auto found = original.textEffect(mode_.id);
    if (!found)
        return;
    const auto& [title, effect] = *found;
    // An effect's start counts from its title, while snapping and the edits below use timeline
    // frames. A title at 100 with an effect at 30, 20 long, gives 130 and 150.
    const std::int64_t a = title.start + effect.start;
    const std::int64_t b = a + effect.duration;
    const std::int64_t d = frameDelta(layout, point.x);
    const UUID id = mode_.id;
    if (mode_.kind == ModeKind::moveTextEffect) {
        const std::int64_t start = snap(a + d, effect.duration, layout, std::nullopt, std::nullopt, id);
        applyDragEdit([=](Project& p) { p.moveTextEffect(id, start); });
    } else {
        const bool startEdge = mode_.kind == ModeKind::trimTextEffectStart;
        const std::int64_t t = (startEdge ? a : b) + d;
        const std::optional<Snap> r = edgeSnap(t, layout, std::nullopt, std::nullopt, id);
        setSnapGuide(r);
        const std::int64_t f = r ? r->frame : std::max<std::int64_t>(t, 0);
        applyDragEdit([=](Project& p) {
            if (startEdge)
                p.trimTextEffectStart(id, f);
            else
                p.trimTextEffectEnd(id, f);
        });
    }
}

// A move snaps by both ends of the clip through snap(); trims and fades have one moving edge and
// share the helper below.
void TimelineView::dragAudio(const TimelineLayout& layout, Point point)
{
    const Project& original = *mode_.original;
    const std::optional<AudioClip> clip = original.audioClip(mode_.id);
    if (!clip)
        return;
    const std::int64_t end = clip->start + clip->duration;
    const std::int64_t d = frameDelta(layout, point.x);
    const UUID id = mode_.id;
    // The clip itself is left out of the snap targets, so a handle isn't caught by the old edges
    // of its own clip.
    auto oneEdge = [&](std::int64_t t) {
        const std::optional<Snap> r = edgeSnap(t, layout, std::nullopt, mode_.id);
        setSnapGuide(r);
        return r ? r->frame : std::max<std::int64_t>(t, 0);
    };
    switch (mode_.kind) {
    case ModeKind::moveAudio: {
        const std::int64_t start = snap(clip->start + d, clip->duration, layout, std::nullopt, id);
        const std::int64_t row = TimelineLayout(original, pointsPerSecond_).audioRow(point.y);
        applyDragEdit([=](Project& p) { p.moveAudio(id, start, row); });
        break;
    }
    case ModeKind::trimAudioStart: {
        const std::int64_t f = oneEdge(clip->start + d);
        applyDragEdit([=](Project& p) { p.trimAudioStart(id, f); });
        break;
    }
    case ModeKind::trimAudioEnd: {
        const std::int64_t f = oneEdge(end + d);
        applyDragEdit([=](Project& p) { p.trimAudioEnd(id, f); });
        break;
    }
    case ModeKind::fadeAudio:
        if (mode_.fadeIn) {
            // The handle is snapped as a place on the timeline and then turned back into a length.
            // A clip at 100 with a fade of 10, dragged right by 5, gives 115 - 100 = 15.
            const std::int64_t fade = oneEdge(clip->start + clip->fadeIn + d) - clip->start;
            applyDragEdit([=](Project& p) { p.setAudioFades(id, fade, std::nullopt); });
        } else {
            // The fade out counts back from the clip's end: with the end at 400 and a fade of 20,
            // dragging left by 10 puts the handle at 370 and gives 30.
            const std::int64_t fade = end - oneEdge(end - clip->fadeOut + d);
            applyDragEdit([=](Project& p) { p.setAudioFades(id, std::nullopt, fade); });
        }
        break;
    default:
        return;
    }
}

// Ends a drag of any kind. A click without movement passes through here too, and the refresh at
// the end is the same for both.
void TimelineView::release(Point point)
{
    if (!editor_)
        return;
    // The drag the document holds is committed as one step, none when it
    // is home: what the timeline shows, over the project as it now is.
    const bool edits = isEditDrag(mode_.kind);
    // Saved together with the edit test above, before clearEditDrag() empties the mode and raises
    // the number; the document knows the drag by this one.
    const std::uint64_t number = pressNumber_;
    clearEditDrag();
    if (ProjectDocument* document = editor_->projectDocument(); document && edits)
        document->release(number);
    // Comes after the commit, so the view reads the finished project. The skimmer may return now
    // because the mode is empty again.
    reload();
    updateCursor(point);
    updateSkimmer(point.x);
}

} // namespace ravelmoss

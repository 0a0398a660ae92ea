#pragma once

#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/editor/Selection.h"
#include "Ravelmoss/timeline/TimelineEditor.h"
#include "Ravelmoss/timeline/TimelineLayout.h"
#include "base/Geometry.h"
#include "core/model/Project.h"
#include "core/model/TextEffectKind.h"
#include "core/model/TransitionKind.h"
#include "platform/foundation/NotificationCenter.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QMenu;
class QMimeData;
class QPainter;
class QScrollArea;
class QTimer;

namespace ravelmoss {

class PlayheadView;
struct FrameRange;

// The timeline: clips, transitions, layers and audio on a zoomable time
// axis, edited with the mouse and by drops. It shows the document's project,
// or the live result of an edit drag with ghosts of what a drop would add.
// An edit drag is a drag the document holds aside (ProjectDocument::hold):
// the project stays without it until the release commits it as one undo
// step, and a command pressed meanwhile acts on what the timeline shows.
// Origin top left, y down, one unit a point. Main thread only.
class TimelineView : public QWidget {
public:
    // What the mouse is doing.
    struct DragMode {
        enum class Kind : std::uint8_t {
            clipPending, moveClip, trimClipStart, trimClipEnd,
            moveLayer, trimLayerStart, trimLayerEnd,
            moveTextEffect, trimTextEffectStart, trimTextEffectEnd,
            marquee, trimTransition,
            moveAudio, trimAudioStart, trimAudioEnd, fadeAudio,
            none, scrub,
        };
        Kind kind = Kind::none;
        std::int64_t index = 0;      // clip index (clip and transition modes)
        Point start;                 // press point (clipPending, marquee)
        Point current;               // marquee
        double grabOffset = 0;       // moveClip (its clip's id in `id`)
        double mouseX = 0;           // moveClip
        double startX = 0;           // every edit drag
        LayerID layer;               // layer modes
        UUID id;                     // text effect or audio clip
        Project::TransitionEdge edge = Project::TransitionEdge::start;
        bool fadeIn = false;
        SelectionSet base;           // marquee
        // Edit drags: the document as the drag began, beneath what it holds.
        std::shared_ptr<const Project> original;
    };

    // What an external drag over the view would add.
    struct DropIndicator {
        enum class Kind : std::uint8_t { insert, transition, title, textEffect, effect, audio, overlay };
        Kind kind = Kind::insert;
        std::int64_t index = 0;
        std::int64_t start = 0;
        std::int64_t duration = 0;
        std::optional<std::int64_t> row;
        std::optional<TransitionKind> transitionKind;
        UUID title;
        TextEffectKind textEffectKind = TextEffectKind::pop;

        friend bool operator==(const DropIndicator& a, const DropIndicator& b);
    };

    // A snap of a dragged edge: the frame, and whether it is the ruler grid
    // rather than an item edge or the playhead.
    struct Snap {
        std::int64_t frame = 0;
        bool isGrid = false;
        friend bool operator==(const Snap&, const Snap&) = default;
    };

    explicit TimelineView(QWidget* parent = nullptr);
    ~TimelineView() override;

    // The one identifier that marks ghost items in the shown project.
    static const UUID& ghostID();

    void setEditor(TimelineEditor* editor) { editor_ = editor; }
    TimelineEditor* editor() const { return editor_.get(); }

    double pointsPerSecond() const { return pointsPerSecond_; }
    void setPointsPerSecond(double pps) { pointsPerSecond_ = pps; }
    // Pinch zoom: (factor, anchor x).
    std::function<void(double, double)> onMagnify;

    const DragMode& mode() const { return mode_; }
    const std::optional<DropIndicator>& dropIndicator() const { return dropIndicator_; }
    const std::optional<Project>& dragProject() const { return dragProject_; }
    std::optional<std::int64_t> snapGuide() const { return snapGuide_; }
    const std::unordered_map<UUID, double>& slideOffsets() const { return slideOffsets_; }
    bool isSliding() const;
    PlayheadView* playheadView() const { return playheadView_; }
    PlayheadView* skimmerView() const { return skimmerView_; }

    // The drag result, else the document's project, else an empty one.
    Project baseProject() const;
    // The base project with the ghosts of a drop or a clip move.
    Project displayProject() const;
    std::int64_t clipDropSlot(std::int64_t index, double mouseX) const;

    // The name on a clip of this media: its display name ("Missing media"
    // when the project has no such item), after "Missing: " while nothing is
    // loaded for it, or after "Unreadable: " when its file is there but was
    // refused (damaged, cut short, a form this system can't read).
    QString clipMediaLabel(const std::optional<MediaItem>& media, const UUID& mediaID) const;

    // After every project change.
    void reload();
    void resizeToFit();

    void updatePlayhead(bool follow);
    void scrollToX(double x);
    // The part of the view its scroll area shows (the bounds outside one).
    Rect visibleRect() const;
    // The layout of the shown project as the view draws and hits it: its
    // ruler at the top of the visible part.
    TimelineLayout shownLayout() const;
    void animateSlide();
    void slideStep();
    void stopSlideAnimation();

    // One pass of drawing into `painter`, limited to `dirty` where the rows
    // allow it. Public for tests and benchmarks.
    void draw(QPainter& painter, const Rect& dirty);

    // Text of a transition's length: 15 frames at 30 fps read "0.5s".
    static QString transitionDurationText(std::int64_t frames, std::int64_t fps);
    static QString speedBadgeText(double speed);
    // What a title's bar says: a T, then the title's text on one line.
    static QString titleLabelText(const TextOverlay& title);
    std::int64_t droppedTransitionLength(std::int64_t index) const;

    // Snapping shared by drags and drops.
    std::optional<Snap> edgeSnap(std::int64_t frame, const TimelineLayout& layout,
                                 const std::optional<LayerID>& excludingLayer = std::nullopt,
                                 const std::optional<UUID>& excludingAudio = std::nullopt,
                                 const std::optional<UUID>& excludingTextEffect = std::nullopt) const;
    std::int64_t snap(std::int64_t start, std::int64_t length, const TimelineLayout& layout,
                      const std::optional<LayerID>& excludingLayer = std::nullopt,
                      const std::optional<UUID>& excludingAudio = std::nullopt,
                      const std::optional<UUID>& excludingTextEffect = std::nullopt);
    void setSnapGuide(const std::optional<Snap>& snap);
    void setDragProject(Project project);

    // Drops: what a drag carrying `data` at `point` would add (true: copy).
    bool updateDrop(const QMimeData& data, Point point);
    void setDropIndicator(const std::optional<DropIndicator>& indicator);
    bool performDrop(const QMimeData& data);
    void endDrop();

    // The menu for a secondary click at a point, or none.
    std::unique_ptr<QMenu> contextMenu(Point point);

    // Whether snapping is switched off now: Alt, or Shift where the window
    // manager takes Alt-drags.
    static bool snappingSuppressed();
    // Test hook: the keys held, in place of the keyboard's.
    static std::optional<Qt::KeyboardModifiers> modifierOverride;

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QScrollArea* scrollArea() const;
    Project documentProject() const;
    void requestRedraw();

    // Drawing, one routine per kind of item.
    void drawRuler(QPainter& painter, const Rect& dirty, const TimelineLayout& layout);
    void drawScrubBadge(QPainter& painter, const TimelineLayout& layout);
    void drawEmptyState(QPainter& painter, const TimelineLayout& layout);
    void drawClip(QPainter& painter, const Rect& rect, const ClipPlacement& placement,
                  const TimelineLayout& layout);
    void drawFreezeHatch(QPainter& painter, const Rect& rect);
    void drawLiftedClip(QPainter& painter, double x, std::int64_t index);
    void drawTransitions(QPainter& painter, const Rect& dirty, const TimelineLayout& layout);
    void drawTransitionZone(QPainter& painter, double zoneMinX, double zoneMaxX, const Rect& capsule,
                            const TimelineLayout& layout, bool selected);
    void drawTransitionLabel(QPainter& painter, const Rect& capsule, const QString& name, const QString& duration);
    void drawTitle(QPainter& painter, const TextOverlay& title, const Rect& rect);
    void drawTextEffect(QPainter& painter, const TextEffect& effect, const Rect& rect);
    void drawEffectLayer(QPainter& painter, const EffectLayer& layer, const Rect& rect);
    void drawKindLabel(QPainter& painter, const QString& name, const Rect& rect);
    void drawOverlays(QPainter& painter, const TimelineLayout& layout);
    void drawAudioLanes(QPainter& painter, const Rect& dirty, const TimelineLayout& layout);
    void drawAudioClip(QPainter& painter, const AudioClip& clip, const Rect& rect, const TimelineLayout& layout,
                       const std::vector<FrameRange>& spans);
    void drawTransitionDropPreview(QPainter& painter, const TimelineLayout& layout);
    void drawThumbnails(QPainter& painter, const Rect& rect, const UUID& mediaID, double tileWidth,
                        const std::function<double(std::int64_t frame)>& secondsAt, const TimelineLayout& layout);
    bool isSelected(const Selection& item) const;
    bool isLoaded(const UUID& mediaID) const;

    // Mouse.
    void updateCursor(Point point);
    void updateSkimmer(double x);
    void hideSkimmer();
    void scrub(double x);
    void press(Point point, Qt::KeyboardModifiers modifiers);
    void drag(Point point);
    void release(Point point);
    std::int64_t frameDelta(const TimelineLayout& layout, double x) const;
    void dragTrimClip(const TimelineLayout& layout, Point point);
    void dragTrimTransition(const TimelineLayout& layout, Point point);
    void dragLayer(const TimelineLayout& layout, Point point);
    void dragTextEffect(const TimelineLayout& layout, Point point);
    void dragAudio(const TimelineLayout& layout, Point point);
    void freezeFeedback(bool frozen);
    static bool isEditDrag(DragMode::Kind kind);
    // What the undo step of an edit drag is called.
    static QString dragActionName(const DragMode& mode);
    // Holds `edit` of the project the drag began on as the press's drag in
    // the document (none: the drag is home) and shows what it makes.
    Project applyDragEdit(std::function<void(Project&)> edit);
    void holdDrag(std::function<void(Project&)> edit);
    void showDragProject(Project project);
    // What the document made of the press's drag as a change landed.
    void dragTurned(ProjectDocument::Turn turn);
    // The drag state a release clears, cleared without committing.
    void clearEditDrag();
    // The rest of a press whose drag `was` closed: a new drag from `point`,
    // of what lies there when it is of the same kind, or nothing.
    void goOnFrom(const DragMode& was, Point point);

    // Drops.
    std::optional<DropIndicator> textEffectDropIndicator(TextEffectKind kind, Point point,
                                                         const TimelineLayout& layout);
    std::optional<DropIndicator> effectDropIndicator(Point point, const TimelineLayout& layout);
    std::optional<std::pair<std::int64_t, std::int64_t>> visibleClipSpan(std::int64_t frame,
                                                                         const TimelineLayout& layout) const;
    std::int64_t snappedDropStart(std::int64_t frame, const TimelineLayout& layout);
    bool dragIsAllAudio(const QMimeData& data) const;
    std::int64_t draggedDuration(const QMimeData& data) const;

    TimelineEditor::Weak editor_;
    double pointsPerSecond_ = 60;
    PlayheadView* playheadView_;
    PlayheadView* skimmerView_;
    std::optional<Project> dragProject_;
    DragMode mode_;
    // Tells one press's drag from the next in the document.
    std::uint64_t pressNumber_ = 0;
    // The pointer at the press's last event.
    Point pointer_;
    std::optional<DropIndicator> dropIndicator_;
    std::optional<std::int64_t> lastScrubFrame_;
    std::optional<std::int64_t> snapGuide_;
    std::optional<bool> dragFrozen_;
    std::unordered_map<UUID, double> slideOffsets_;
    std::unordered_map<UUID, double> clipPositions_;
    QTimer* slideTimer_ = nullptr;
    // Redraws when new thumbnails have arrived; ends with the view.
    foundation::NotificationCenter::Observation thumbnailObserver_;
};

// Parses the decimal index a title drag carries: an optional sign and
// digits, nothing else.
std::optional<std::int64_t> parseTitleIndex(const QString& text);
// The media identifiers a drag carries, one per line; text that is not an
// identifier is skipped.
std::vector<UUID> parseMediaIDs(const QByteArray& data);

} // namespace ravelmoss

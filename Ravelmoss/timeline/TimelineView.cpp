/*
 * Works out what the timeline shows and keeps the widget's size, playhead, scrolling and clip
 * slides in step with it. baseProject() picks the drag's result or the document's project,
 * displayProject() copies it and adds ghosts of a pending drop or clip move, and a TimelineLayout
 * built from that copy gives the coordinates. reload() resizes first and places the playhead
 * second, because the playhead's line reaches down to the new height. Slides share two maps keyed
 * by clip id, last positions and remaining offsets, which animateSlide() fills and a timer drains
 * through slideStep().
 */
#include "Ravelmoss/timeline/TimelineView.h"

#include "Ravelmoss/controls/AppConstants.h"
#include "Ravelmoss/library/Thumbnailer.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/timeline/PlayheadView.h"
#include "Ravelmoss/timeline/TimelineEditor.h"

#include <QGuiApplication>
#include <QMoveEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace ravelmoss {

namespace {

// A length in points as a widget coordinate. A long project at a close zoom
// can be wider than any widget: it stops at the largest size Qt allows (and
// converting a double beyond int's range would be undefined).
int widgetExtent(double points)
{
    // Written as a negated comparison so that NaN, which fails every comparison, also ends here
    // and doesn't reach the conversion to int.
    if (!(points > -double(QWIDGETSIZE_MAX)))
        return -QWIDGETSIZE_MAX;
    return int(std::ceil(std::min(points, double(QWIDGETSIZE_MAX))));
}

} // namespace

std::optional<Qt::KeyboardModifiers> TimelineView::modifierOverride;

// Compares just the fields that matter for the kind: two inserts with the same index and duration
// are equal even if their start or row differ.
bool operator==(const TimelineView::DropIndicator& a, const TimelineView::DropIndicator& b)
{
    using K = TimelineView::DropIndicator::Kind;
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case K::insert: return a.index == b.index && a.duration == b.duration;
    case K::transition:
        // The has_value() comparison comes first, so once a's kind is known to be set, b's is too
        // and both can be dereferenced.
        return a.index == b.index && a.transitionKind.has_value() == b.transitionKind.has_value()
            && (!a.transitionKind || TransitionKind::Value(*a.transitionKind) == TransitionKind::Value(*b.transitionKind));
    case K::textEffect:
        return a.title == b.title && a.start == b.start
            && TextEffectKind::Value(a.textEffectKind) == TextEffectKind::Value(b.textEffectKind);
    case K::title:
    case K::effect:
    case K::audio:
    case K::overlay:
        return a.start == b.start && a.duration == b.duration && a.row == b.row;
    }
    return false;
}

TimelineView::TimelineView(QWidget* parent)
    : QWidget(parent),
      playheadView_(new PlayheadView(palette::playhead, true, this)),
      skimmerView_(new PlayheadView(QColor::fromRgbF(1.0f, 0.23f, 0.19f), false, this))
{
    // The playhead lies above the skimmer.
    skimmerView_->stackUnder(playheadView_);
    skimmerView_->hide();
    playheadView_->setGeometry(0, 0, 0, 0);
    skimmerView_->setGeometry(0, 0, 0, 0);
    setAcceptDrops(true);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    // Qt no longer clears the background before a paint, so draw() has to cover the whole dirty
    // area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Main-queue delivery: the handler runs on this view's thread, and the
    // observation ends with the view.
    thumbnailObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
        Thumbnailer::didLoad, nullptr, foundation::NotificationCenter::Delivery::mainQueue,
        [this](const foundation::NotificationCenter::Notification&) { update(); });
}

TimelineView::~TimelineView() = default;

// Made once per run and then constant, so a ghost keeps its identity from one displayProject() to
// the next.
const UUID& TimelineView::ghostID()
{
    static const UUID id = UUID::random();
    return id;
}

bool TimelineView::isSliding() const
{
    return slideTimer_ && slideTimer_->isActive();
}

bool TimelineView::snappingSuppressed()
{
    // Asks for the keys held at this moment, not those recorded with the last event Qt delivered.
    Qt::KeyboardModifiers held = modifierOverride ? *modifierOverride : QGuiApplication::queryKeyboardModifiers();
    return held & (Qt::AltModifier | Qt::ShiftModifier);
}

QScrollArea* TimelineView::scrollArea() const
{
    // A scroll area holds its widget inside its viewport.
    QWidget* viewport = parentWidget();
    return viewport ? qobject_cast<QScrollArea*>(viewport->parentWidget()) : nullptr;
}

Rect TimelineView::visibleRect() const
{
    if (QScrollArea* area = scrollArea()) {
        QWidget* viewport = area->viewport();
        // Scrolling moves this widget to negative positions inside the viewport: at x() = -300 the
        // visible part begins at 300.
        return {double(-x()), double(-y()), double(viewport->width()), double(viewport->height())};
    }
    return {0, 0, double(width()), double(height())};
}

TimelineLayout TimelineView::shownLayout() const
{
    TimelineLayout layout(displayProject(), pointsPerSecond_);
    layout.rulerTop = std::max(0.0, visibleRect().minY());
    return layout;
}

Project TimelineView::documentProject() const
{
    if (editor_) {
        if (ProjectDocument* document = editor_->projectDocument())
            return document->project();
    }
    return Project(886, 1920, 30);
}

Project TimelineView::baseProject() const
{
    // The drag's result wins over the document, which stays without the drag until the release.
    if (dragProject_)
        return *dragProject_;
    if (editor_) {
        if (ProjectDocument* document = editor_->projectDocument())
            return document->project();
    }
    return Project();
}

Project TimelineView::displayProject() const
{
    // Kept unchanged beside the edited copy, because followConnections() below is given the
    // project as it was before the clips moved.
    const Project base = baseProject();
    Project p = base;
    const UUID& ghost = ghostID();
    if (dropIndicator_) {
        const DropIndicator& drop = *dropIndicator_;
        switch (drop.kind) {
        case DropIndicator::Kind::title: {
            p.addTitle(TextOverlay::make(ghost, drop.start, drop.duration, ""));
            // The title has to be in the project before it can be moved to the dropped row.
            p.moveLayer(LayerID::text(ghost), drop.start, drop.row);
            break;
        }
        case DropIndicator::Kind::textEffect: {
            // A title no longer in the project gets no ghost.
            if (auto index = p.textIndex(drop.title)) {
                TextOverlay& title = p.texts.edit()[*index];
                UUID added = title.addEffect(drop.textEffectKind, drop.start, p.frameRate);
                // addEffect() chooses its own id, so the new effect is found by that id and then
                // renamed to the ghost's.
                for (TextEffect& effect : *title.effects) {
                    if (effect.id == added)
                        effect.id = ghost;
                }
            }
            break;
        }
        case DropIndicator::Kind::effect: {
            EffectLayer layer;
            layer.id = ghost;
            layer.start = drop.start;
            layer.duration = drop.duration;
            layer.row = 0;
            layer.effect = Effect::make(UUID::random(), EffectKind::blur);
            p.addEffect(layer);
            if (drop.row)
                p.moveLayer(LayerID::effect(ghost), drop.start, drop.row);
            break;
        }
        case DropIndicator::Kind::audio: {
            const std::int64_t duration = std::max<std::int64_t>(drop.duration, 1);
            const std::int64_t row = drop.row.value_or(0);
            AudioClip clip(ghost, ghost, 0, duration, drop.start, row, AudioRole::music);
            // The wanted row is used only if it is free for the dropped span; otherwise
            // freeAudioRow() supplies one.
            if (!p.isAudioRowFree(row, drop.start, drop.start + drop.duration))
                clip.row = p.freeAudioRow(drop.start, drop.start + drop.duration, 0);
            p.audioClips.append(clip);
            break;
        }
        case DropIndicator::Kind::overlay: {
            MediaItem item;
            item.id = ghost;
            item.kind = MediaKind::video;
            item.pixelWidth = 16;
            item.pixelHeight = 9;
            // Frames to seconds, with both numbers at least 1 so that neither a zero length nor a
            // division by zero arises: 45 frames at 30 fps give 1.5.
            item.duration = double(std::max<std::int64_t>(drop.duration, 1)) / double(std::max<std::int64_t>(p.frameRate, 1));
            p.media.append(item);
            if (p.addOverlay(item, drop.start, drop.row))
                p.overlays.edit().back().id = ghost;
            break;
        }
        case DropIndicator::Kind::insert: {
            Clip clip(ghost, ghost, 0, std::max<std::int64_t>(drop.duration, 1));
            // Clamped to a valid insertion point: with four clips, -1 becomes 0 and 9 becomes 4,
            // which appends.
            std::size_t at = std::min<std::size_t>(std::size_t(std::max<std::int64_t>(drop.index, 0)), p.clips.size());
            p.clips.insert(at, clip);
            p.followConnections(base);
            break;
        }
        case DropIndicator::Kind::transition:
            break;
        }
    }
    if (mode_.kind == DragMode::Kind::moveClip && mode_.index >= 0 && std::size_t(mode_.index) < p.clips.size()) {
        // The slot counts clips without the moved one, so the removal comes before the insertion
        // and the slot needs no shift. Moving A to the end of A, B, C gives slot 2 of B, C, and
        // inserting there yields B, C, ghost.
        const std::int64_t slot = clipDropSlot(mode_.index, mode_.mouseX);
        // A copy, since the duration and transition are still needed after the clip has left the
        // list.
        const Clip removed = p.clips[std::size_t(mode_.index)];
        p.clips.remove(std::size_t(mode_.index));
        Clip clip(ghost, ghost, 0, std::max<std::int64_t>(1, removed.duration));
        clip.transitionOut = removed.transitionOut;
        p.clips.insert(std::min<std::size_t>(std::size_t(std::max<std::int64_t>(slot, 0)), p.clips.size()), clip);
        p.followConnections(base);
    }
    return p;
}

// Lays the base project out without the clip and asks where the frame under the mouse would
// insert. An index outside the clips is returned unchanged.
std::int64_t TimelineView::clipDropSlot(std::int64_t index, double mouseX) const
{
    Project project = baseProject();
    if (index < 0 || std::size_t(index) >= project.clips.size())
        return index;
    project.clips.remove(std::size_t(index));
    TimelineLayout layout(project, pointsPerSecond_);
    return std::int64_t(project.insertionIndex(layout.frameAt(mouseX)));
}

void TimelineView::reload()
{
    // During a drop or a drag the slides go on; otherwise the clips go straight to their new
    // places.
    if (!dropIndicator_ && mode_.kind == DragMode::Kind::none)
        stopSlideAnimation();
    resizeToFit();
    update();
    updatePlayhead(false);
}

void TimelineView::resizeToFit()
{
    QSize available = size();
    if (QScrollArea* area = scrollArea())
        available = area->viewport()->size();
    TimelineLayout layout(displayProject(), pointsPerSecond_);
    // Leaves 400 points of room after the last frame.
    const double contentWidth = layout.x(layout.project.totalFrames()) + 400;
    const int width = std::max(available.width(), widgetExtent(contentWidth));
    const int height = std::max(available.height(), widgetExtent(layout.contentHeight()));
    if (QSize(width, height) != size())
        resize(width, height);
    // Both lines keep their x, top and width; only their height follows the view's.
    for (PlayheadView* line : {playheadView_, skimmerView_}) {
        QRect frame = line->geometry();
        line->setGeometry(frame.x(), frame.y(), frame.width(), std::max(height - frame.y(), 0));
    }
}

void TimelineView::updatePlayhead(bool follow)
{
    if (!editor_)
        return;
    const TimelineLayout layout = shownLayout();
    const double x = layout.x(editor_->playhead());
    // The playhead's head sits on the ruler, wherever that is drawn.
    const int top = int(layout.rulerTop);
    // The line's widget is 12 wide and starts 6 to the left, so that its middle lies on the frame:
    // x = 100 gives 94 to 106.
    playheadView_->setGeometry(widgetExtent(std::round(x - 6)), top, 12, std::max(height() - top, 0));
    if (follow && scrollArea()) {
        Rect visible = visibleRect();
        // Scrolls once the playhead is within 30 points of the right edge or left of the visible
        // part, and puts it 60 points in from the left. In a view showing 0 to 800, x = 780
        // scrolls to 720, if the content is wide enough.
        if (x > visible.maxX() - 30 || x < visible.minX())
            scrollToX(x - 60);
    }
}

void TimelineView::scrollToX(double x)
{
    QScrollArea* area = scrollArea();
    if (!area)
        return;
    const double limit = std::max(0.0, double(width() - area->viewport()->width()));
    QScrollBar* bar = area->horizontalScrollBar();
    bar->setValue(int(std::round(std::clamp(x, 0.0, limit))));
}

// Call after the shown clips may have moved. A clip seen for the first time only has its position
// recorded; it slides from the next change on.
void TimelineView::animateSlide()
{
    TimelineLayout layout(displayProject(), pointsPerSecond_);
    std::unordered_map<UUID, double> positions;
    for (const ClipPlacement& placement : layout.placements) {
        const double newX = layout.clipRect(placement).minX();
        positions[placement.clipID] = newX;
        auto old = clipPositions_.find(placement.clipID);
        if (old == clipPositions_.end())
            continue;
        auto offset = slideOffsets_.find(placement.clipID);
        const double remaining = offset == slideOffsets_.end() ? 0 : offset->second;
        // The offset leads from the new place back to where the clip appears now, including what
        // is left of a running slide. From 100 to 160 it is -60; with -20 left at 160 and a new
        // place at 200 it is 160 - 20 - 200 = -60, so nothing jumps.
        slideOffsets_[placement.clipID] = old->second + remaining - newX;
    }
    clipPositions_ = std::move(positions);
    // The running timer picks up the new offsets at its next step.
    if (isSliding())
        return;
    const bool moving = std::any_of(slideOffsets_.begin(), slideOffsets_.end(),
                                    [](const auto& entry) { return std::abs(entry.second) > 0.5; });
    if (!moving)
        return;
    if (!slideTimer_) {
        slideTimer_ = new QTimer(this);
        slideTimer_->setInterval(1000 / 60);
        connect(slideTimer_, &QTimer::timeout, this, &TimelineView::slideStep);
    }
    slideTimer_->start();
}

// Each step keeps 70 percent of an offset: 60 becomes 42, then 29.4. After 14 steps it is below
// half a point, and the fifteenth removes it.
void TimelineView::slideStep()
{
    for (auto it = slideOffsets_.begin(); it != slideOffsets_.end();) {
        if (std::abs(it->second) < 0.5) {
            // erase() returns the next entry, so the iterator advances only in the other branch.
            it = slideOffsets_.erase(it);
        } else {
            it->second *= 0.7;
            ++it;
        }
    }
    update();
    if (slideOffsets_.empty() && slideTimer_)
        slideTimer_->stop();
}

void TimelineView::stopSlideAnimation()
{
    if (slideTimer_)
        slideTimer_->stop();
    slideOffsets_.clear();
    // With the positions forgotten too, the next animateSlide() only records places and starts no
    // slide from outdated ones.
    clipPositions_.clear();
}

void TimelineView::requestRedraw()
{
    update();
}

void TimelineView::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // Scrolled up or down: the ruler is drawn at the new top of what shows.
    // The scroll moved the pixels of the one drawn at the old top along
    // with the rows; both bands are drawn afresh.
    const int before = -event->oldPos().y();
    const int after = -event->pos().y();
    // A purely sideways scroll ends here: the playhead is a child of this view and moves along
    // with it.
    if (before == after)
        return;
    const int band = int(std::ceil(TimelineLayout::rulerHitHeight));
    update(0, std::max(before, 0), width(), band);
    update(0, std::max(after, 0), width(), band);
    updatePlayhead(false);
}

void TimelineView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect dirty = event->rect();
    draw(painter, Rect{double(dirty.x()), double(dirty.y()), double(dirty.width()), double(dirty.height())});
}

} // namespace ravelmoss

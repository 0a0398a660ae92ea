/*
 * Builds the timeline pane and steers its zoom, scroll position and tool commands. Once it is
 * built, the zoom buttons, the slider, the magnify callback, zoomToFit and revealRange all reach
 * the timeline through setZoom, which limits the scale, resizes the view, moves the slider to
 * match and then scrolls. refresh reloads the timeline and, the first time there are both frames
 * and width to work with, fits the project into view. The editor may be null, so methods that
 * depend on it test it first.
 */
#include "Ravelmoss/timeline/TimelineViewController.h"

#include "Ravelmoss/controls/AppConstants.h"
#include "Ravelmoss/controls/PlainText.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/timeline/PlayheadView.h"
#include "Ravelmoss/timeline/TimelineEditor.h"
#include "Ravelmoss/timeline/TimelineView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ravelmoss {

namespace {

// 150 is maximumZoom / minimumZoom, 600 / 4. It must change together with those limits and with
// the 4 * pow(150, s) in the constructor, or the slider and the scale no longer agree.
constexpr double lnRange = 5.0106352940962555; // ln 150
constexpr int sliderSteps = 10000;

// Falls back to a default-built Project when there is no editor or no document, so callers can
// read frame counts and rates without null checks of their own.
Project projectOf(TimelineEditor* editor)
{
    if (editor) {
        if (ProjectDocument* document = editor->projectDocument())
            return document->project();
    }
    return Project();
}

} // namespace

TimelineViewController::TimelineViewController(TimelineEditor* editor, std::function<void(const QString&)> sendAction,
                                               QWidget* parent)
    : QWidget(parent),
      editor_(editor),
      sendAction_(std::move(sendAction)),
      timelineView_(new TimelineView),
      scrollArea_(new QScrollArea(this)),
      zoomSlider_(new QSlider(Qt::Horizontal)),
      header_(new ColorView(QColor::fromRgbF(0.14f, 0.14f, 0.14f), this)),
      tools_(new QWidget(header_)),
      zoomControls_(new QWidget(header_))
{
    setAutoFillBackground(true);
    QPalette colors = palette();
    colors.setColor(QPalette::Window, QColor::fromRgbF(0.19f, 0.19f, 0.19f));
    setPalette(colors);

    struct Tool {
        const char* icon;
        const char* fallback;
        const char* tip;
        const char* action;
    };
    const Tool toolTable[] = {
        {"insert-text", "T", "Add Title at Playhead (Ctrl+Shift+T)", "addTitle:"},
        {"edit-cut", "\u2702", "Split Clip at Playhead (Ctrl+B)", "splitClip:"},
        {"weather-snow", "\u2744", "Add Freeze Frame at Playhead (Alt+F)", "addFreezeFrame:"},
        {"audio-input-microphone", "\u25CF", "Record Voiceover (Alt+Shift+A)", "recordVoiceover:"},
    };
    auto* toolRow = new QHBoxLayout(tools_);
    toolRow->setContentsMargins(0, 0, 0, 0);
    toolRow->setSpacing(14);
    for (const Tool& tool : toolTable) {
        auto* button = new QToolButton(tools_);
        const QIcon icon = QIcon::fromTheme(QString::fromLatin1(tool.icon));
        if (icon.isNull())
            button->setText(QString::fromUtf8(tool.fallback));
        else
            button->setIcon(icon);
        button->setToolTip(QString::fromUtf8(tool.tip));
        button->setAccessibleName(QString::fromUtf8(tool.tip));
        button->setAutoRaise(true);
        const QString action = QString::fromLatin1(tool.action);
        // The action string is captured by value because the button outlives toolTable, which is
        // local to the constructor.
        connect(button, &QToolButton::clicked, this, [this, action] {
            if (sendAction_)
                sendAction_(action);
        });
        toolRow->addWidget(button);
        // Overwritten on each pass, so the last row of toolTable is the one kept: the voiceover
        // tool must stay last.
        voiceoverButton_ = button;
    }

    auto* zoomRow = new QHBoxLayout(zoomControls_);
    zoomRow->setContentsMargins(0, 0, 0, 0);
    // − and + step the zoom as View ▸ Zoom Out and Zoom In do.
    zoomOutButton_ = new QToolButton(zoomControls_);
    zoomOutButton_->setText(QStringLiteral("\u2212"));
    zoomOutButton_->setToolTip(QStringLiteral("Zoom Out"));
    zoomOutButton_->setAccessibleName(QStringLiteral("Zoom Out"));
    zoomOutButton_->setAutoRaise(true);
    zoomOutButton_->setFocusPolicy(Qt::NoFocus);
    zoomInButton_ = new QToolButton(zoomControls_);
    zoomInButton_->setText(QStringLiteral("+"));
    zoomInButton_->setToolTip(QStringLiteral("Zoom In"));
    zoomInButton_->setAccessibleName(QStringLiteral("Zoom In"));
    zoomInButton_->setAutoRaise(true);
    zoomInButton_->setFocusPolicy(Qt::NoFocus);
    // The factors 2/3 and 1.5 are inverses, so one click on each button returns to the same zoom
    // unless a limit cuts in between. No anchor is passed, so the playhead keeps its place on
    // screen.
    connect(zoomOutButton_, &QToolButton::clicked, this,
            [this] { setZoom(timelineView_->pointsPerSecond() * 2.0 / 3.0); });
    connect(zoomInButton_, &QToolButton::clicked, this, [this] { setZoom(timelineView_->pointsPerSecond() * 1.5); });
    zoomRow->addWidget(zoomOutButton_);
    zoomSlider_->setParent(zoomControls_);
    zoomSlider_->setRange(0, sliderSteps);
    zoomSlider_->setFixedWidth(120);
    zoomRow->addWidget(zoomSlider_);
    zoomRow->addWidget(zoomInButton_);
    setSliderValue(0.45);
    connect(zoomSlider_, &QSlider::valueChanged, this, [this] {
        // Reacts to the user's moves and ignores those made by setSliderValue, which come from
        // setZoom itself.
        if (!settingSlider_)
            setZoom(4 * std::pow(150.0, sliderValue()));
    });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_->setFixedHeight(32);
    column->addWidget(header_);
    column->addWidget(scrollArea_, 1);

    timelineView_->setEditor(editor_);
    timelineView_->onMagnify = [this](double factor, double x) { applyMagnify(factor, x); };
    // The slider's starting 0.45 gives 4 × 150^0.45, about 38 points per second.
    timelineView_->setPointsPerSecond(4 * std::pow(150.0, sliderValue()));
    scrollArea_->setWidget(timelineView_);
    // The timeline sets its own size in resizeToFit; a resizable scroll area would override that
    // size.
    scrollArea_->setWidgetResizable(false);
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The scroll area lays out its viewport only when it is itself resized,
    // which at the first showing comes after this controller's own resize:
    // the timeline follows the viewport, so that it always spans it.
    scrollArea_->viewport()->installEventFilter(this);
    timelineView_->resizeToFit();
    timelineView_->update();
    timelineView_->updatePlayhead(false);
}

// Passes the event on after resizing the timeline, so the viewport still handles it.
bool TimelineViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == scrollArea_->viewport() && event->type() == QEvent::Resize)
        timelineView_->resizeToFit();
    return QWidget::eventFilter(watched, event);
}

double TimelineViewController::sliderValue() const
{
    return double(zoomSlider_->value()) / sliderSteps;
}

// QSlider emits valueChanged from within setValue, so the flag has to be up around that call.
// Otherwise setZoom would run again with the scale rounded to one of the 10000 steps.
void TimelineViewController::setSliderValue(double value)
{
    settingSlider_ = true;
    zoomSlider_->setValue(int(std::lround(std::clamp(value, 0.0, 1.0) * sliderSteps)));
    settingSlider_ = false;
}

double TimelineViewController::contentWidth() const
{
    return scrollArea_->viewport()->width();
}

// The tools and zoom controls have no layout in the header, so they are placed here by hand: 14
// from either end and centred in its height.
void TimelineViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int y = (header_->height() - tools_->sizeHint().height()) / 2;
    tools_->setGeometry(14, y, tools_->sizeHint().width(), tools_->sizeHint().height());
    const QSize zoomSize = zoomControls_->sizeHint();
    zoomControls_->setGeometry(header_->width() - 14 - zoomSize.width(), (header_->height() - zoomSize.height()) / 2,
                               zoomSize.width(), zoomSize.height());
    timelineView_->resizeToFit();
}

// Keeps the time under the anchor still on screen; without an anchor, that is the playhead's time.
// Going from 40 to 60 with the anchor at 216 and the view scrolled to 100, t is (216 - 16) / 40 =
// 5 s. Its new x is 316 and the scroll becomes 200, so the point stays 116 from the left edge.
void TimelineViewController::setZoom(double pointsPerSecond, std::optional<double> anchorX)
{
    if (!editor_)
        return;
    const double zoom = std::clamp(pointsPerSecond, minimumZoom, maximumZoom);
    const double old = timelineView_->pointsPerSecond();
    const Project project = projectOf(editor_);
    const double anchor =
        anchorX.value_or(16 + old * double(editor_->playhead()) / double(std::max<std::int64_t>(project.frameRate, 1)));
    const double t = (anchor - 16) / old;
    // Read before the view is resized, because a changed scroll range can move the bar's value.
    const double left = double(scrollArea_->horizontalScrollBar()->value());
    timelineView_->setPointsPerSecond(zoom);
    timelineView_->resizeToFit();
    timelineView_->update();
    timelineView_->updatePlayhead(false);
    // The inverse of 4 × 150^s, where 0.25 is 1 / minimumZoom: a zoom of 4 gives 0 and 600 gives
    // 1.
    setSliderValue(std::log(zoom * 0.25) / lnRange);
    timelineView_->scrollToX(zoom * t + 16 + (left - anchor));
}

void TimelineViewController::applyMagnify(double factor, double x)
{
    setZoom(timelineView_->pointsPerSecond() * factor, x);
}

void TimelineViewController::zoomToFit()
{
    if (!editor_)
        return;
    const Project project = projectOf(editor_);
    const std::int64_t total = project.totalFrames();
    if (total <= 0)
        return;
    const double seconds = double(total) / double(std::max<std::int64_t>(project.frameRate, 1));
    // Leaves 72 points free beside the project: 40 s in a width of 872 gives 800 / 40 = 20 points
    // per second. setZoom limits the result, so a very long project can still run past the edge.
    setZoom((contentWidth() - 32 - 40) / seconds);
    timelineView_->scrollToX(0);
}

void TimelineViewController::refresh()
{
    if (!hasZoomedToFit_ && editor_) {
        // While either is zero the flag stays down, and a later refresh tries again.
        if (projectOf(editor_).totalFrames() > 0 && contentWidth() > 0) {
            hasZoomedToFit_ = true;
            zoomToFit();
        }
    }
    timelineView_->reload();
}

// Does nothing when the range is already in view. Otherwise it may zoom out but not in, keeping
// what is shown at the left edge if the range starts after it. At zoom 50 in a width of 856,
// scrolled to 2000, a range of 10 to 30 s gives left = 10, zoom 800 / 20 = 40 and a scroll to 400,
// which puts its start 16 from the edge.
void TimelineViewController::revealRange(std::int64_t start, std::int64_t end)
{
    if (!editor_ || start == end)
        return;
    const Project project = projectOf(editor_);
    const double fps = double(std::max<std::int64_t>(project.frameRate, 1));
    const double s = double(start) / fps;
    const double e = double(end) / fps;
    const double z = timelineView_->pointsPerSecond();
    const Rect v = timelineView_->visibleRect();
    if (16 + z * s >= v.minX() && 16 + z * e <= v.maxX())
        return;
    const double left = std::max(0.0, std::min(s, v.minX() / z));
    setZoom(std::min(z, (contentWidth() - 16 - 40) / (e - left)));
    // Read back because setZoom may have limited the scale that was asked for.
    const double zoom = timelineView_->pointsPerSecond();
    timelineView_->scrollToX(std::max(left * zoom, e * zoom + 16 + 40 - contentWidth()));
}

void TimelineViewController::hideSkimmer()
{
    QWidget* skimmer = reinterpret_cast<QWidget*>(timelineView_->skimmerView());
    // With the skimmer already hidden, the editor's skim frame is left as it is.
    if (skimmer->isHidden())
        return;
    skimmer->hide();
    if (editor_)
        editor_->setSkimFrame(std::nullopt);
}

void TimelineViewController::showAtPlayhead(const QString& words)
{
    const Rect visible = timelineView_->visibleRect();
    const double playheadX = timelineView_->playheadView()->geometry().center().x();
    // The inner max keeps the upper bound from falling below the lower one when the visible part
    // is narrower than 16, which std::clamp does not allow.
    const double x = std::clamp(playheadX, visible.minX() + 8, std::max(visible.minX() + 8, visible.maxX() - 8));
    const QPoint at(int(std::lround(x)), int(std::lround(visible.minY() + TimelineLayout::rulerHitHeight / 2)));
    QToolTip::showText(timelineView_->mapToGlobal(at), plainToolTip(words), timelineView_);
}

std::optional<Rect> TimelineViewController::headerGapRect() const
{
    // QRect::right() is the last column inside, hence the + 1: tools at 14 with a width of 150 end
    // at 163, and the gap begins at 172.
    const double left = tools_->geometry().right() + 1 + 8;
    const double right = zoomControls_->geometry().left() - 8;
    // In a narrow pane the two groups meet or overlap, and there is no gap to report.
    if (!(left < right))
        return std::nullopt;
    const QPoint origin = header_->mapTo(this, QPoint(0, 0));
    return Rect{left + origin.x(), double(origin.y()), right - left, double(header_->height())};
}

} // namespace ravelmoss

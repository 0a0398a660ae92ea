/*
 * Runs the editor around one project document: builds the panes, keeps the playhead, selection and
 * hover state, and turns commands into edits. Nothing is built or observed until setUp; tearDown
 * stops playback and recording and cuts the observers. A command goes through applyCommand to the
 * document, whose change signal leads back to projectDidChange, which prunes the selection, holds
 * the playhead within the movie, tells the panes by signals and brings the preview up to date. The
 * preview reports time and playing through callbacks. The frame on screen is the skim frame, else
 * the selection's, else the playhead.
 */
#include "Ravelmoss/editor/EditorWindowController.h"
#include "core/model/Project.h"
#include "Ravelmoss/canvas/CanvasGeometry.h"
#include "Ravelmoss/canvas/CanvasOverlayView.h"
#include "Ravelmoss/canvas/TitleTextEditor.h"
#include "Ravelmoss/editor/CanvasHost.h"

#include "Ravelmoss/document/CaptionLanguages.h"
#include "Ravelmoss/document/FilePanels.h"
#include "Ravelmoss/document/LocalPath.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/editor/EditorActions.h"
#include "Ravelmoss/editor/EditorCamera.h"
#include "Ravelmoss/editor/EditorCaptions.h"
#include "Ravelmoss/editor/EditorVoiceover.h"
#include "Ravelmoss/editor/EditorCommands.h"
#include "Ravelmoss/editor/ExportSheetController.h"
#include "Ravelmoss/editor/KeyRouting.h"
#include "Ravelmoss/editor/MediaJobs.h"
#include "Ravelmoss/editor/TimelineHost.h"
#include "Ravelmoss/editor/DerivedMediaTroubles.h"
#include "Ravelmoss/editor/LostSoundNotices.h"
#include "Ravelmoss/editor/DividerGrip.h"
#include "Ravelmoss/editor/OnceNotices.h"
#include "Ravelmoss/editor/VoiceoverPopover.h"
#include "Ravelmoss/controls/AudioLevels.h"
#include "Ravelmoss/library/SamplePictures.h"
#include "Ravelmoss/viewer/CameraView.h"
#include "Ravelmoss/viewer/FullScreenPreviewController.h"
#include "Ravelmoss/viewer/LiveCamera.h"
#include "Ravelmoss/viewer/TransitionPreviewer.h"
#include "Ravelmoss/viewer/Transport.h"
#include "Ravelmoss/viewer/VoiceoverRecorder.h"
#include "core/transitions/TransitionRenderer.h"
#include "Ravelmoss/timeline/TimelineView.h"
#include "Ravelmoss/timeline/TimelineViewController.h"
#include "Ravelmoss/inspector/EditorInspector.h"
#include "Ravelmoss/inspector/InspectorViewController.h"
#include "Ravelmoss/library/LibraryGridController.h"
#include "Ravelmoss/library/LibraryViewController.h"
#include "Ravelmoss/viewer/EnginePreview.h"
#include "Ravelmoss/viewer/PreviewEngine.h"
#include "Ravelmoss/viewer/ViewerViewController.h"
#include "Ravelmoss/editor/PreviewPort.h"
#include "Ravelmoss/editor/ShownProject.h"
#include "Ravelmoss/editor/SplitShares.h"
#include "core/media/MediaCatalog.h"
#include "core/media/MediaSources.h"
#include "core/media/Waveform.h"
#include "core/model/TextOverlay.h"
#include "core/model/TitlePreset.h"
#include "core/pipeline/CompositionBuilder.h"
#include "Ravelmoss/controls/AppConstants.h"
#include "Ravelmoss/controls/PlainText.h"
#include "Ravelmoss/controls/Popover.h"
#include "Ravelmoss/controls/Scrubbable.h"
#include "Ravelmoss/controls/TimecodeField.h"
#include "core/media/MediaError.h"
#include "core/media/MediaImporter.h"
#include "core/model/JSON.h"
#include "platform/foundation/NotificationCenter.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTextEdit>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QMainWindow>
#include <QMessageBox>
#include <QSettings>
#include <QResizeEvent>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace ravelmoss {

namespace {

// These strings name values kept in the user's settings between runs. Changing one makes the
// editor forget the choice stored under the old name.
const QString loopPlaybackKey = QStringLiteral("LoopPlayback");
const QString showsAudioMetersKey = QStringLiteral("ShowsAudioMeters");
const QString viewerWidthKey = QStringLiteral("ViewerWidth");

// Shows `message` as a sheet on `window` without waiting for it.
void presentError(QWidget* window, const QString& message)
{
    // Without a window the message is dropped, so callers can pass a window pointer that may have
    // become null.
    if (!window)
        return;
    auto* box = new PlainMessageBox(QMessageBox::Warning, displayName(), message, QMessageBox::Ok, window);
    box->setObjectName(QStringLiteral("editorError"));
    // The box outlives this function because open() returns at once, so it deletes itself when the
    // user closes it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

// Reads a title style put on the clipboard by copyStyle. Another format and bytes that don't
// decode both give no value, so callers need one test for "nothing to paste".
std::optional<TextStyle> textStyleFromClipboard()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data || !data->hasFormat(mime::textStyle))
        return std::nullopt;
    const QByteArray bytes = data->data(mime::textStyle);
    // The view points into `bytes`, so the array has to stay alive until the decoding is done.
    auto decoded = decodeJSON<TextStyle>(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

// A pane that has not been built yet: a dark panel with its name, so the
// window keeps its layout.
QWidget* makeStandIn(const QString& name, QWidget* parent)
{
    auto* label = new QLabel(name, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setObjectName(QStringLiteral("standIn"));
    // A label paints no background of its own; without this the dark window colour set below would
    // not show.
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, QColor(30, 30, 32));
    palette.setColor(QPalette::WindowText, QColor(120, 120, 126));
    label->setPalette(palette);
    return label;
}

// Commands that change titles from outside end typing in place first, so
// that the typed text is committed before them.
void finishTitleEditing(ViewerViewController* viewer)
{
    if (viewer && viewer->canvas())
        viewer->canvas()->finishEditing();
}

// The editor's transport, handed to the viewer and the full-screen preview.
// It holds the editor weakly: a pane may outlive it while its window closes.
class EditorTransport final : public Transport {
public:
    // Once the editor is gone, reads answer the placeholder project and frame 0, and the commands
    // do nothing, so the holders of the transport need no check of their own.
    explicit EditorTransport(EditorWindowController* editor) : editor_(editor) {}

    Project project() const override
    {
        return editor_ ? editor_->project() : EditorWindowController::placeholderProject();
    }
    std::int64_t playhead() const override { return editor_ ? editor_->playhead() : 0; }
    std::int64_t shownFrame() const override { return editor_ ? editor_->shownFrame() : 0; }
    void setPlayhead(std::int64_t frame) override
    {
        if (editor_)
            editor_->setPlayhead(frame);
    }
    void togglePlayback() override
    {
        if (editor_)
            editor_->togglePlayback();
    }
    bool loops() const override { return editor_ && editor_->loops(); }
    void toggleLoopPlayback() override
    {
        if (editor_)
            editor_->toggleLoopPlayback();
    }
    void goToBeginning() override
    {
        if (editor_)
            editor_->goToBeginning();
    }
    void goToEnd() override
    {
        if (editor_)
            editor_->goToEnd();
    }

private:
    QPointer<EditorWindowController> editor_;
};

} // namespace

// State that setUp fills in and tearDown lets go of. The widgets are held by QPointer because the
// window's widget tree owns them: a pointer turns null by itself when its widget is destroyed, and
// the methods test for that.
struct EditorWindowController::Impl {
    QPointer<ProjectDocument> document;
    QPointer<QMainWindow> window;
    // Resetting this in tearDown ends the observation of the catalog.
    foundation::NotificationCenter::Observation catalogObservation;
    QMetaObject::Connection projectConnection;
    QPointer<QSplitter> topSplit;
    QPointer<QSplitter> outerSplit;
    QPointer<ExportSheetController> exportSheet;
    // Owned here, while the timeline is given a bare pointer to it, so it is made before the
    // timeline.
    std::unique_ptr<TimelineHost> timelineHost;
    // Shared so that the canvas can hold it weakly.
    std::shared_ptr<CanvasHost> canvasHost;
    // Sizes the panes had before they were hidden.
    int libraryWidth = 560;
    // Also the size a pane comes back at when setPaneShown never hid it, for example after its
    // divider was dragged shut: dragging stores nothing here.
    int timelineHeight = 300;
    // The viewer pane, whose every resize keeps its width.
    QPointer<QWidget> viewerPane;
    // Sizes the window's own layout passes through before the panes are
    // restored, and the restoring itself, are not widths the user chose.
    bool isRestoringLayout = true;
    // Made on the first hover that needs it, by transitionPreviewer().
    std::unique_ptr<TransitionPreviewer> transitionPreviewer;
    QPointer<DividerGrip> dividerGrip;
    std::shared_ptr<Transport> transport;
    std::unique_ptr<EditorCaptions> captions;
    // What the preview was last handed.
    std::optional<Project> previewedProject;
    // Compared together with previewedProject: syncPreview hands the preview something new when
    // either of the two differs.
    LeftOut previewedLeftOut;
    std::unique_ptr<EditorCamera> camera;
    std::unique_ptr<EditorVoiceover> voiceover;
    // Set near the end of tearDown. Afterwards delayed notices, looks at the catalog and syncs of
    // what the preview leaves out stop at this flag.
    bool tornDown = false;
    // True when setUp ran before the window was visible; the window's first Show event then
    // finishes the layout and clears it.
    bool awaitsFirstShow = false;
    // Collects the messages of tellOnce until its timer shows them together, and knows which keys
    // were told.
    OnceNotices notices;
    // Bumped by tearDown: work that finishes later for an older value is dropped.
    std::shared_ptr<int> generation = std::make_shared<int>(0);
};

// A missing preview is replaced by a NullPreview, so preview_ is never null after this and the
// methods below call it unchecked. No widgets are made here: that waits for setUp.
EditorWindowController::EditorWindowController(ProjectDocument* document, QMainWindow* window,
                                               std::unique_ptr<PreviewPort> preview, QObject* parent)
    : QObject(parent), impl_(std::make_unique<Impl>()),
      preview_(preview ? std::move(preview) : std::make_unique<NullPreview>())
{
    impl_->document = document;
    impl_->window = window;
    impl_->transport = std::make_shared<EditorTransport>(this);
    impl_->captions = std::make_unique<EditorCaptions>(*this);
    impl_->camera = std::make_unique<EditorCamera>(*this);
    impl_->voiceover = std::make_unique<EditorVoiceover>(*this);
    showsAudioMeters_ = ViewerViewController::storedShowsMeters();
}

EditorWindowController::~EditorWindowController()
{
    // Called here while impl_ and preview_ still exist, since tearDown works on both.
    tearDown();
}

PreviewEngine* EditorWindowController::previewEngine() const
{
    auto* engine = dynamic_cast<EnginePreview*>(preview_.get());
    return engine ? &engine->engine() : nullptr;
}

ProjectDocument* EditorWindowController::document() const
{
    return impl_->document.data();
}

// The catalog is asked first because it knows what was really loaded: a movie's sound may have
// been left out although the item's record says it has some. The record decides when there is no
// document.
bool EditorWindowController::hasAudio(const MediaItem& item) const
{
    ProjectDocument* open = document();
    return open ? open->catalog().hasAudio(item) : item.hasAudio;
}

bool EditorWindowController::canDetachAudio(const Project& project, std::int64_t index) const
{
    // The project's own check comes first; the index is used on the clips below only after it has
    // passed.
    if (!project.canDetachAudio(index))
        return false;
    const auto media = project.mediaItem(project.clips[static_cast<std::size_t>(index)].mediaID);
    return media && hasAudio(*media);
}

QMainWindow* EditorWindowController::window() const
{
    return impl_->window.data();
}

// Answered wherever a project is asked for and the document is gone, so callers get a usable value
// instead of having to handle none.
Project EditorWindowController::placeholderProject()
{
    return Project(886, 1920, 30);
}

// Returned by value: a caller that needs several answers from the same state keeps one result, as
// the document may change between two calls.
Project EditorWindowController::project() const
{
    if (ProjectDocument* document = impl_->document.data())
        return document->project();
    return placeholderProject();
}

// Differs from project() in asking the document for the project it shows. Validation and refusals
// use this one, so that they judge commands by what the user sees.
Project EditorWindowController::visibleProject() const
{
    if (ProjectDocument* document = impl_->document.data())
        return document->shownProject();
    return placeholderProject();
}

// ---- Set-up and tear-down ----

void EditorWindowController::setUp()
{
    if (isSetUp_)
        return;
    // Marked before the check below, so a second call returns early in every case and the panes
    // and connections can't be made twice.
    isSetUp_ = true;
    QMainWindow* window = impl_->window.data();
    ProjectDocument* document = impl_->document.data();
    if (!window || !document)
        return;

    // Library beside viewer over the timeline; the viewer takes changes of
    // the window's width and the top area changes of its height.
    auto* outer = new QSplitter(Qt::Vertical, window);
    auto* top = new QSplitter(Qt::Horizontal, outer);
    auto* libraryPane = new LibraryViewController(this, top);
    library_ = libraryPane;
    // The pane belongs to the window's widget tree and can be destroyed before this controller.
    // Clearing the pointer lets the methods that test library_ go on working; timeline_ and
    // viewer_ are handled the same way.
    connect(libraryPane, &QObject::destroyed, this, [this] { library_ = nullptr; });
    connect(this, &EditorWindowController::projectRefreshed, libraryPane, &LibraryViewController::reload);
    connect(this, &EditorWindowController::catalogRefreshed, libraryPane, &LibraryViewController::reload);
    QWidget* viewerPane = makeViewer(top);
    libraryPane->setMinimumWidth(280);
    // The viewer asks for its own least width: 420, or more where its
    // control bar needs it to show the time and the project's format whole.
    if (!dynamic_cast<ViewerViewController*>(viewerPane))
        viewerPane->setMinimumWidth(ViewerViewController::leastWidth);
    // The order gives the indexes used throughout: library 0, viewer 1. The stretch factors,
    // restoreLayout, setPaneShown and the event filter all count on it.
    top->addWidget(libraryPane);
    top->addWidget(viewerPane);
    // The library may be dragged down to nothing, which isPaneShown reads as hidden; the viewer
    // may not.
    top->setCollapsible(0, true);
    top->setCollapsible(1, false);
    top->setStretchFactor(0, 0);
    top->setStretchFactor(1, 1);
    top->setMinimumHeight(340);
    impl_->timelineHost = std::make_unique<TimelineHost>(*this);
    // The pane's action callback holds the controller weakly, since the pane may still be there
    // when the controller no longer is.
    QPointer<EditorWindowController> weakSelf(this);
    auto* timeline = new TimelineViewController(
        impl_->timelineHost.get(),
        [weakSelf](const QString& action) {
            if (weakSelf)
                weakSelf->perform(action);
        },
        outer);
    timeline_ = timeline;
    connect(timeline, &QObject::destroyed, this, [this] { timeline_ = nullptr; });
    connect(this, &EditorWindowController::projectRefreshed, timeline, &TimelineViewController::refresh);
    connect(this, &EditorWindowController::catalogRefreshed, timeline, &TimelineViewController::refresh);
    connect(this, &EditorWindowController::transcribingChanged, timeline, &TimelineViewController::refresh);
    // A change of selection needs no new layout of the timeline, so its view is repainted rather
    // than refreshed as a whole.
    connect(this, &EditorWindowController::selectionChanged, timeline, [timeline] { timeline->timelineView()->update(); });
    connect(this, &EditorWindowController::playheadChanged, timeline,
            [this, timeline] { timeline->timelineView()->updatePlayhead(preview_->isPlaying()); });
    QWidget* timelinePane = timeline;
    timelinePane->setMinimumHeight(200);
    // Top area 0, timeline 1: the same indexes are used by the grip, restoreLayout, setPaneShown
    // and the event filter.
    outer->addWidget(top);
    outer->addWidget(timelinePane);
    outer->setCollapsible(0, false);
    outer->setCollapsible(1, true);
    outer->setStretchFactor(0, 1);
    outer->setStretchFactor(1, 0);
    window->setCentralWidget(outer);
    impl_->topSplit = top;
    impl_->outerSplit = outer;
    // The divider above the timeline can also be dragged from the empty
    // stretch of the timeline's header.
    auto* grip = new DividerGrip(timeline);
    impl_->dividerGrip = grip;
    // No value marks the start of a drag, when the top area's height is kept; later values are
    // distances from that start, not from the last call. With sizes 560 and 300 and least heights
    // 340 and 200, a drag of 150 asks for 710, is held to 660, and leaves the timeline its 200.
    // The start is shared so that the callback can change it and copies of it agree.
    grip->onDrag = [this, outer, start = std::make_shared<int>(0)](std::optional<int> dragged) {
        const QList<int> sizes = outer->sizes();
        if (sizes.size() != 2)
            return;
        if (!dragged) {
            *start = sizes[0];
            return;
        }
        const int total = sizes[0] + sizes[1];
        // The outer maximum keeps the upper bound from falling below the lower one in a very low
        // window, which std::clamp does not allow.
        const int most = std::max(total - outer->widget(1)->minimumHeight(), outer->widget(0)->minimumHeight());
        const int height = std::clamp(*start + *dragged, outer->widget(0)->minimumHeight(), most);
        outer->setSizes({height, total - height});
        emit panesChanged();
    };
    timeline->installEventFilter(this);
    // Plain keys start out with the timeline. It fits the movie once the
    // window is on screen: before that the pane has no width of its own.
    if (timeline_) {
        timeline_->timelineView()->setFocus();
    }
    // The panes get their sizes again once the window is on screen, where
    // the toolbar and the menu bar have taken their share of its height.
    if (window->isVisible())
        showFirstTime();
    else
        impl_->awaitsFirstShow = true;
    // The window also tells when it comes to the front, where the user may
    // come back from changing files elsewhere.
    window->installEventFilter(this);
    // Built after the splitters are stored, because each pane button takes its first state from
    // isPaneShown.
    buildToolbar(window);
    restoreLayout();

    connect(top, &QSplitter::splitterMoved, this, &EditorWindowController::panesChanged);
    // The viewer's width is kept however the top area changes: by its
    // divider or by the window.
    impl_->viewerPane = top->widget(1);
    top->widget(1)->installEventFilter(this);
    top->installEventFilter(this);
    outer->installEventFilter(this);
    connect(outer, &QSplitter::splitterMoved, this, &EditorWindowController::panesChanged);
    impl_->projectConnection = connect(document, &ProjectDocument::projectDidChange, this,
                                       &EditorWindowController::projectDidChange);
    QPointer<EditorWindowController> weak(this);
    // Limited to this document's catalog, so another open project's media don't refresh this
    // editor. Delivery on the main queue lets the handler touch widgets, and the weak pointer
    // covers a notice that arrives after the controller is gone.
    impl_->catalogObservation = foundation::NotificationCenter::defaultCenter().addObserver(
        std::string(MediaCatalog::didChange), &document->catalog(), foundation::NotificationCenter::Delivery::mainQueue,
        [weak](const foundation::NotificationCenter::Notification&) {
            if (weak)
                weak->catalogDidChange();
        });

    // From here the preview drives the playhead during playback. tearDown takes these three
    // callbacks away again.
    preview_->onTimeChange = [weak](std::int64_t frame) {
        if (weak)
            weak->previewTimeDidChange(frame);
    };
    preview_->onPlayingChange = [weak](bool playing) {
        if (weak)
            weak->previewPlayingDidChange(playing);
    };
    preview_->onUnreadableSource = [weak](const std::string& path) {
        if (weak)
            weak->sourceUnreadable(path);
    };
    // The preview itself holds the loop state; the stored choice is put into it first and the
    // buttons are then set from it.
    preview_->setLoops(QSettings().value(loopPlaybackKey, false).toBool());
    updateLoopButtons();
    // What poses a title: the selection of its move, the frame shown, the
    // end of the move shown and a paused preview.
    for (auto changed : {&EditorWindowController::selectionChanged, &EditorWindowController::playheadChanged,
                         &EditorWindowController::projectRefreshed})
        connect(this, changed, this, &EditorWindowController::syncLeftOut);
    connect(this, &EditorWindowController::playingChanged, this, &EditorWindowController::syncLeftOut);

    // Brings the new panes, the media jobs and the preview to the document's present state. It
    // comes last because it works through the signals and callbacks connected above.
    projectDidChange();
}

namespace {

// Shares a two-pane split's new length (`length`, along the split) between
// the pane at `held`, which holds its size, and the other, which takes the
// change. Seen before the splitter lays itself out for the new length: its
// sizes are still the old ones. Left to itself it would give a holding pane
// it had squeezed its size back first; setting the sizes here leaves it only
// the other pane to grow or shrink.
void shareSplit(QSplitter* split, int length, int held)
{
    // The arithmetic below is for two panes, with `held` 0 or 1 and the other one found as 1 -
    // held.
    if (!split || split->count() != 2)
        return;
    const QList<int> sizes = split->sizes();
    if (sizes.value(0) + sizes.value(1) <= 0)
        return; // not laid out yet: the layout is restored once on screen
    const bool across = split->orientation() == Qt::Horizontal;
    const auto least = [across](QWidget* pane) {
        // A splitter respects both the pane's own minimum hint and an explicitly set minimum, so
        // the larger of the two counts.
        const QSize minimum = pane->minimumSizeHint().expandedTo(pane->minimumSize());
        return across ? minimum.width() : minimum.height();
    };
    const int taking = 1 - held;
    // Handle 1 lies between the two panes (handle 0 is never shown). Its width belongs to neither:
    // of a length of 1205 with a divider of 5, 1200 is shared out. A hidden handle takes nothing.
    const int divider = split->handle(1)->isHidden() ? 0 : split->handleWidth();
    const SplitShares shares = splitSharesAfterResize(sizes.value(held), length - divider,
                                                      least(split->widget(held)), least(split->widget(taking)));
    QList<int> shared{0, 0};
    shared[held] = shares.held;
    shared[taking] = shares.taking;
    split->setSizes(shared);
}

} // namespace

bool EditorWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // The viewer takes changes of the window's width and the top area
    // changes of its height; the library and the timeline hold their sizes.
    // The event is looked at first: a splitter being destroyed still sends
    // its children's removal here, and is by then no splitter to compare.
    if (event->type() == QEvent::Resize && watched == impl_->topSplit)
        shareSplit(impl_->topSplit, static_cast<QResizeEvent*>(event)->size().width(), 0);
    // Here the timeline, at index 1, holds its size, and the length shared is the height.
    if (event->type() == QEvent::Resize && watched == impl_->outerSplit)
        shareSplit(impl_->outerSplit, static_cast<QResizeEvent*>(event)->size().height(), 1);
    // Catches a resize from any cause: the divider, the window or a layout set in code.
    // saveViewerWidth sorts out which of them count.
    if (watched == impl_->viewerPane && event->type() == QEvent::Resize)
        saveViewerWidth();
    if (watched == timeline_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        // The timeline lays out its header in its own resize: place the grip after it.
        QPointer<EditorWindowController> weak(this);
        // A filter sees an event before the widget handles it, so the work is put off by one turn
        // of the event loop, when the header's new layout exists.
        QTimer::singleShot(0, this, [weak] {
            if (weak)
                weak->placeDividerGrip();
        });
    }
    // The flag is cleared at once: a window hidden and shown again keeps the layout the user has
    // given it.
    if (event->type() == QEvent::Show && watched == impl_->window.data() && impl_->awaitsFirstShow) {
        impl_->awaitsFirstShow = false;
        showFirstTime();
    }
    // Back from another application, the user may have moved, renamed or
    // replaced the project's files meanwhile: whatever no watch could see
    // is found now.
    if (event->type() == QEvent::WindowActivate && watched == impl_->window.data())
        if (ProjectDocument* open = document(); open && !impl_->tornDown)
            open->catalog().lookAgain();
    // The base filter returns false, so the watched widgets still handle the events looked at
    // here.
    return QObject::eventFilter(watched, event);
}

// Waits one turn of the event loop so that the shown window has been laid out before its sizes are
// read. Once the layout is restored, the flag is dropped, and from then on changes of the viewer's
// width are stored as the user's.
void EditorWindowController::showFirstTime()
{
    QPointer<EditorWindowController> weak(this);
    QTimer::singleShot(0, this, [weak] {
        if (!weak)
            return;
        weak->restoreLayout();
        weak->impl_->isRestoringLayout = false;
        if (weak->timeline_)
            weak->timeline_->zoomToFit();
    });
}

void EditorWindowController::restoreLayout()
{
    // Does nothing until setUp has stored both splitters.
    QSplitter* outer = impl_->outerSplit.data();
    QSplitter* top = impl_->topSplit.data();
    if (!outer || !top)
        return;
    // The earlier value is put back at the end rather than plain false: the call from setUp must
    // leave the flag true, since the window may still pass through sizes nobody chose.
    const bool wasRestoring = std::exchange(impl_->isRestoringLayout, true);
    // The top area starts 560 high in every window; the viewer gets the
    // width it last had, else the library 560.
    const int height = outer->height() - outer->handleWidth();
    outer->setSizes({560, std::max(height - 560, outer->widget(1)->minimumHeight())});
    const double viewerWidth = QSettings().value(viewerWidthKey, 0.0).toDouble();
    const int width = top->width() - top->handleWidth();
    // A width of 0 means none is stored. With 1300 to share and 800 stored, the library gets 500
    // and the viewer 800; with 1200 stored, the library is held to its least 280 and the viewer
    // gets 1020.
    const int library = viewerWidth > 0 ? std::max(width - int(viewerWidth), 280) : 560;
    top->setSizes({library, std::max(width - library, 420)});
    impl_->isRestoringLayout = wasRestoring;
    // Setting sizes in code moves no divider, so the pane buttons are told.
    emit panesChanged();
}

// Runs on each resize of the viewer pane, so it has to tell the user's widths from the others
// before storing one.
void EditorWindowController::saveViewerWidth()
{
    QSplitter* top = impl_->topSplit.data();
    if (impl_->isRestoringLayout || !top || !impl_->viewerPane)
        return;
    // While the library is hidden the viewer fills the width: not a width
    // the user gave it.
    if (!isPaneShown(Pane::library))
        return;
    // The resize event is sent after the widget's geometry has changed, so this is already the new
    // width.
    const int width = impl_->viewerPane->width();
    if (width > 0)
        QSettings().setValue(viewerWidthKey, double(width));
}

// Lays the grip over the empty stretch of the timeline's header. It has to be called again
// whenever the header's layout changes, since the grip doesn't follow by itself.
void EditorWindowController::placeDividerGrip()
{
    DividerGrip* grip = impl_->dividerGrip.data();
    if (!grip || !timeline_)
        return;
    const std::optional<Rect> gap = timeline_->headerGapRect();
    // No gap means that the header has no empty stretch left: the grip is hidden, or it would take
    // the mouse from the controls there.
    if (!gap) {
        grip->hide();
        return;
    }
    // The grip is a child of the timeline, so the gap's coordinates fit as they are. Fractions are
    // rounded outwards to whole pixels, so the whole gap is covered.
    grip->setGeometry(QRectF(gap->x, gap->y, gap->width, gap->height).toAlignedRect());
    grip->raise();
    grip->show();
}

// Stops what is running first and unhooks the observers after that, so that what stopping sets off
// still finds a connected editor.
void EditorWindowController::tearDown()
{
    // An import still under way compares its own copy of this number when it finishes, finds it
    // different and commits nothing.
    ++*impl_->generation;
    impl_->captions->dropPendingResults();
    if (ExportSheetController* sheet = impl_->exportSheet.data()) {
        // The sheet refers to this controller, so it is stopped and deleted here at once rather
        // than left for the event loop.
        sheet->stop();
        delete sheet;
    }
    impl_->camera->setOn(false);
    if (fullScreenPreview_)
        fullScreenPreview_->close();
    impl_->voiceover->stopRecording();
    impl_->voiceover->close();
    preview_->pause();
    impl_->camera->close();
    // Set after the steps above, because the code they set off may still need to work; what comes
    // later is turned away.
    impl_->tornDown = true;
    impl_->catalogObservation.reset();
    if (impl_->projectConnection)
        disconnect(impl_->projectConnection);
    // The preview reports to nobody from here on, whatever it still finishes.
    preview_->onTimeChange = nullptr;
    preview_->onPlayingChange = nullptr;
    preview_->onUnreadableSource = nullptr;
}

namespace {

// A pane button's picture: a white frame with one third filled, the third
// on the side where the pane sits.
QIcon paneIcon(bool leftThird)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 2.5));
    const QRectF frame(4, 6, 24, 20);
    painter.drawRoundedRect(frame, 4, 4);
    // Both fills keep 3 units from the frame, which spans 4 to 28 across and 6 to 26 down: the
    // left one starts at 7 and 9, the bottom one ends at 25 and 23.
    const QRectF third = leftThird ? QRectF(7, 9, 6, 14) : QRectF(7, 18, 18, 5);
    painter.fillRect(third, Qt::white);
    return QIcon(pixmap);
}

// The toolbar's two buttons in the same white line: a viewfinder (four
// corners) for the full-screen preview, a tray with an arrow out of it for
// Export. The desktop's icon theme may not match the dark window.
QIcon toolbarIcon(bool viewfinder)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (viewfinder) {
        const QRectF box(5, 7, 22, 18);
        const double arm = 6;
        for (const QPointF corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()}) {
            // The arms point towards the middle of the box. From the top left corner (5, 7) they
            // reach (5, 13) and (11, 7); from the top right corner (27, 7) they reach (27, 13) and
            // (21, 7).
            const double dx = corner.x() < box.center().x() ? arm : -arm;
            const double dy = corner.y() < box.center().y() ? arm : -arm;
            painter.drawPolyline(
                QPolygonF{QPointF(corner.x(), corner.y() + dy), corner, QPointF(corner.x() + dx, corner.y())});
        }
    } else {
        // The tray is left open at the top between 11 and 21, where the arrow passes through.
        painter.drawPolyline(QPolygonF{QPointF(11, 13), QPointF(7, 13), QPointF(7, 28), QPointF(25, 28),
                                       QPointF(25, 13), QPointF(21, 13)});
        painter.drawLine(QPointF(16, 4), QPointF(16, 20));
        painter.drawPolyline(QPolygonF{QPointF(11, 9), QPointF(16, 4), QPointF(21, 9)});
    }
    return QIcon(pixmap);
}

} // namespace

// Fills in the hooks through which the viewer asks and changes the editor. With no engine there is
// no player to show: viewer_ stays null, and the rest of the controller tests for that.
QWidget* EditorWindowController::makeViewer(QWidget* parent)
{
    PreviewEngine* engine = previewEngine();
    if (!engine)
        return makeStandIn(QStringLiteral("Viewer"), parent);
    QPointer<EditorWindowController> weak(this);
    ViewerViewController::Editor hooks;
    hooks.transport = impl_->transport;
    hooks.toggleCamera = [weak] {
        if (weak)
            weak->camera().setOn(!weak->camera().isOn());
    };
    // No controller or no live camera gives an empty list rather than an error.
    hooks.cameras = [weak] {
        LiveCamera* camera = weak ? weak->camera().camera() : nullptr;
        return camera ? camera->availableCameras() : std::vector<av::CaptureDevice>{};
    };
    hooks.currentCamera = [weak]() -> std::optional<av::CaptureDevice> {
        LiveCamera* camera = weak ? weak->camera().camera() : nullptr;
        return camera ? camera->camera() : std::nullopt;
    };
    hooks.chooseCamera = [weak](const av::CaptureDevice& device) {
        if (weak)
            weak->camera().choose(device);
    };
    hooks.document = impl_->document.data();
    // The viewer tells the size at which it draws the picture; the size is kept because the
    // full-screen preview opening or closing needs it again in updatePreviewRenderSize.
    hooks.pictureSizeChanged = [weak](int width, int height) {
        if (!weak)
            return;
        weak->viewerPictureSize_ = std::pair{width, height};
        weak->updatePreviewRenderSize();
    };
    // Put together afresh on each call, so the viewer sees the present selection, tools and frame.
    // With the editor gone it gets the default state.
    hooks.cropState = [weak] {
        CropMode::State state;
        if (!weak)
            return state;
        state.single = singleSelection(weak->selection_);
        state.clipToolIsCrop = weak->clipTool_ == ClipTool::crop;
        state.overlayToolIsCrop = weak->overlayTool_ == OverlayTool::crop;
        state.paused = !weak->preview_->isPlaying();
        state.cropEditsEnd = weak->cropEditsEnd_;
        state.frame = weak->shownFrame();
        return state;
    };
    hooks.loadedMedia = [weak](const UUID& id) -> LoadedMediaRef {
        if (!weak || !weak->document())
            return nullptr;
        // Two steps, since find answers a pointer to the catalog's entry: no entry becomes null
        // here, and the copied reference doesn't depend on the entry staying where it is.
        const LoadedMediaRef* found = weak->document()->catalog().loaded().find(id);
        return found ? *found : nullptr;
    };
    hooks.player = &engine->player();
    hooks.levels = engine->sharedLevels();
    hooks.engine = engine;
    // impl_ is the owner; it has to hold the host before the viewer gets it, because the canvas
    // keeps a weak reference.
    impl_->canvasHost = std::make_shared<CanvasHost>(*this);
    hooks.canvasEditor = impl_->canvasHost;
    hooks.toggleCropEditsEnd = [weak] {
        if (weak)
            weak->setCropEditsEnd(!weak->cropEditsEnd());
    };
    auto* viewer = new ViewerViewController(std::move(hooks), parent);
    viewer_ = viewer;
    connect(viewer, &QObject::destroyed, this, [this] { viewer_ = nullptr; });
    // updateLoopButtons shows looping by checking this button, which has no effect on a button
    // that isn't checkable.
    viewer->loopButton()->setCheckable(true);
    viewer->setInspectorView(EditorInspector::makeInspector(this, viewer));
    // The viewer is the receiver of these connections, so Qt drops them by itself when the viewer
    // is destroyed.
    connect(this, &EditorWindowController::projectRefreshed, viewer, &ViewerViewController::projectDidChange);
    connect(this, &EditorWindowController::catalogRefreshed, viewer, &ViewerViewController::projectDidChange);
    connect(this, &EditorWindowController::playheadChanged, viewer, &ViewerViewController::updateTimeDisplay);
    connect(this, &EditorWindowController::playingChanged, viewer, &ViewerViewController::setPlaying);
    connect(this, &EditorWindowController::cameraChanged, viewer, &ViewerViewController::setCameraOn);
    connect(this, &EditorWindowController::selectionChanged, viewer, &ViewerViewController::selectionDidChange);
    return viewer;
}

void EditorWindowController::buildToolbar(QMainWindow* window)
{
    auto* toolbar = new QToolBar(QStringLiteral("EditorToolbar"), window);
    toolbar->setObjectName(QStringLiteral("EditorToolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Keeps the main window from offering its menu for hiding toolbars on a right click.
    toolbar->setContextMenuPolicy(Qt::PreventContextMenu);

    auto* panes = new QWidget(toolbar);
    panes->setObjectName(QStringLiteral("panes"));
    auto* paneRow = new QHBoxLayout(panes);
    paneRow->setContentsMargins(0, 0, 0, 0);
    paneRow->setSpacing(0);
    const struct {
        Pane pane;
        QString title;
    } segments[] = {{Pane::library, QStringLiteral("Media Browser")}, {Pane::timeline, QStringLiteral("Timeline")}};
    for (const auto& segment : segments) {
        auto* button = new QToolButton(panes);
        button->setObjectName(segment.pane == Pane::library ? QStringLiteral("paneLibrary")
                                                             : QStringLiteral("paneTimeline"));
        button->setIcon(paneIcon(segment.pane == Pane::library));
        button->setAccessibleName(segment.title);
        button->setToolTip(QStringLiteral("Show or hide the ") + segment.title.toLower());
        button->setCheckable(true);
        // Only a shown pane's button stands on a face, as the viewer's loop
        // button does: a plain tool button draws every button raised, and
        // the hidden pane's then looked the lit one.
        button->setAutoRaise(true);
        button->setChecked(isPaneShown(segment.pane));
        // Copied out of the loop's table, because the callbacks below run long after the table is
        // gone.
        const Pane pane = segment.pane;
        // clicked is sent for the user's clicks and not for setChecked, so the update from
        // panesChanged below can't come back here and change the pane again.
        connect(button, &QToolButton::clicked, this, [this, pane](bool shown) { setPaneShown(pane, shown); });
        connect(this, &EditorWindowController::panesChanged, button,
                [this, button, pane] { button->setChecked(isPaneShown(pane)); });
        paneRow->addWidget(button);
    }
    toolbar->addWidget(panes);

    // An empty widget that takes the spare width pushes the buttons added after it to the right
    // end.
    auto* space = new QWidget(toolbar);
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(space);

    // The items are named by their identifiers, not by their actions: the
    // window's command validation disables actions named after a command,
    // and these buttons stay clickable (Export on an empty movie does nothing).
    const auto addButton = [&](const QString& identifier, const QString& action, const QString& label,
                               const QIcon& icon) {
        QAction* button = toolbar->addAction(icon, label);
        button->setObjectName(identifier);
        button->setToolTip(label);
        // Goes through perform like a menu command, so a refusal is told and typing is committed
        // here as well.
        connect(button, &QAction::triggered, this, [this, action, button] { perform(action, button); });
        return button;
    };
    addButton(QStringLiteral("fullScreenPreview"), QStringLiteral("toggleFullScreenPreview:"),
              QStringLiteral("Full-Screen Preview"), toolbarIcon(true));
    addButton(QStringLiteral("export"), QStringLiteral("exportVideo:"), QStringLiteral("Export"), toolbarIcon(false));
    window->addToolBar(Qt::TopToolBarArea, toolbar);
}

// ---- Refreshes ----

void EditorWindowController::projectDidChange()
{
    // One copy serves the checks that follow, so they agree on the same state. The order matters:
    // selection and playhead are made valid for the changed project before projectRefreshed lets
    // the panes read them.
    const Project current = project();
    // A skimmed item that has left the project (removed from it, or undone
    // away) can't be under the pointer any more: its picture gives the
    // viewer back to the project, or it would stay there until playback.
    if (viewer_ && viewer_->skimmedMediaID() && !current.mediaItem(*viewer_->skimmedMediaID()))
        skimLibraryMedia(std::nullopt, 0);
    // Items that are no longer in the project are dropped from the selection. It is set again only
    // if something was dropped; otherwise each edit would count as a change of selection.
    SelectionSet pruned = pruneSelection(selection_, current);
    if (pruned != selection_)
        setSelection(std::move(pruned));
    // The playhead may stand at the end itself: in a movie cut to 300 frames a playhead at 350
    // comes to 300, and one at 300 stays.
    const std::int64_t total = current.totalFrames();
    if (playhead_ > total) {
        playhead_ = total;
        emit playheadChanged();
        // The preview comes to the frame the playhead was held to, not back
        // to where it was should the movie grow again (an undo).
        if (!preview_->isPlaying())
            preview_->seek(shownFrame());
    }
    // The selected item may have moved although the selection is the same, so the frame shown for
    // it is worked out again.
    selectionDidChange();
    emit projectRefreshed();
    startMediaJobs();
    // A need that failed before (a clip reversed again) is told when it
    // comes back, if it hasn't been told yet.
    tellDerivedTroubles();
    tellLostSound();
    // Comes last and compares first, so an edit that changes nothing visible doesn't make the
    // preview build its composition again.
    syncPreview();
}

namespace {

// The catalog's loaded media of the project's items, in its order; null
// where one isn't loaded.
std::vector<LoadedMediaRef> mediaAsRead(const Project& project, ProjectDocument* document)
{
    // The nulls keep the list in step with the project's media. Two such lists for the same
    // project differ when an item's media was loaded, dropped or read again, which is how a still
    // made from older files is found out.
    std::vector<LoadedMediaRef> media;
    media.reserve(project.media.size());
    for (const MediaItem& item : project.media) {
        const LoadedMediaRef* loaded = document ? document->catalog().loaded().find(item.id) : nullptr;
        media.push_back(loaded ? *loaded : nullptr);
    }
    return media;
}

} // namespace

void EditorWindowController::catalogDidChange()
{
    // Jobs can depend on media that has just loaded, so they are looked for again on each change
    // of the catalog.
    startMediaJobs();
    tellDerivedTroubles();
    tellLostSound();
    emit catalogRefreshed();
    if (viewer_)
        viewer_->mediaDidChange();
    // A transition's still under the pointer is of the files it was drawn
    // from: one read again for its item is drawn again.
    if (libraryPreview_ && impl_->transitionPreviewer && impl_->transitionPreviewer->key &&
        impl_->transitionPreviewer->key->media !=
            mediaAsRead(impl_->transitionPreviewer->key->project, impl_->document.data()))
        if (const auto* shown = std::get_if<LibraryPreview::Transition>(&libraryPreview_->value))
            previewLibraryTransition(shown->kind, shown->progress);
    // The preview is updated without the comparison of syncPreview: the project may be equal to
    // the last one while the media under it has changed, and comparing would keep the old media on
    // show.
    const ShownState state = shownState();
    impl_->previewedProject = ravelmoss::shownProject(project(), state);
    impl_->previewedLeftOut = leftOut(project(), state);
    preview_->update(*impl_->previewedProject, catalogSnapshot(), impl_->previewedLeftOut);
}

// The way from the preview to the editor. The playhead just follows and nothing is sought, as a
// seek from here would go back to the preview that has reported the time.
void EditorWindowController::previewTimeDidChange(std::int64_t frame)
{
    playhead_ = frame;
    emit playheadChanged();
}

void EditorWindowController::previewPlayingDidChange(bool playing)
{
    emit playingChanged(playing);
}

// ---- Selection ----

void EditorWindowController::setSelection(SelectionSet selection)
{
    // The old selection is moved out and handed to select, which compares the two and does nothing
    // further when they are equal.
    SelectionSet previous = std::move(selection_);
    selection_ = std::move(selection);
    select(previous);
}

void EditorWindowController::setSelectionInPlace(SelectionSet selection)
{
    keepingPreviewOnPlayhead([&] { setSelection(std::move(selection)); });
}

void EditorWindowController::keepingPreviewOnPlayhead(const std::function<void()>& change)
{
    // The earlier value is restored after the change, so one such call inside another doesn't end
    // the outer one's effect.
    const bool was = selectsInPlace_;
    selectsInPlace_ = true;
    change();
    selectsInPlace_ = was;
    // An item shown before (the same one selected earlier, say) gives the
    // preview back to the playhead too.
    if (!selectionFrame_)
        return;
    // Both are needed: clearing the frame returns the preview to the playhead, and no longer
    // following keeps selectionDidChange from bringing the item's frame back at the next edit.
    followsSelection_ = false;
    selectionFrame_.reset();
    // A frame under the pointer goes first; the preview then comes to the playhead when the skim
    // ends.
    if (!skimFrame_) {
        preview_->seek(playhead_);
        emit playheadChanged();
    }
}

void EditorWindowController::select(const SelectionSet& previous)
{
    if (selection_ == previous)
        return;
    // A new selection starts at the beginning of its move. The refresh lets the panes redraw what
    // they showed for the end, and is sent only if the end was being edited.
    const bool wasEditingEnd = cropEditsEnd_;
    cropEditsEnd_ = false;
    if (wasEditingEnd)
        emit projectRefreshed();
    // A selection made in place leaves the preview on the playhead, and
    // takes it back there from an item shown before.
    followsSelection_ = !selectsInPlace_;
    // The frame to show is settled first, then the title's reveal may move the playhead, and the
    // signal goes out last, so its listeners read the final frame.
    selectionDidChange();
    revealSelectedTitle();
    emit selectionChanged();
}

// Works out selectionFrame_, the frame the paused preview shows for a single selected item the
// playhead is not on. The playhead stays where it is. It also runs after edits, when the item's
// span may have changed.
void EditorWindowController::selectionDidChange()
{
    std::optional<std::int64_t> target;
    const auto single = singleSelection(selection_);
    if (followsSelection_ && !preview_->isPlaying() && single) {
        // With the playhead at 20, a clip spanning 100 to 150 shows frame 100, and a transition
        // spanning 90 to 110 shows its middle, 100. An item that has left the project has no span
        // and sets no target.
        const auto span = single->frameSpan(project());
        if (span && !span->isEmpty() && !span->contains(playhead_))
            target = single->kind == Selection::Kind::transition ? (span->start + span->end) / 2 : span->start;
    }
    if (target) {
        // The same target again needs no second seek, so edits that don't move the item leave the
        // preview alone.
        if (selectionFrame_ == target)
            return;
        selectionFrame_ = target;
    } else {
        if (!selectionFrame_)
            return;
        selectionFrame_.reset();
    }
    if (!skimFrame_) {
        preview_->seek(selectionFrame_.value_or(playhead_));
        emit playheadChanged();
    }
}

// Selecting a title or one of its effects brings the playhead to a frame where it can be seen, but
// leaves the playhead alone when it already stands within the title or effect, except for an
// effect with a move, whose start is shown in any case.
void EditorWindowController::revealSelectedTitle()
{
    const auto single = singleSelection(selection_);
    if (!single)
        return;
    const Project current = project();
    if (single->kind == Selection::Kind::textEffect) {
        const auto found = current.textEffect(single->id);
        if (!found)
            return;
        const auto& [title, effect] = *found;
        if (effect.move) {
            showTextEffectMoveEnd(false);
            return;
        }
        // Picks the frame that shows the effect best. For an effect starting at frame 110 and
        // lasting 30, the last frame, 139, is taken; with a positive "out" value the first, 110;
        // for the kinds below with an entrance of 12, frame 122. An entrance longer than the
        // effect is held to its last frame.
        std::int64_t offset = effect.duration - 1;
        if (effect.value("out") > 0)
            offset = 0;
        else if (effect.kind == TextEffectKind::flyFromCamera || effect.kind == TextEffectKind::move
                 || (effect.kind == TextEffectKind::wave && effect.value("repeat") != 0))
            offset = std::min(effect.duration - 1, effect.entrance);
        const FrameSpan span{title.start + effect.start, title.start + effect.start + effect.duration};
        if (!span.contains(playhead_))
            setPlayhead(span.start + offset);
        return;
    }
    if (single->kind == Selection::Kind::text) {
        const auto index = current.textIndex(single->id);
        if (!index)
            return;
        const TextOverlay& title = current.texts[*index];
        if (playhead_ < title.start || playhead_ >= title.start + title.duration) {
            // The first frame with the whole text in, but no later than the title's last frame:
            // for a title at 100 lasting 60, a value of 15 gives 115 and one of 80 gives 159. The
            // inner maximum keeps a title without length at offset 0.
            const std::int64_t fullyIn =
                std::min(title.fullyInFrame(), std::max<std::int64_t>(title.duration - 1, 0));
            setPlayhead(title.start + fullyIn);
        }
    }
}

void EditorWindowController::setCropEditsEnd(bool editsEnd)
{
    if (cropEditsEnd_ == editsEnd)
        return;
    cropEditsEnd_ = editsEnd;
    // No edit is made here; the signal is used because its listeners redraw the canvas, panels and
    // preview for the other end of the move.
    emit projectRefreshed();
}

void EditorWindowController::setLiveTextID(std::optional<UUID> id)
{
    // Compared before the move below, which leaves `id` without a value to rely on.
    const bool same = id == liveTextID_;
    liveTextID_ = std::move(id);
    if (!same)
        refreshPreview();
}

// Works as setLiveTextID does, for an overlay. Both ids are part of shownState, so a change in
// either alters what the preview is handed.
void EditorWindowController::setLiveOverlayID(std::optional<UUID> id)
{
    const bool same = id == liveOverlayID_;
    liveOverlayID_ = std::move(id);
    if (!same)
        refreshPreview();
}

// Hands the preview the shown project without comparing, and records what was handed over so that
// the next syncPreview compares with it.
void EditorWindowController::refreshPreview()
{
    const ShownState state = shownState();
    impl_->previewedProject = ravelmoss::shownProject(project(), state);
    impl_->previewedLeftOut = leftOut(project(), state);
    preview_->update(*impl_->previewedProject, catalogSnapshot(), impl_->previewedLeftOut);
}

// ---- Playhead ----

std::int64_t EditorWindowController::shownFrame() const
{
    // With the playhead at 20, a selected item shown at 100 and the pointer at 57, this is 57;
    // when the skim ends it is 100, and once the selection's frame is cleared it is 20.
    return skimFrame_.value_or(selectionFrame_.value_or(playhead_));
}

// A deliberate move of the playhead beats the other sources of the shown frame: the skim and the
// selection's frame are cleared and playback pauses.
void EditorWindowController::setPlayhead(std::int64_t frame)
{
    const std::int64_t total = project().totalFrames();
    skimFrame_.reset();
    followsSelection_ = false;
    // Held to the movie's frames, so callers may pass values out of range: in a movie of 300
    // frames, 400 becomes 299 and -5 becomes 0. An empty movie gives 0.
    frame = frame < 0 ? 0 : std::min(frame, std::max<std::int64_t>(total - 1, 0));
    selectionFrame_.reset();
    // Paused before the playhead is set: should the preview report a time while it pauses, the
    // value set below still stands.
    preview_->pause();
    playhead_ = frame;
    emit playheadChanged();
    preview_->seek(frame);
}

// Shows a frame without moving the playhead; no value ends the skim and returns to the selection's
// frame or the playhead. Playback ignores it, because a seek would disturb the running movie.
void EditorWindowController::setSkimFrame(std::optional<std::int64_t> frame)
{
    if (preview_->isPlaying())
        return;
    std::int64_t target = 0;
    if (frame) {
        // The same frame again costs no seek, as when the pointer moves within one frame's width.
        if (skimFrame_ == frame)
            return;
        skimFrame_ = frame;
        target = *frame;
    } else {
        if (!skimFrame_)
            return;
        skimFrame_.reset();
        target = selectionFrame_.value_or(playhead_);
    }
    preview_->seek(target);
    emit playheadChanged();
}

void EditorWindowController::goToBeginning()
{
    setPlayhead(0);
}

void EditorWindowController::goToEnd()
{
    setPlayhead(std::max<std::int64_t>(project().totalFrames() - 1, 0));
}

// Shows a library item in the viewer in place of the movie. No item, an item not loaded, one that
// is sound alone and a running playback all lead to the same end: a skim in progress is ended.
void EditorWindowController::skimLibraryMedia(std::optional<UUID> mediaID, double seconds)
{
    if (!viewer_)
        return;
    if (mediaID && !preview_->isPlaying() && document()) {
        const Project current = project();
        const auto media = current.mediaItem(*mediaID);
        const LoadedMediaRef* loaded = document()->catalog().loaded().find(*mediaID);
        if (media && media->kind != MediaKind::audio && loaded) {
            viewer_->showMediaSkim(*media, *loaded, seconds);
            return;
        }
    }
    if (viewer_->isSkimmingMedia())
        viewer_->endMediaSkim();
}

void EditorWindowController::showTextEffectMoveEnd(bool end)
{
    // Set before the checks, so the end chosen is kept even when the selection has no move to
    // show.
    setCropEditsEnd(end);
    const auto single = singleSelection(selection_);
    if (!single || single->kind != Selection::Kind::textEffect)
        return;
    const auto found = project().textEffect(single->id);
    if (!found || !found->second.move)
        return;
    const auto& [title, effect] = *found;
    // The playhead never goes before the frame where the text is fully in, or the move would be
    // shown with part of its title missing. For a title at 100 lasting 90, with its text in at 20
    // and a move from 10 lasting 30, the start is shown at 120 and the end at 140.
    const std::int64_t fullyIn = title.firstEntranceStart() ? title.fullyInFrame() : 0;
    const std::int64_t t = end ? effect.start + effect.duration : effect.start;
    const std::int64_t offset = std::clamp(std::max(fullyIn, t), std::int64_t{0},
                                           std::max<std::int64_t>(title.duration - 1, 0));
    setPlayhead(title.start + offset);
}

void EditorWindowController::showOverlayMoveEnd(bool end)
{
    setCropEditsEnd(end);
    const auto single = singleSelection(selection_);
    if (!single || single->kind != Selection::Kind::overlay)
        return;
    const Project current = project();
    const auto index = current.overlayIndex(single->id);
    if (!index || !current.overlays[*index].move)
        return;
    const OverlayClip& overlay = current.overlays[*index];
    // The end of a move can lie one past the overlay's last frame, where the overlay is gone. For
    // an overlay at 200 lasting 60 with a move from 10 lasting 50, the end is 60, held to 59, so
    // frame 259 is shown.
    const std::int64_t t = end ? overlay.move->start + overlay.move->duration : overlay.move->start;
    const std::int64_t offset = std::clamp(t, std::int64_t{0}, std::max<std::int64_t>(overlay.duration - 1, 0));
    setPlayhead(overlay.start + offset);
}


// ---- Playback ----

void EditorWindowController::togglePlayback()
{
    // While a voiceover records, Play stops the recording and nothing else.
    if (impl_->voiceover->isRecording()) {
        impl_->voiceover->stopRecording();
        return;
    }
    // Turned off before anything else, also for an empty movie, as the live picture and the movie
    // share the viewer. It must precede setLibraryPreview below, which would pass its value to a
    // running camera.
    impl_->camera->setOn(false);
    if (project().totalFrames() <= 0)
        return;
    if (!preview_->isPlaying()) {
        // Typing into a title holds the movie still: it ends as the movie
        // plays on, however Play was asked for (the viewer's button takes
        // no keyboard from the title), and the preview draws the title
        // where it lies.
        finishTitleTyping();
        if (timeline_)
            timeline_->hideSkimmer();
        // Clears what the pointer was showing in the viewer, or a library picture would stay over
        // the playing movie.
        skimLibraryMedia(std::nullopt, 0);
        setLibraryPreview(std::nullopt);
        if (selectionFrame_) {
            // Playback starts at the playhead, not at the item shown.
            selectionFrame_.reset();
            followsSelection_ = false;
        }
        // The preview may stand on a skimmed or selected item's frame, so it is brought to the
        // playhead before it starts.
        preview_->seek(playhead_);
    }
    preview_->togglePlay();
}

// The preview's own state is the one turned over; the stored setting and the buttons are written
// from it.
void EditorWindowController::toggleLoopPlayback()
{
    const bool loops = !preview_->loops();
    preview_->setLoops(loops);
    QSettings().setValue(loopPlaybackKey, loops);
    updateLoopButtons();
}

void EditorWindowController::updateLoopButtons()
{
    // Checked is how a tool button shows the accent tint of "on".
    if (viewer_)
        viewer_->loopButton()->setChecked(preview_->loops());
    if (fullScreenPreview_)
        fullScreenPreview_->setLooping(preview_->loops());
}

bool EditorWindowController::loops() const
{
    return preview_->loops();
}

// ---- Shown project ----

void EditorWindowController::setLibraryPreview(std::optional<LibraryPreview> preview)
{
    if (impl_->camera->isOn()) {
        // The camera tries a hovered effect; the project and the viewer stay.
        impl_->camera->setHovered(std::move(preview));
        return;
    }
    // During playback a hover counts as none, which also ends a preview left from before.
    if (preview_->isPlaying())
        preview.reset();
    const std::optional<LibraryPreview> old = libraryPreview_;
    if (!preview) {
        if (!old)
            return;
        libraryPreview_.reset();
        if (viewer_ && viewer_->isPreviewingLibrary())
            viewer_->endLibraryPreview();
    } else {
        if (preview == old)
            return;
        // Stored before the viewer and the renderer are told, since both shownState and the late
        // answer to a transition's frames read this field.
        libraryPreview_ = preview;
        // The viewer enters its preview mode once; moving from one item to the next just changes
        // what is shown.
        if (!old && viewer_)
            viewer_->beginLibraryPreview();
        if (const auto* transition = std::get_if<LibraryPreview::Transition>(&preview->value)) {
            previewLibraryTransition(transition->kind, transition->progress);
        } else if (const auto* effect = std::get_if<LibraryPreview::Effect>(&preview->value);
                   effect && project().clips.size() == 0) {
            // An empty movie would show nothing: the effect on the sample picture.
            if (viewer_)
                if (auto still = transitionPreviewer().renderEffectSample(effect->kind, effect->progress, project()))
                    viewer_->setLibraryImage(std::move(*still));
        } else if (viewer_ && viewer_->isPreviewingLibrary()) {
            // The movie itself shows the hovered title or effect.
            viewer_->setLibraryImage(std::nullopt);
        }
    }
    // A transition is shown as a still: between none and a transition the
    // shown project is the same.
    const auto changesProject = [](const std::optional<LibraryPreview>& value) {
        return value && !std::holds_alternative<LibraryPreview::Transition>(value->value);
    };
    // The old value counts as well as the new: going from an effect to a transition has to take
    // the effect out of the shown project again.
    if (changesProject(old) || changesProject(libraryPreview_))
        refreshPreview();
}

TransitionPreviewer& EditorWindowController::transitionPreviewer()
{
    if (!impl_->transitionPreviewer)
        impl_->transitionPreviewer = std::make_unique<TransitionPreviewer>();
    return *impl_->transitionPreviewer;
}

// Draws a still of the transition between two frames taken from the movie. The frames may arrive
// later, so this can end without a picture and be called again by the previewer once they are
// there.
void EditorWindowController::previewLibraryTransition(TransitionKind kind, double progress)
{
    const Project current = project();
    ProjectDocument* document = impl_->document.data();
    const std::optional<std::int64_t> boundary =
        TransitionPreviewer::previewBoundary(current, singleSelection(selection_), playhead_);

    // The texts already written for the boundary, when it uses this kind.
    std::optional<std::vector<std::string>> script;
    // The checks keep the boundary within the clips before it is used as an index. Texts are
    // looked up just when the transition already there is of the hovered kind; otherwise none were
    // written for it and the renderer gets no script.
    if (boundary && document && *boundary >= 0 && std::size_t(*boundary) < current.clips.size()) {
        const auto& outgoing = current.clips[std::size_t(*boundary)].transitionOut;
        if (outgoing && outgoing->kind == kind) {
            MediaCatalog& catalog = document->catalog();
            const auto requests = CompositionBuilder::scriptRequests(current, catalog.loaded());
            if (const auto found = requests.find(*boundary); found != requests.end())
                if (const TransitionScript* written = catalog.scripts().find(found->second))
                    script = written->lines;
        }
    }

    TransitionPreviewer& previewer = transitionPreviewer();
    // Kind and progress are left out of the key on purpose: moving over the same boundary draws
    // from the same two frames, and new ones are fetched when the project, the boundary or the
    // media changes.
    const TransitionPreviewer::Key key{current, boundary, mediaAsRead(current, document)};
    if (previewer.key != key) {
        previewer.key = key;
        previewer.frames.reset();
        std::unordered_map<UUID, LoadedMediaRef> media;
        if (document)
            for (const auto& [id, loaded] : document->catalog().loaded())
                media.emplace(id, loaded);
        QPointer<EditorWindowController> weak(this);
        // The answer draws whatever transition is hovered by then, not the one that asked. Its key
        // matches, so the second pass skips this block and goes straight to the drawing.
        previewer.update(key, media, [weak] {
            if (!weak || !weak->libraryPreview_)
                return;
            if (const auto* shown = std::get_if<LibraryPreview::Transition>(&weak->libraryPreview_->value))
                weak->previewLibraryTransition(shown->kind, shown->progress);
        });
    }
    // The frames are still being fetched; the callback above comes back here when they are ready.
    if (!previewer.frames)
        return;
    TransitionPreviewer::Frames& frames = *previewer.frames;
    std::optional<image::Image> matte;
    // This kind needs the person cut out of the outgoing picture; the others are drawn without a
    // matte.
    if (kind == TransitionKind::rearProjection) {
        // Found once per pair of pictures, however the pointer moves.
        if (!frames.person)
            frames.person = TransitionRenderer::personMatte(frames.from);
        matte = frames.person;
    }
    const image::Image picture = TransitionRenderer::renderLit(frames.from, frames.to, kind, progress, frames.canvas,
                                                               std::nullopt, std::nullopt, std::nullopt, script, matte);
    auto still = SamplePictures::renderPicture(picture, int(frames.canvas.width), int(frames.canvas.height));
    if (still && viewer_)
        viewer_->setLibraryImage(std::move(*still));
}

// Asks the canvas's own geometry which title it poses, so the preview leaves out just the title
// the canvas draws. While playing the canvas poses none.
std::optional<UUID> EditorWindowController::posedTextID() const
{
    if (preview_->isPlaying())
        return std::nullopt;
    CanvasState state;
    state.hasEditor = true;
    state.project = project();
    state.shownFrame = shownFrame();
    state.selection = selection_;
    state.cropEditsEnd = cropEditsEnd_;
    state.paused = true;
    // An empty rectangle will do, as the title's identity is asked for and not a place on screen.
    return CanvasGeometry(std::move(state), Rect{}).posedTitleID();
}

// Gathers what, besides the project, decides the preview's picture. Whatever is added here has to
// be followed by a sync or refresh where it changes, or the preview keeps the old picture.
ShownState EditorWindowController::shownState() const
{
    // The full-screen preview shows the viewer's player with no canvas over it.
    return {liveTextID_, posedTextID(), liveOverlayID_, libraryPreview_, playhead_, selection_, !fullScreenPreview_};
}

Project EditorWindowController::shownProject() const
{
    // The qualified name is needed: inside the class the plain one finds this method, not the free
    // function.
    return ravelmoss::shownProject(project(), shownState());
}

void EditorWindowController::syncPreview()
{
    const ShownState state = shownState();
    Project shown = ravelmoss::shownProject(project(), state);
    LeftOut out = leftOut(project(), state);
    // Both parts are compared, as a title can move between the preview and the canvas while the
    // shown project stays equal.
    if (impl_->previewedProject == shown && impl_->previewedLeftOut == out)
        return;
    impl_->previewedProject = std::move(shown);
    impl_->previewedLeftOut = std::move(out);
    preview_->update(*impl_->previewedProject, catalogSnapshot(), impl_->previewedLeftOut);
}

// Connected to frequent signals such as playheadChanged, so it first checks whether what the
// preview leaves out has changed, and does nothing for a plain move of the playhead.
void EditorWindowController::syncLeftOut()
{
    if (impl_->tornDown || leftOut(project(), shownState()) == impl_->previewedLeftOut)
        return;
    syncPreview();
}

// ---- Full-screen preview ----

void EditorWindowController::toggleFullScreenPreview()
{
    // Closing leads to the onClose callback below, which clears the pointer and syncs the preview,
    // so nothing more is done here.
    if (fullScreenPreview_) {
        fullScreenPreview_->close();
        return;
    }
    QMainWindow* window = impl_->window.data();
    if (!window)
        return;
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // No canvas lies over the full-screen picture, so text still being typed is committed first
    // and drawn by the preview.
    finishTitleEditing(viewer_);
    if (timeline_)
        timeline_->hideSkimmer();

    QPointer<EditorWindowController> weak(this);
    FullScreenPreviewController::Editor hooks;
    hooks.transport = impl_->transport;
    hooks.isCameraOn = [weak] { return weak && weak->camera().isOn(); };
    hooks.moveCamera = [weak](QWidget* place) {
        if (weak)
            weak->camera().placeView(place);
    };
    hooks.activateEditor = [weak] {
        if (QMainWindow* editorWindow = weak ? weak->window() : nullptr) {
            editorWindow->raise();
            editorWindow->activateWindow();
        }
    };
    // Without an engine the player hooks keep their defaults.
    if (PreviewEngine* engine = previewEngine()) {
        hooks.player = &engine->player();
        hooks.engine = engine;
    }

    auto* fullScreen = new FullScreenPreviewController(std::move(hooks), screen);
    fullScreen->setAttribute(Qt::WA_DeleteOnClose);
    fullScreen->onClose = [weak, fullScreen] {
        // The captured pointer is compared, not followed: a window that closes late must not clear
        // the pointer to a newer one.
        if (weak && weak->fullScreenPreview_ == fullScreen) {
            // Cleared first, because the two calls after it look at this field to find out whether
            // the full-screen preview is still there.
            weak->fullScreenPreview_ = nullptr;
            weak->syncLeftOut();
            weak->updatePreviewRenderSize();
            emit weak->commandsChanged();
        }
    };
    fullScreenPreview_ = fullScreen;
    connect(this, &EditorWindowController::projectRefreshed, fullScreen, &FullScreenPreviewController::projectDidChange);
    connect(this, &EditorWindowController::playheadChanged, fullScreen, &FullScreenPreviewController::updateTime);
    connect(this, &EditorWindowController::playingChanged, fullScreen, &FullScreenPreviewController::setPlaying);
    connect(this, &EditorWindowController::cameraChanged, fullScreen, &FullScreenPreviewController::setCameraOn);
    // Comes after fullScreenPreview_ is set: shownState now says that no canvas is over the
    // player, so a title the canvas was posing goes back into the preview's picture.
    syncLeftOut();
    fullScreen->present();
    updatePreviewRenderSize();
    emit commandsChanged();
}

// Limits the size at which frames are drawn to what the viewer or the full-screen preview can
// show. It is called when the picture's size changes and when the full-screen preview opens or
// closes.
void EditorWindowController::updatePreviewRenderSize()
{
    PreviewEngine* engine = previewEngine();
    if (!engine)
        return;
    // The reference keeps the returned project alive until the end of this function.
    const Project& shown = project();
    if (shown.width <= 0 || shown.height <= 0)
        return;
    // The share of the canvas's size the largest picture on show needs.
    double needed = 0;
    bool known = false;
    if (viewerPictureSize_) {
        needed = std::max(double(viewerPictureSize_->first) / double(shown.width),
                          double(viewerPictureSize_->second) / double(shown.height));
        known = true;
    }
    if (fullScreenPreview_) {
        QScreen* screen = fullScreenPreview_->screen();
        if (!screen) {
            known = false;
        } else {
            const QSize pixels = screen->geometry().size() * screen->devicePixelRatio();
            // The picture fits the screen whole, so the tighter side decides. A 1080 by 1920
            // project on 2560 by 1440 pixels needs the smaller of 2.37 and 0.75, which is 0.75.
            needed = std::max(needed, std::min(double(pixels.width()) / double(shown.width),
                                               double(pixels.height()) / double(shown.height)));
        }
    }
    // A few steps only, so that dragging the window's edge doesn't make the
    // preview redraw at every pixel of the way.
    static constexpr double steps[] = {0.25, 1.0 / 3, 0.5, 2.0 / 3, 0.75};
    // Full size unless a smaller step is known to be enough. A 1920 by 1080 project shown at 800
    // by 450 needs 0.417 and gets the step 0.5, 960 by 540; a need above 0.75, or an unknown one,
    // lifts the limit.
    double step = 1;
    if (known)
        for (double s : steps)
            if (s >= needed) {
                step = s;
                break;
            }
    if (step >= 1)
        engine->setMaximumRenderSize(std::nullopt);
    else
        engine->setMaximumRenderSize(std::pair{int(std::ceil(double(shown.width) * step)),
                                               int(std::ceil(double(shown.height) * step))});
}

// ---- Voiceover ----

// ---- Media ----

MediaSources EditorWindowController::catalogSnapshot() const
{
    if (ProjectDocument* document = impl_->document.data())
        return document->catalog().mediaSources();
    return {};
}

// No value means that the catalog has no waveform for the item, or that there is no document; the
// caller draws without one.
std::optional<Waveform> EditorWindowController::waveform(const UUID& mediaID) const
{
    ProjectDocument* document = impl_->document.data();
    if (!document)
        return std::nullopt;
    const auto& waveforms = document->catalog().waveforms();
    if (const Waveform* found = waveforms.find(mediaID))
        return *found;
    return std::nullopt;
}

// The numbers are clip indexes, each standing for the transition out of that clip, and hold for
// the project as it is now. An edit that moves clips makes an earlier result out of date.
std::set<std::int64_t> EditorWindowController::writingTransitionBoundaries() const
{
    std::set<std::int64_t> writing;
    ProjectDocument* document = impl_->document.data();
    if (!document)
        return writing;
    MediaCatalog& catalog = document->catalog();
    for (const auto& [index, request] : CompositionBuilder::scriptRequests(project(), catalog.loaded()))
        if (catalog.isWriting(request))
            writing.insert(index);
    return writing;
}

void EditorWindowController::startMediaJobs()
{
    ProjectDocument* document = impl_->document.data();
    if (!document)
        return;
    MediaCatalog& catalog = document->catalog();
    const QVariant stored = QSettings().value(QStringLiteral("CaptionsLanguage"));
    // A stored value counts only if it is a string; with nothing stored, or another type, the
    // fallback language is used.
    const QString locale =
        stored.typeId() == QMetaType::QString ? stored.toString() : CaptionLanguages::shared().fallback();
    const MediaJobs jobs = MediaJobs::of(document->project(), catalog.loaded(), locale.toStdString());
    // The catalog tells only when a job ends: the timeline is told here that
    // a boundary's texts are being written, so it draws it busy.
    if (jobs.sendTo(catalog) && timeline_)
        timeline_->refresh();
}

// A file the preview fails to read is passed to the catalog, which is where the state of the media
// is kept; what follows arrives through catalogDidChange.
void EditorWindowController::sourceUnreadable(const std::string& path)
{
    if (ProjectDocument* document = impl_->document.data(); document && !impl_->tornDown)
        document->catalog().readerFailed(path);
}

void EditorWindowController::importMedia()
{
    QWidget* parent = impl_->window.data();
    if (!parent)
        return;
    QStringList patterns;
    for (const std::string& extension : MediaImporter::importableExtensions())
        patterns << QStringLiteral("*.") + QString::fromStdString(extension);
    const QStringList paths = FileChooser::shared().chooseFiles(
        parent, QStringLiteral("Choose videos or images to add to the project."), FilePanels::importFolder(),
        QStringLiteral("Videos, images and sound (%1)").arg(patterns.join(QLatin1Char(' '))));
    if (paths.isEmpty())
        return;
    // The first file stands for all of them, and the folder is remembered whether or not the
    // import succeeds.
    FilePanels::rememberImportFolder(QFileInfo(paths.front()).absolutePath());
    importFiles(paths);
}

// Splits the paths into files the project already has and new ones, which the catalog loads on its
// own time. `done` gets both kinds in the order of the paths; it gets an empty list without a
// document, and isn't called if the editor was torn down meanwhile.
void EditorWindowController::importFiles(const QStringList& paths, std::function<void(std::vector<MediaItem>)> done)
{
    ProjectDocument* document = impl_->document.data();
    if (!document) {
        if (done)
            done({});
        return;
    }
    // A file counts as known when a media item has exactly its path.
    const Project current = document->project();
    std::vector<MediaItem> known;
    std::vector<std::string> fresh;
    std::vector<std::string> order;
    for (const QString& path : paths) {
        const std::string text = pathBytes(path);
        order.push_back(text);
        const auto found = std::find_if(current.media.begin(), current.media.end(),
                                        [&](const MediaItem& item) { return item.path == text; });
        if (found != current.media.end())
            known.push_back(*found);
        else
            fresh.push_back(text);
    }
    QPointer<EditorWindowController> weak(this);
    // The number is kept beside a weak pointer to the counter: the callback can thus tell a
    // destroyed controller from one that was torn down but still exists.
    std::weak_ptr<int> alive = impl_->generation;
    const int generation = *impl_->generation;
    document->catalog().addMedia(fresh, [weak, alive, generation, known, order, done](MediaCatalog::AddedMedia added) {
        // A closed editor commits nothing and answers nobody.
        const auto stillAlive = alive.lock();
        if (!weak || !stillAlive || *stillAlive != generation)
            return;
        // The first refusal, then what was left out of each file that
        // opened (a movie's sound that can't be read), told once, here.
        std::string told;
        // Messages are joined with an empty line between them and shown in one box.
        const auto tell = [&](const std::string& message) { told += (told.empty() ? "" : "\n\n") + message; };
        if (!added.errors.empty())
            tell(errorDescription(added.errors.front()));
        if (ProjectDocument* document = weak->impl_->document.data())
            for (const MediaItem& item : added.items)
                if (const LoadedMediaRef* media = document->catalog().loaded().find(item.id); media && *media)
                    if (auto notice = MediaImporter::notice(**media))
                        tell(*notice);
        std::optional<std::string> firstError;
        if (!told.empty())
            firstError = told;
        weak->commitImport(known, std::move(added.items), firstError, order, done);
    });
}

void EditorWindowController::commitImport(const std::vector<MediaItem>& known, std::vector<MediaItem> made,
                                          const std::optional<std::string>& firstError,
                                          const std::vector<std::string>& order,
                                          const std::function<void(std::vector<MediaItem>)>& done)
{
    if (!made.empty()) {
        // The edit is named after the count: one file gives "Import Media", three give "Import 3
        // Media Files". All of them are added in a single edit.
        const QString name = made.size() == 1 ? QStringLiteral("Import Media")
                                              : QStringLiteral("Import %1 Media Files").arg(made.size());
        if (ProjectDocument* document = impl_->document.data())
            document->edit(name, std::nullopt, [&](Project& project) {
                for (const MediaItem& item : made)
                    project.media.append(item);
            });
    }
    // Only the first refusal is shown (with what was left out of the files
    // that opened); the files that opened are in already.
    if (firstError)
        presentError(impl_->window.data(), QString::fromStdString(*firstError));
    // Known items come first and new ones after them, then the sort puts them in the order asked
    // for. With paths a, b, c and b already known, the list goes from b, a, c to a, b, c.
    std::vector<MediaItem> result = known;
    result.insert(result.end(), made.begin(), made.end());
    const auto position = [&](const MediaItem& item) {
        const auto found = std::find(order.begin(), order.end(), item.path);
        // An item whose path isn't among those asked for sorts to the front rather than being
        // lost.
        return found == order.end() ? std::ptrdiff_t{0} : found - order.begin();
    };
    std::stable_sort(result.begin(), result.end(),
                     [&](const MediaItem& a, const MediaItem& b) { return position(a) < position(b); });
    if (done)
        done(std::move(result));
}

void EditorWindowController::importAndAddClips(const QStringList& paths, std::int64_t index)
{
    QPointer<EditorWindowController> weak(this);
    // Clips can refer to media only once it is in the project, so they are added from the import's
    // callback. When nothing could be imported, no edit is made.
    importFiles(paths, [weak, index](std::vector<MediaItem> items) {
        if (!weak || items.empty())
            return;
        std::vector<UUID> ids;
        for (const MediaItem& item : items)
            ids.push_back(item.id);
        weak->addClips(ids, index);
    });
}

// ---- Commands ----

namespace {

// For asking questions of the present state. Edits go through applyCommand instead, which may need
// to run the same command on more than one project.
EditorCommands commandsFor(const EditorWindowController& editor)
{
    return EditorCommands(editor.project(), editor.selection(), editor.playhead());
}

} // namespace

bool EditorWindowController::applyCommand(const EditorCommand& command)
{
    // Made from the selection and the playhead as they are now, on whichever
    // project the document makes it: the one shown, and during a drag the
    // one without the drag as well, first. What it selects and shows is from
    // its run on the project shown, the last, which names what it makes as
    // the one committed does.
    const SelectionSet selection = selection_;
    const std::int64_t playhead = playhead_;
    std::optional<EditorEdit> made;
    const auto run = [&](const Project& project) {
        // Each run replaces the last result, so `made` ends up with that of the final run.
        made = command(EditorCommands(project, selection, playhead));
        // A command may select or reveal something without changing the project. The document then
        // gets no value and commits nothing, while `made` still carries the rest.
        return made && made->project
                   ? std::optional(ProjectDocument::Made{*made->project, QString::fromStdString(made->actionName)})
                   : std::nullopt;
    };
    ProjectDocument* document = impl_->document.data();
    if (!document) {
        // With no document there is nothing to commit; the command is run on the placeholder just
        // to answer whether it would do anything.
        run(project());
        return made.has_value();
    }
    document->perform(run);
    if (!made)
        return false;
    // Set after the document has taken the edit, since the selection may name items the edit has
    // only just made and projectDidChange would prune ids it doesn't find.
    if (made->selection)
        setSelection(*made->selection);
    if (made->reveal && timeline_)
        timeline_->revealRange(made->reveal->start, made->reveal->end);
    return true;
}

// The index is turned into the clip's id on the project shown and looked up again in each project
// the command runs on, where the same clip may stand at another index. If it isn't there, the
// command makes nothing.
bool EditorWindowController::applyClipCommand(std::int64_t index, const ClipCommand& command)
{
    const Project& shown = project();
    if (index < 0 || index >= static_cast<std::int64_t>(shown.clips.size()))
        return false;
    const UUID id = shown.clips[static_cast<std::size_t>(index)].id;
    return applyCommand([&](const EditorCommands& c) -> std::optional<EditorEdit> {
        const auto at = c.project().clipIndex(id);
        if (!at)
            return std::nullopt;
        return command(c, static_cast<std::int64_t>(*at));
    });
}

void EditorWindowController::addClips(const std::vector<UUID>& mediaIDs, std::int64_t index)
{
    const EditorCommands commands = commandsFor(*this);
    // Sound can't be a clip in the main row, so the audio among the items goes to the playhead as
    // music, and the whole list is then offered as clips.
    if (const auto audio = commands.audioOf(mediaIDs); !audio.empty())
        addAudio(audio, playhead_, std::nullopt, AudioRole::music);
    applyCommand([&](const EditorCommands& c) { return c.addClips(mediaIDs, index); });
}

void EditorWindowController::addAudio(const std::vector<UUID>& mediaIDs, std::int64_t frame,
                                      std::optional<std::int64_t> row, AudioRole role)
{
    applyCommand([&](const EditorCommands& c) {
        // A movie whose sound was left out when it loaded gives no audio
        // clip, whatever its record says.
        std::vector<UUID> heard;
        // An id the project doesn't know is passed on for the command to decide; just the items
        // known to have no sound are left out here.
        for (const UUID& id : mediaIDs)
            if (const auto media = c.project().mediaItem(id); !media || hasAudio(*media))
                heard.push_back(id);
        return c.addAudio(heard, frame, row, role);
    });
}

void EditorWindowController::addOverlays(const std::vector<UUID>& mediaIDs, std::int64_t start,
                                         std::optional<std::int64_t> row)
{
    applyCommand([&](const EditorCommands& c) { return c.addOverlays(mediaIDs, start, row); });
}

void EditorWindowController::addTransition(TransitionKind kind, std::int64_t index)
{
    applyClipCommand(index, [&](const EditorCommands& c, std::int64_t at) { return c.addTransition(kind, at); });
}

void EditorWindowController::addEffect(EffectKind kind, std::int64_t start, std::int64_t duration,
                                       std::optional<std::int64_t> row)
{
    applyCommand([&](const EditorCommands& c) { return c.addEffect(kind, start, duration, row); });
}

void EditorWindowController::addEffectUnderPlayhead(EffectKind kind)
{
    applyCommand([&](const EditorCommands& c) { return c.addEffectUnderPlayhead(kind); });
}

void EditorWindowController::addTextEffect(TextEffectKind kind, const std::vector<UUID>& titleIDs, std::int64_t frame)
{
    // The typed text is committed first, so the command works on the title as the user sees it.
    finishTitleEditing(viewer_);
    applyCommand([&](const EditorCommands& c) { return c.addTextEffect(kind, titleIDs, frame); });
    // The end of a new move is what the user sets next, so the playhead goes there.
    // showTextEffectMoveEnd looks at the selection, so it has to follow the command, which may
    // select the effect.
    if (kind == TextEffectKind::move)
        showTextEffectMoveEnd(true);
}

void EditorWindowController::insertTitle(const std::function<TextOverlay(std::int64_t, std::int64_t)>& make,
                                         std::int64_t start, std::optional<std::int64_t> row,
                                         std::optional<TextEffectKind> kind)
{
    applyCommand([&](const EditorCommands& c) { return c.insertTitle(make, start, row, kind); });
    // The new title is selected; its whole text is ready to be typed over.
    const auto single = singleSelection(selection_);
    if (single && single->kind == Selection::Kind::text && viewer_ && viewer_->canvas())
        viewer_->canvas()->beginEditingTitle(single->id, true);
}

bool EditorWindowController::changeTitle(const std::function<TextOverlay(std::int64_t, std::int64_t)>& make)
{
    finishTitleEditing(viewer_);
    return applyCommand([&](const EditorCommands& c) { return c.changeTitle(make); });
}

bool EditorWindowController::changeTextEffect(TextEffectKind kind)
{
    // Nothing changed means that the playhead stays too; the caller learns it from the result.
    if (!applyCommand([&](const EditorCommands& c) { return c.changeTextEffect(kind); }))
        return false;
    if (kind == TextEffectKind::move)
        showTextEffectMoveEnd(true);
    return true;
}

bool EditorWindowController::changeTransitions(TransitionKind kind)
{
    return applyCommand([&](const EditorCommands& c) { return c.changeTransitions(kind); });
}

bool EditorWindowController::changeEffect(EffectKind kind)
{
    return applyCommand([&](const EditorCommands& c) { return c.changeEffect(kind); });
}

void EditorWindowController::removeMediaItems(const std::vector<UUID>& mediaIDs)
{
    applyCommand([&](const EditorCommands& c) { return c.removeMediaItems(mediaIDs); });
}

void EditorWindowController::splitItem(const Selection& item)
{
    applyCommand([&](const EditorCommands& c) { return c.splitItem(item); });
}

void EditorWindowController::addFreezeFrame()
{
    applyCommand([&](const EditorCommands& c) { return c.addFreezeFrame(); });
}

void EditorWindowController::trimFreezeFrames(std::int64_t index)
{
    applyClipCommand(index, [](const EditorCommands& c, std::int64_t at) { return c.trimFreezeFrames(at); });
}

void EditorWindowController::detachAudio(std::int64_t index)
{
    applyClipCommand(index, [this](const EditorCommands& c, std::int64_t at) -> std::optional<EditorEdit> {
        // Checked within the command, so the rule holds for each project it runs on. It also asks
        // the catalog, which EditorCommands has no access to here.
        if (!canDetachAudio(c.project(), at))
            return std::nullopt;
        return c.detachAudio(at);
    });
}

void EditorWindowController::reattachAudio(std::int64_t index)
{
    applyClipCommand(index, [](const EditorCommands& c, std::int64_t at) { return c.reattachAudio(at); });
}

void EditorWindowController::toggleReverse(bool reversed, std::int64_t index)
{
    applyClipCommand(index, [&](const EditorCommands& c, std::int64_t at) { return c.toggleReverse(reversed, at); });
}

void EditorWindowController::toggleMute(bool muted, std::int64_t index)
{
    applyClipCommand(index, [&](const EditorCommands& c, std::int64_t at) { return c.toggleMute(muted, at); });
}

void EditorWindowController::duplicateSelection()
{
    applyCommand([&](const EditorCommands& c) { return c.duplicateSelection(); });
}

void EditorWindowController::deleteSelection()
{
    applyCommand([](const EditorCommands& c) { return c.deleteSelection(); });
    // Cleared whatever the command did, so nothing stays selected afterwards.
    setSelection({});
}

GridCollectionView* EditorWindowController::focusedLibraryGrid() const
{
    QWidget* focus = QApplication::focusWidget();
    if (!library_ || !focus)
        return nullptr;
    for (int tab = 0; tab < LibraryViewController::tabCount; ++tab) {
        // A tab never opened has no view yet and can't hold the keyboard; asking for its view is
        // avoided.
        LibraryGridController& grid = library_->grid(tab);
        if (!grid.isViewLoaded())
            continue;
        GridCollectionView* view = grid.view();
        // The keyboard may be in the grid itself or in a widget inside it, such as a field.
        if (focus == view || view->isAncestorOf(focus))
            return view;
    }
    return nullptr;
}

// Null unless the focused grid can delete and has something selected. deleteCommand then falls
// back to the movie's selection, so the grid takes the key just when it has a use for it.
GridCollectionView* EditorWindowController::libraryGridToDelete() const
{
    GridCollectionView* view = focusedLibraryGrid();
    return view && view->hasDeleteHandler() && !view->controller().selection().empty() ? view : nullptr;
}

void EditorWindowController::deleteCommand()
{
    if (GridCollectionView* grid = libraryGridToDelete())
        grid->deleteSelection();
    else
        deleteSelection();
}

GridCollectionView* EditorWindowController::libraryGridToSelectAll() const
{
    GridCollectionView* view = focusedLibraryGrid();
    if (!view || !view->controller().allowsMultipleSelection())
        return nullptr;
    // The grid shows several lists; one with an item in it is enough. If all are empty,
    // selectAllCommand selects in the movie instead.
    for (const auto& list : view->controller().shown())
        if (!list.empty())
            return view;
    return nullptr;
}

void EditorWindowController::selectAllCommand()
{
    if (GridCollectionView* grid = libraryGridToSelectAll())
        grid->selectAll();
    else
        setSelection(commandsFor(*this).selectAllBody());
}

// Adds nothing itself, in spite of its name: it returns the ids of the media selected in the
// library that can be overlays, leaving out sound and items the project no longer has.
std::vector<UUID> EditorWindowController::addSelectedMediaAsOverlay() const
{
    std::vector<UUID> ids;
    if (!library_ || !library_->mediaGrid().isViewLoaded())
        return ids;
    const Project current = project();
    for (const UUID& id : library_->mediaIDs(library_->mediaGrid().selection())) {
        const auto item = current.mediaItem(id);
        if (item && item->kind != MediaKind::audio)
            ids.push_back(id);
    }
    return ids;
}

bool EditorWindowController::isTextEntry(const QWidget* focus)
{
    return keyFocus(focus) == KeyFocus::text;
}

bool EditorWindowController::isEditingText() const
{
    QWidget* focus = QApplication::focusWidget();
    QMainWindow* window = impl_->window.data();
    // The focus must lie in this very window. A popover is a window of its own, so typing in one
    // doesn't count here.
    return focus && window && focus->window() == window && isTextEntry(focus);
}

void EditorWindowController::finishTitleTyping()
{
    finishTitleEditing(viewer_);
}

void EditorWindowController::commitTypedNumbers()
{
    QMainWindow* window = impl_->window.data();
    if (!window)
        return;
    // Each window's own focus, not the application's: a menu, the menu bar
    // or another window may hold the keyboard for a while (a command chosen
    // with the mouse), and that leaves the typing going. A commit refreshes
    // the panels, which may take their popovers with them.
    std::vector<QPointer<Popover>> popovers;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* popover = qobject_cast<Popover*>(top); popover && popover->owner() == window)
            popovers.emplace_back(popover);
    // The window's field is committed before the popovers, which were collected beforehand because
    // this commit may close some of them; those read null below.
    if (QWidget* focus = window->focusWidget())
        Scrubbable::commitTypingIn(focus);
    for (const QPointer<Popover>& popover : popovers)
        if (popover)
            popover->commitTyping();
}

// Runs before a command so that it sees the values just typed. Numbers are committed for any
// command, while typing into a title goes on for those whose reach allows it.
void EditorWindowController::prepareForCommand(CommandReach reach)
{
    commitTypedNumbers();
    if (!keepsTitleTyping(reach))
        finishTitleTyping();
}

void EditorWindowController::commitTitleComposition()
{
    CanvasOverlayView* canvas = viewer_ ? viewer_->canvas() : nullptr;
    // Does nothing unless a title is being typed into.
    if (canvas && canvas->editingID() && canvas->textEditor())
        canvas->textEditor()->commitComposition();
}

// Null unless a title is being typed into, so a caller can use it as the test as well.
QWidget* EditorWindowController::titleTypingField() const
{
    CanvasOverlayView* canvas = viewer_ ? viewer_->canvas() : nullptr;
    return canvas && canvas->editingID() ? canvas->textEditor() : nullptr;
}

// The result says whether the editor knows the action, not whether it changed anything: false lets
// the caller look elsewhere, and a refused command still answers true because the user has been
// told.
bool EditorWindowController::perform(const QString& action, QAction* sender)
{
    const EditorAction* found = editorAction(action);
    if (!found)
        return false;
    // A refused command changes nothing, typing into a title or a number
    // included.
    if (const auto words = refusal(action)) {
        tellRefusal(*words);
        return true;
    }
    // The order matters: the refusal was asked before any typing is committed, and the command
    // runs after it, on the committed values.
    prepareForCommand(found->reach);
    found->perform(*this, sender);
    emit commandsChanged();
    return true;
}

bool EditorWindowController::validate(const QString& action, QAction* sender) const
{
    const EditorAction* found = editorAction(action);
    // An action the editor doesn't know is left enabled, as there is no rule here to turn it off.
    if (!found)
        return true;
    // The title is brought up to date before the rules are looked at, so a command without a rule
    // gets one too.
    if (found->title && sender)
        found->title(*this, *sender);
    if (!found->validate)
        return true;
    const Project current = visibleProject();
    const EditorCommands commands(current, selection_, playhead_);
    // Without a document the length is given as 0, so that rules which need a movie fail rather
    // than judge the placeholder.
    return found->validate({*this, current, commands, impl_->document ? current.totalFrames() : 0});
}

std::optional<QString> EditorWindowController::refusal(const QString& action) const
{
    const EditorAction* found = editorAction(action);
    if (!found || !found->refusal)
        return std::nullopt;
    // Judged on the same project and length as validate, so both speak of what the user sees.
    const Project current = visibleProject();
    const EditorCommands commands(current, selection_, playhead_);
    const auto words = found->refusal({*this, current, commands, impl_->document ? current.totalFrames() : 0});
    if (!words)
        return std::nullopt;
    return QString::fromStdString(*words);
}

void EditorWindowController::tellRefusal(const QString& words)
{
    // The words appear where the user is looking if the timeline is there to show them; with the
    // timeline hidden a message box takes over.
    if (timeline_ && timeline_->isVisible())
        timeline_->showAtPlayhead(words);
    else
        showError(words);
}

EditorCaptions& EditorWindowController::captions()
{
    return *impl_->captions;
}

const EditorCaptions& EditorWindowController::captions() const
{
    return *impl_->captions;
}

EditorVoiceover& EditorWindowController::voiceover()
{
    return *impl_->voiceover;
}

EditorCamera& EditorWindowController::camera()
{
    return *impl_->camera;
}

const EditorCamera& EditorWindowController::camera() const
{
    return *impl_->camera;
}

void EditorWindowController::showError(const QString& message) const
{
    presentError(impl_->window.data(), message);
}

// Gathers messages raised in the same turn of the event loop into one box, each key once. The
// first one starts the timer and the others join it: three troubles found in one pass give one
// box, not three.
void EditorWindowController::tellOnce(const std::string& key, const std::string& message)
{
    // Asked before the message is added, since adding makes something pending.
    const bool first = !impl_->notices.hasPending();
    if (!impl_->notices.add(key, message) || !first)
        return;
    QTimer::singleShot(0, this, [this] {
        // Taken out even when the editor has been torn down; then it just isn't shown.
        const std::string text = impl_->notices.take();
        if (!text.empty() && !impl_->tornDown)
            showError(QString::fromStdString(text));
    });
}

// Called after each change of project or catalog and reports whatever is wrong at that moment;
// tellOnce keeps back what has been told. tellLostSound works the same way.
void EditorWindowController::tellDerivedTroubles()
{
    ProjectDocument* document = impl_->document.data();
    if (!document)
        return;
    for (const DerivedTrouble& trouble : derivedTroubles(document->project(), document->catalog()))
        tellOnce(trouble.key(), trouble.notice);
}

void EditorWindowController::tellLostSound()
{
    ProjectDocument* document = impl_->document.data();
    if (!document)
        return;
    for (const LostSoundNotice& notice : lostSoundNotices(document->project(), document->catalog()))
        tellOnce(notice.key, notice.message);
}

bool EditorWindowController::hasStyleOnClipboard()
{
    return textStyleFromClipboard().has_value();
}

void EditorWindowController::presentExportSheet()
{
    // One sheet at a time; the pointer clears itself when the sheet is deleted, which lets a new
    // one open.
    if (!impl_->window || impl_->exportSheet)
        return;
    // An empty movie has no length to divide the size and the poster time by.
    if (project().totalFrames() <= 0)
        return;
    preview_->pause();
    auto* sheet = new ExportSheetController(*this, impl_->window.data());
    impl_->exportSheet = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // Deleted later, not now, as the sheet is still sending the signal that brought us here.
        sheet->deleteLater();
        emit commandsChanged();
    });
    sheet->open();
    emit commandsChanged();
}

ExportSheetController* EditorWindowController::exportSheet() const
{
    return impl_->exportSheet.data();
}

bool EditorWindowController::exportSheetShown() const
{
    return !impl_->exportSheet.isNull();
}

void EditorWindowController::copyStyle()
{
    const Project current = project();
    // Several titles may be selected, while the clipboard holds one style: the first title gives
    // it.
    const auto ids = EditorCommands(current, selection_, playhead_).selectedTitleIDs();
    if (ids.empty())
        return;
    const auto index = current.textIndex(ids.front());
    if (!index)
        return;
    const auto encoded = encodeJSON(TextStyle{current.texts[*index]});
    if (!encoded)
        return;
    auto* data = new QMimeData;
    data->setData(mime::textStyle, QByteArray::fromStdString(*encoded));
    // The clipboard takes over the data object, so it isn't deleted here.
    QApplication::clipboard()->setMimeData(data);
}

void EditorWindowController::pasteStyle()
{
    // Read before the typing is ended, so a clipboard without a style leaves the user's typing
    // alone.
    const auto style = textStyleFromClipboard();
    if (!style)
        return;
    finishTitleEditing(viewer_);
    applyCommand([&](const EditorCommands& c) { return c.pasteStyle(*style); });
}

// A pane is hidden when its length is 0, whether a button or the divider made it so. Before setUp
// there is no splitter and the panes count as shown.
bool EditorWindowController::isPaneShown(Pane pane) const
{
    QSplitter* split = pane == Pane::library ? impl_->topSplit : impl_->outerSplit;
    if (!split)
        return true;
    const QList<int> sizes = split->sizes();
    const int index = pane == Pane::library ? 0 : 1;
    return sizes.size() > index && sizes[index] > 0;
}

void EditorWindowController::setPaneShown(Pane pane, bool shown)
{
    QSplitter* split = pane == Pane::library ? impl_->topSplit : impl_->outerSplit;
    if (!split || isPaneShown(pane) == shown)
        return;
    const int index = pane == Pane::library ? 0 : 1;
    // A reference, so hiding the pane below writes its size straight into the field that showing
    // it reads.
    int& remembered = pane == Pane::library ? impl_->libraryWidth : impl_->timelineHeight;
    QList<int> sizes = split->sizes();
    const int total = sizes[0] + sizes[1];
    if (shown) {
        // The pane comes back at the size it had, measured along the split
        // (the timeline is stacked vertically), within what both panes need.
        const auto along = [split](QWidget* widget) {
            const QSize minimum = widget->minimumSizeHint().expandedTo(widget->minimumSize());
            return split->orientation() == Qt::Horizontal ? minimum.width() : minimum.height();
        };
        // The other pane's least size is kept free first. For a timeline last 300 high with a
        // least of 200, in a total of 860 where the top area needs 340, at most 520 is free and it
        // gets its 300; were 160 free, it would get 160.
        const int most = std::max(total - along(split->widget(1 - index)), 0);
        const int size = std::min(std::max(remembered, along(split->widget(index))), most);
        sizes[index] = size;
        sizes[1 - index] = total - size;
    } else {
        // Must be read before the size is set to 0, or the pane would have no size to come back
        // to.
        remembered = sizes[index];
        sizes[index] = 0;
        sizes[1 - index] = total;
    }
    split->setSizes(sizes);
    emit panesChanged();
    emit commandsChanged();
}

void EditorWindowController::toggleAudioMeters()
{
    showsAudioMeters_ = !showsAudioMeters_;
    QSettings().setValue(showsAudioMetersKey, showsAudioMeters_);
    if (viewer_)
        viewer_->setShowsMeters(showsAudioMeters_);
    emit commandsChanged();
}

// Handles the plain keys; false leaves the key to others. Shift makes the steps larger: a title is
// nudged by 10 instead of 1, and the playhead goes as many frames as the movie has per second.
bool EditorWindowController::handleKey(int key, bool shift)
{
    const std::int64_t nudge = shift ? 10 : 1;
    const std::int64_t step = shift ? project().frameRate : 1;
    switch (key) {
    case Qt::Key_Space:
        togglePlayback();
        return true;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        deleteCommand();
        return true;
    case Qt::Key_Home:
        setPlayhead(0);
        return true;
    case Qt::Key_End:
        // One less than the length is -1 for an empty movie; setPlayhead brings that to 0.
        setPlayhead(project().totalFrames() - 1);
        return true;
    case Qt::Key_Left:
        // The arrow belongs to a selected title the playhead is on; otherwise it moves the
        // playhead.
        if (!moveTitle(-nudge, 0))
            setPlayhead(playhead_ - step);
        return true;
    case Qt::Key_Right:
        if (!moveTitle(nudge, 0))
            setPlayhead(playhead_ + step);
        return true;
    case Qt::Key_Down:
        // There is no second use for up and down, so without a title to move the key goes on to
        // others.
        return moveTitle(0, nudge);
    case Qt::Key_Up:
        return moveTitle(0, -nudge);
    default:
        return false;
    }
}

// Nudges the single selected title by canvas pixels. False, with nothing changed, when the
// selection is something else or the title isn't on at the playhead, so that handleKey can use the
// arrow otherwise.
bool EditorWindowController::moveTitle(std::int64_t dx, std::int64_t dy)
{
    const auto single = singleSelection(selection_);
    if (!single || single->kind != Selection::Kind::text)
        return false;
    // The title moves where it shows at the playhead, in each project the
    // edit is made on.
    const UUID id = single->id;
    const std::int64_t playhead = playhead_;
    // Takes the project as an argument and captures just the id and the frame, because the edit
    // may run on a project where the title has another index or time.
    const auto shownAt = [id, playhead](const Project& project) -> std::optional<std::size_t> {
        const auto index = project.textIndex(id);
        if (!index)
            return std::nullopt;
        const TextOverlay& title = project.texts[*index];
        if (playhead < title.start || playhead >= title.start + title.duration)
            return std::nullopt;
        return index;
    };
    if (!shownAt(project()))
        return false;
    ProjectDocument* document = impl_->document.data();
    if (!document)
        return false;
    // The key is the same for repeated nudges of one title and different for another title, so the
    // edits of each can be told apart.
    document->edit(QStringLiteral("Move Title"), "move-title-" + id.string(), [shownAt, dx, dy](Project& project) {
        const auto at = shownAt(project);
        if (!at)
            return;
        TextOverlay& moved = project.texts.editAt(*at);
        // The centre is stored as a fraction of the canvas, so pixels are divided by its width or
        // height. In a canvas 1000 wide a nudge of 10 takes 0.5 to 0.51; the clamp keeps the
        // centre from leaving the canvas.
        moved.centerX = std::clamp(moved.centerX + static_cast<double>(dx) / static_cast<double>(project.width), 0.0, 1.0);
        moved.centerY =
            std::clamp(moved.centerY + static_cast<double>(dy) / static_cast<double>(project.height), 0.0, 1.0);
    });
    return true;
}

} // namespace ravelmoss

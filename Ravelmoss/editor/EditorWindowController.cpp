#include "Ravelmoss/editor/EditorWindowController.h"

#include "Ravelmoss/document/CaptionLanguages.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/editor/EditorCommands.h"
#include "Ravelmoss/editor/PreviewPort.h"
#include "core/media/MediaCatalog.h"
#include "core/media/MediaSources.h"
#include "core/media/Waveform.h"
#include "core/model/TextOverlay.h"
#include "core/model/TitlePreset.h"
#include "core/pipeline/CompositionBuilder.h"
#include "platform/foundation/NotificationCenter.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QSettings>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

namespace ravelmoss {

namespace {

const QString loopPlaybackKey = QStringLiteral("LoopPlayback");

// A pane that has not been built yet: a dark panel with its name, so the
// window keeps its layout.
QWidget* makeStandIn(const QString& name, QWidget* parent)
{
    auto* label = new QLabel(name, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setObjectName(QStringLiteral("standIn"));
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, QColor(30, 30, 32));
    palette.setColor(QPalette::WindowText, QColor(120, 120, 126));
    label->setPalette(palette);
    return label;
}

} // namespace

struct EditorWindowController::Impl {
    QPointer<ProjectDocument> document;
    QPointer<QMainWindow> window;
    foundation::NotificationCenter::Observation catalogObservation;
    QMetaObject::Connection projectConnection;
    QSplitter* topSplit = nullptr;
    QSplitter* outerSplit = nullptr;
    // Bumped by tearDown: work that finishes later for an older value is dropped.
    std::shared_ptr<int> generation = std::make_shared<int>(0);
};

EditorWindowController::EditorWindowController(ProjectDocument* document, QMainWindow* window,
                                               std::unique_ptr<PreviewPort> preview, QObject* parent)
    : QObject(parent), impl_(std::make_unique<Impl>()),
      preview_(preview ? std::move(preview) : std::make_unique<NullPreview>())
{
    impl_->document = document;
    impl_->window = window;
}

EditorWindowController::~EditorWindowController()
{
    tearDown();
}

ProjectDocument* EditorWindowController::document() const
{
    return impl_->document.data();
}

QMainWindow* EditorWindowController::window() const
{
    return impl_->window.data();
}

Project EditorWindowController::placeholderProject()
{
    return Project(886, 1920, 30);
}

Project EditorWindowController::project() const
{
    if (ProjectDocument* document = impl_->document.data())
        return document->project();
    return placeholderProject();
}

// ---- Set-up and tear-down ----

void EditorWindowController::setUp()
{
    if (isSetUp_)
        return;
    isSetUp_ = true;
    QMainWindow* window = impl_->window.data();
    ProjectDocument* document = impl_->document.data();
    if (!window || !document)
        return;

    // Library beside viewer over the timeline; the viewer takes changes of
    // the window's width and the top area changes of its height.
    auto* outer = new QSplitter(Qt::Vertical, window);
    auto* top = new QSplitter(Qt::Horizontal, outer);
    QWidget* libraryPane = makeStandIn(QStringLiteral("Media Browser"), top);
    QWidget* viewerPane = makeStandIn(QStringLiteral("Viewer"), top);
    libraryPane->setMinimumWidth(280);
    viewerPane->setMinimumWidth(420);
    top->addWidget(libraryPane);
    top->addWidget(viewerPane);
    top->setCollapsible(0, true);
    top->setCollapsible(1, false);
    top->setStretchFactor(0, 0);
    top->setStretchFactor(1, 1);
    top->setMinimumHeight(340);
    QWidget* timelinePane = makeStandIn(QStringLiteral("Timeline"), outer);
    timelinePane->setMinimumHeight(200);
    outer->addWidget(top);
    outer->addWidget(timelinePane);
    outer->setCollapsible(0, false);
    outer->setCollapsible(1, true);
    outer->setStretchFactor(0, 1);
    outer->setStretchFactor(1, 0);
    window->setCentralWidget(outer);
    impl_->topSplit = top;
    impl_->outerSplit = outer;
    outer->setSizes({560, std::max(window->height() - 560, 200)});
    top->setSizes({560, std::max(window->width() - 560, 420)});

    impl_->projectConnection = connect(document, &ProjectDocument::projectDidChange, this,
                                       &EditorWindowController::projectDidChange);
    QPointer<EditorWindowController> weak(this);
    impl_->catalogObservation = foundation::NotificationCenter::defaultCenter().addObserver(
        std::string(MediaCatalog::didChange), &document->catalog(), foundation::NotificationCenter::Delivery::mainQueue,
        [weak](const foundation::NotificationCenter::Notification&) {
            if (weak)
                weak->catalogDidChange();
        });

    preview_->onTimeChange = [weak](std::int64_t frame) {
        if (weak)
            weak->previewTimeDidChange(frame);
    };
    preview_->onPlayingChange = [weak](bool playing) {
        if (weak)
            weak->previewPlayingDidChange(playing);
    };
    preview_->setLoops(QSettings().value(loopPlaybackKey, false).toBool());

    projectDidChange();
}

void EditorWindowController::tearDown()
{
    ++*impl_->generation;
    setCameraOn(false);
    preview_->pause();
    impl_->catalogObservation.reset();
    if (impl_->projectConnection)
        disconnect(impl_->projectConnection);
    preview_->onTimeChange = nullptr;
    preview_->onPlayingChange = nullptr;
}

// ---- Refreshes ----

void EditorWindowController::projectDidChange()
{
    const Project current = project();
    SelectionSet pruned = pruneSelection(selection_, current);
    if (pruned != selection_)
        setSelection(std::move(pruned));
    const std::int64_t total = current.totalFrames();
    if (playhead_ > total) {
        playhead_ = total;
        emit playheadChanged();
    }
    selectionDidChange();
    emit projectRefreshed();
    startMediaJobs();
    syncPreview();
}

void EditorWindowController::catalogDidChange()
{
    startMediaJobs();
    emit catalogRefreshed();
    previewedProject_ = shownProject();
    preview_->update(*previewedProject_, catalogSnapshot());
}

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
    SelectionSet previous = std::move(selection_);
    selection_ = std::move(selection);
    select(previous);
}

void EditorWindowController::select(const SelectionSet& previous)
{
    if (selection_ == previous)
        return;
    const bool wasEditingEnd = cropEditsEnd_;
    cropEditsEnd_ = false;
    if (wasEditingEnd)
        emit projectRefreshed();
    followsSelection_ = true;
    selectionDidChange();
    revealSelectedTitle();
    emit selectionChanged();
}

void EditorWindowController::selectionDidChange()
{
    std::optional<std::int64_t> target;
    const auto single = singleSelection(selection_);
    if (followsSelection_ && !preview_->isPlaying() && single) {
        const auto span = single->frameSpan(project());
        if (span && !span->isEmpty() && !span->contains(playhead_))
            target = single->kind == Selection::Kind::transition ? (span->start + span->end) / 2 : span->start;
    }
    if (target) {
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
    emit projectRefreshed();
}

void EditorWindowController::setLiveTextID(std::optional<UUID> id)
{
    const bool same = id == liveTextID_;
    liveTextID_ = std::move(id);
    if (!same)
        refreshPreview();
}

void EditorWindowController::setLiveOverlayID(std::optional<UUID> id)
{
    const bool same = id == liveOverlayID_;
    liveOverlayID_ = std::move(id);
    if (!same)
        refreshPreview();
}

void EditorWindowController::refreshPreview()
{
    previewedProject_ = shownProject();
    preview_->update(*previewedProject_, catalogSnapshot());
}

// ---- Playhead ----

std::int64_t EditorWindowController::shownFrame() const
{
    return skimFrame_.value_or(selectionFrame_.value_or(playhead_));
}

void EditorWindowController::setPlayhead(std::int64_t frame)
{
    const std::int64_t total = project().totalFrames();
    skimFrame_.reset();
    followsSelection_ = false;
    frame = frame < 0 ? 0 : std::min(frame, std::max<std::int64_t>(total - 1, 0));
    selectionFrame_.reset();
    preview_->pause();
    playhead_ = frame;
    emit playheadChanged();
    preview_->seek(frame);
}

void EditorWindowController::setSkimFrame(std::optional<std::int64_t> frame)
{
    if (preview_->isPlaying())
        return;
    std::int64_t target = 0;
    if (frame) {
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

void EditorWindowController::skimLibraryMedia(std::optional<UUID>, double)
{
    // Shown by the viewer once it is built.
}

void EditorWindowController::showTextEffectMoveEnd(bool end)
{
    setCropEditsEnd(end);
    const auto single = singleSelection(selection_);
    if (!single || single->kind != Selection::Kind::textEffect)
        return;
    const auto found = project().textEffect(single->id);
    if (!found || !found->second.move)
        return;
    const auto& [title, effect] = *found;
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
    const std::int64_t t = end ? overlay.move->start + overlay.move->duration : overlay.move->start;
    const std::int64_t offset = std::clamp(t, std::int64_t{0}, std::max<std::int64_t>(overlay.duration - 1, 0));
    setPlayhead(overlay.start + offset);
}

std::optional<FrameSpan> EditorWindowController::clipSpanUnderPlayhead() const
{
    const Project current = project();
    for (const ClipPlacement& placement : current.clipPlacements()) {
        const std::int64_t lower = placement.start + placement.transitionIn / 2;
        const std::int64_t upper = placement.end - placement.transitionOut / 2;
        if (lower <= playhead_ && playhead_ < upper)
            return FrameSpan{lower, upper};
    }
    return FrameSpan{playhead_, playhead_ + 3 * current.frameRate};
}

// ---- Playback ----

void EditorWindowController::togglePlayback()
{
    setCameraOn(false);
    setLibraryPreview(std::nullopt);
    skimLibraryMedia(std::nullopt, 0);
    if (!preview_->isPlaying()) {
        if (selectionFrame_) {
            // Playback starts at the playhead, not at the item shown.
            selectionFrame_.reset();
            followsSelection_ = false;
        }
        preview_->seek(playhead_);
    }
    preview_->togglePlay();
}

void EditorWindowController::toggleLoopPlayback()
{
    const bool loops = !preview_->loops();
    preview_->setLoops(loops);
    QSettings().setValue(loopPlaybackKey, loops);
}

bool EditorWindowController::loops() const
{
    return preview_->loops();
}

// ---- Shown project ----

void EditorWindowController::setLibraryPreview(std::optional<LibraryPreview> preview)
{
    if (isCameraOn_) {
        cameraPreview_ = std::move(preview);
        return;
    }
    if (preview_->isPlaying())
        preview.reset();
    if (preview == libraryPreview_)
        return;
    libraryPreview_ = std::move(preview);
    syncPreview();
}

Project EditorWindowController::shownProject() const
{
    Project shown = project();
    if (liveTextID_) {
        auto& texts = shown.texts.edit();
        texts.erase(std::remove_if(texts.begin(), texts.end(),
                                   [&](const TextOverlay& title) { return title.id == *liveTextID_; }),
                    texts.end());
    }
    if (liveOverlayID_)
        if (const auto index = shown.overlayIndex(*liveOverlayID_))
            shown.overlays.editAt(*index).opacity = 0;
    return shown;
}

void EditorWindowController::syncPreview()
{
    Project shown = shownProject();
    if (previewedProject_ == shown)
        return;
    previewedProject_ = std::move(shown);
    preview_->update(*previewedProject_, catalogSnapshot());
}

// ---- Live camera ----

void EditorWindowController::setCameraOn(bool on)
{
    // Without a camera it stays off.
    if (on && !liveCamera_)
        return;
    if (isCameraOn_ == on)
        return;
    isCameraOn_ = on;
    emit cameraChanged(on);
}

void EditorWindowController::applyCameraEffect(std::optional<EffectKind>)
{
    // Nothing to apply to without a camera.
}

// ---- Media ----

MediaSources EditorWindowController::catalogSnapshot() const
{
    if (ProjectDocument* document = impl_->document.data())
        return document->catalog().mediaSources();
    return {};
}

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
    const Project current = document->project();
    MediaCatalog& catalog = document->catalog();

    std::vector<UUID> reversed;
    for (const Clip& clip : current.clips)
        if (clip.reversed.value_or(false) && !clip.freezeFrame.value_or(false))
            reversed.push_back(clip.mediaID);
    if (!reversed.empty())
        catalog.requestReversed(reversed);

    std::vector<UUID> withAudio;
    for (const MediaItem& item : current.media)
        if (item.hasAudio)
            withAudio.push_back(item.id);
    catalog.requestWaveform(withAudio);

    std::vector<UUID> isolated;
    for (const Clip& clip : current.clips)
        if (clip.isolation && !clip.audioDetached.value_or(false))
            isolated.push_back(clip.mediaID);
    for (const AudioClip& clip : current.audioClips)
        if (clip.isolation)
            isolated.push_back(clip.mediaID);
    for (const OverlayClip& overlay : current.overlays)
        if (overlay.isolation)
            isolated.push_back(overlay.mediaID);
    if (!isolated.empty())
        catalog.requestIsolated(isolated);

    const auto& loaded = catalog.loaded();
    if (const auto mattes = CompositionBuilder::matteRanges(current, loaded); !mattes.empty())
        catalog.requestMatte(mattes);

    if (const auto scripts = CompositionBuilder::scriptRequests(current, loaded); !scripts.empty()) {
        std::vector<TransitionScript::Request> requests;
        for (const auto& [index, request] : scripts)
            requests.push_back(request);
        catalog.requestScript(requests);
        for (const auto& request : requests)
            if (catalog.isWriting(request)) {
                emit catalogRefreshed();
                break;
            }
    }

    if (const auto heard = CompositionBuilder::heardRequests(current, loaded); !heard.empty()) {
        const QVariant stored = QSettings().value(QStringLiteral("CaptionsLanguage"));
        const QString locale = stored.typeId() == QMetaType::QString ? stored.toString()
                                                                     : CaptionLanguages::shared().fallback();
        std::vector<HeardSound::Request> requests;
        for (const auto& [id, request] : heard)
            requests.push_back(request);
        catalog.requestHeard(requests, locale.toStdString());
    }

    catalog.requestHandScan(CompositionBuilder::handScanRequests(current, loaded));
}

void EditorWindowController::importMedia()
{
    QWidget* parent = impl_->window.data();
    const QStringList paths = QFileDialog::getOpenFileNames(
        parent, QStringLiteral("Choose videos or images to add to the project."));
    if (!paths.isEmpty())
        importFiles(paths);
}

void EditorWindowController::importFiles(const QStringList&, std::function<void(std::vector<MediaItem>)> done)
{
    if (done)
        done({});
}

void EditorWindowController::importAndAddClips(const QStringList& paths, std::int64_t index)
{
    QPointer<EditorWindowController> weak(this);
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

EditorCommands commandsFor(const EditorWindowController& editor)
{
    return EditorCommands(editor.project(), editor.selection(), editor.playhead());
}

} // namespace

// Commits an edit's project under its name, then assigns its selection.
static void apply(EditorWindowController& editor, const EditorEdit& edit)
{
    ProjectDocument* document = editor.document();
    if (!document)
        return;
    if (edit.project)
        document->replaceProject(*edit.project, QString::fromStdString(edit.actionName));
    if (edit.selection)
        editor.setSelection(*edit.selection);
}

void EditorWindowController::addClips(const std::vector<UUID>& mediaIDs, std::int64_t index)
{
    const EditorCommands commands = commandsFor(*this);
    if (const auto audio = commands.audioOf(mediaIDs); !audio.empty())
        addAudio(audio, playhead_, std::nullopt, AudioRole::music);
    apply(*this, commandsFor(*this).addClips(mediaIDs, index));
}

void EditorWindowController::addAudio(const std::vector<UUID>& mediaIDs, std::int64_t frame,
                                      std::optional<std::int64_t> row, AudioRole role)
{
    apply(*this, commandsFor(*this).addAudio(mediaIDs, frame, row, role));
}

void EditorWindowController::addOverlays(const std::vector<UUID>& mediaIDs, std::int64_t start,
                                         std::optional<std::int64_t> row)
{
    apply(*this, commandsFor(*this).addOverlays(mediaIDs, start, row));
}

void EditorWindowController::addTransition(TransitionKind kind, std::int64_t index)
{
    apply(*this, commandsFor(*this).addTransition(kind, index));
}

void EditorWindowController::addEffect(EffectKind kind, std::int64_t start, std::int64_t duration,
                                       std::optional<std::int64_t> row)
{
    apply(*this, commandsFor(*this).addEffect(kind, start, duration, row));
}

void EditorWindowController::addTextEffect(TextEffectKind kind, const std::vector<UUID>& titleIDs, std::int64_t frame)
{
    apply(*this, commandsFor(*this).addTextEffect(kind, titleIDs, frame));
    if (kind == TextEffectKind::move)
        showTextEffectMoveEnd(true);
}

void EditorWindowController::insertTitle(const std::function<TextOverlay(std::int64_t, std::int64_t)>& make,
                                         std::int64_t start, std::optional<std::int64_t> row,
                                         std::optional<TextEffectKind> kind)
{
    apply(*this, commandsFor(*this).insertTitle(make, start, row, kind));
}

bool EditorWindowController::changeTitle(const std::function<TextOverlay(std::int64_t, std::int64_t)>& make)
{
    const auto edit = commandsFor(*this).changeTitle(make);
    if (!edit)
        return false;
    apply(*this, *edit);
    return true;
}

bool EditorWindowController::changeTextEffect(TextEffectKind kind)
{
    const auto edit = commandsFor(*this).changeTextEffect(kind);
    if (!edit)
        return false;
    apply(*this, *edit);
    if (kind == TextEffectKind::move)
        showTextEffectMoveEnd(true);
    return true;
}

bool EditorWindowController::changeTransitions(TransitionKind kind)
{
    const auto edit = commandsFor(*this).changeTransitions(kind);
    if (!edit)
        return false;
    apply(*this, *edit);
    return true;
}

bool EditorWindowController::changeEffect(EffectKind kind)
{
    const auto edit = commandsFor(*this).changeEffect(kind);
    if (!edit)
        return false;
    apply(*this, *edit);
    return true;
}

void EditorWindowController::removeMediaItems(const std::vector<UUID>& mediaIDs)
{
    apply(*this, commandsFor(*this).removeMediaItems(mediaIDs));
}

void EditorWindowController::splitItem(const Selection& item)
{
    apply(*this, commandsFor(*this).splitItem(item));
}

void EditorWindowController::addFreezeFrame()
{
    apply(*this, commandsFor(*this).addFreezeFrame());
}

void EditorWindowController::trimFreezeFrames(std::int64_t index)
{
    apply(*this, commandsFor(*this).trimFreezeFrames(index));
}

void EditorWindowController::detachAudio(std::int64_t index)
{
    apply(*this, commandsFor(*this).detachAudio(index));
}

void EditorWindowController::reattachAudio(std::int64_t index)
{
    apply(*this, commandsFor(*this).reattachAudio(index));
}

void EditorWindowController::toggleReverse(bool reversed, std::int64_t index)
{
    apply(*this, commandsFor(*this).toggleReverse(reversed, index));
}

void EditorWindowController::toggleMute(bool muted, std::int64_t index)
{
    apply(*this, commandsFor(*this).toggleMute(muted, index));
}

void EditorWindowController::duplicateSelection()
{
    apply(*this, commandsFor(*this).duplicateSelection());
}

void EditorWindowController::deleteSelection()
{
    const EditorEdit edit = commandsFor(*this).deleteSelection();
    if (edit.project && document())
        document()->replaceProject(*edit.project, QString::fromStdString(edit.actionName));
    setSelection({});
}

bool EditorWindowController::canAddCaptions(const Selection& item) const
{
    const Project current = project();
    std::optional<UUID> mediaID;
    if (item.kind == Selection::Kind::clip) {
        if (const auto index = current.clipIndex(item.id))
            mediaID = current.clips[*index].mediaID;
    } else if (item.kind == Selection::Kind::audio) {
        if (const auto clip = current.audioClip(item.id))
            mediaID = clip->mediaID;
    } else if (item.kind == Selection::Kind::overlay) {
        if (const auto index = current.overlayIndex(item.id))
            mediaID = current.overlays[*index].mediaID;
    }
    if (!mediaID)
        return false;
    const auto media = current.mediaItem(*mediaID);
    return media && media->hasAudio && !transcribing_.contains(item.id);
}

void EditorWindowController::addCaptionsForItem(const Selection&)
{
}

bool EditorWindowController::perform(const QString&, QAction*)
{
    return false;
}

bool EditorWindowController::validate(const QString&, QAction*) const
{
    return true;
}

bool EditorWindowController::handleKey(QKeyEvent*)
{
    return false;
}

} // namespace ravelmoss

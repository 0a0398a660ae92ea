/*
 * Shows the export sheet and carries one export from the chosen file to the finished movie. A run
 * goes from startExport() through prepareMedia(), build() and runExporter(), and ends in
 * finishExport() or handleExportError(); a lost derived file sends it back to prepareMedia().
 * Building and writing happen on one worker thread, the poster's frame on another, and both report
 * to the main thread by queued calls that first check that the sheet still exists. The members
 * that describe the run are touched on the main thread alone, with running_ barring a second start
 * and closing_ stopping steps that arrive after the sheet has closed.
 */
#include "Ravelmoss/editor/ExportSheetController.h"

#include "Ravelmoss/controls/ElidedLabel.h"
#include "Ravelmoss/document/FilePanels.h"
#include "Ravelmoss/document/LocalPath.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/editor/DerivedMediaTroubles.h"
#include "Ravelmoss/editor/FileReveal.h"
#include "Ravelmoss/editor/EditorWindowController.h"
#include "Ravelmoss/editor/ExportTiles.h"
#include "Ravelmoss/editor/SourceTroubles.h"
#include "Ravelmoss/editor/WhereNote.h"
#include "Ravelmoss/inspector/SegmentedControl.h"
#include "core/media/MediaCatalog.h"
#include "core/media/MediaSources.h"
#include "core/pipeline/CompositionBuilder.h"
#include "core/pipeline/Exporter.h"
#include "core/pipeline/VideoCompositor.h"
#include "platform/av/AssetReader.h"
#include "platform/image/PixelBuffer.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <mutex>

namespace ravelmoss {

namespace {

QLabel* infoLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    // The options pane's 290 less its two margins of 22.
    label->setFixedWidth(246);
    label->setStyleSheet(QStringLiteral("color: #9a9aa0;"));
    return label;
}

QLabel* headline(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

QWidget* panel(QWidget* parent, double white)
{
    auto* widget = new QWidget(parent);
    // Without this a plain widget doesn't paint the palette's window colour.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(float(white), float(white), float(white)));
    widget->setPalette(palette);
    return widget;
}

// The frame of a BGRA picture as an image of its own.
QImage imageOf(const image::PixelBuffer& buffer)
{
    QImage out(buffer.width(), buffer.height(), QImage::Format_ARGB32_Premultiplied);
    // Copied row by row, since the two pictures may pad their rows differently. The image owns its
    // pixels and can outlive the buffer.
    for (int y = 0; y < buffer.height(); ++y)
        std::memcpy(out.scanLine(y), buffer.row(0, y), static_cast<std::size_t>(buffer.width()) * 4);
    return out;
}

// The poster is shown small: it is drawn at no more than 1000 × 1000
// pixels, its shape kept, rather than at the movie's full size.
std::shared_ptr<const av::MutableVideoComposition> posterComposition(const av::MutableVideoComposition& video)
{
    // A 4000 × 2000 movie gets the scale 0.25 and is drawn at 1000 × 500; one of 640 × 480 keeps
    // the scale 1. The inner max keeps a size of zero from being divided by.
    const double scale = std::min({1.0, 1000.0 / std::max(video.renderWidth, 1),
                                   1000.0 / std::max(video.renderHeight, 1)});
    auto poster = std::make_shared<av::MutableVideoComposition>(video);
    poster->renderWidth = std::max(1, int(std::lround(video.renderWidth * scale)));
    poster->renderHeight = std::max(1, int(std::lround(video.renderHeight * scale)));
    return poster;
}

} // namespace

// The poster's render, which closing the sheet cancels rather than waits for.
struct ExportSheetController::PosterJob {
    // Guards both fields below, which the poster's thread and the main thread share.
    std::mutex lock;
    bool cancelled = false;
    av::AssetReader* reader = nullptr; // while it reads

    bool isCancelled()
    {
        std::lock_guard<std::mutex> guard(lock);
        return cancelled;
    }
    // Starts the reader unless the job was cancelled; a cancel from now on reaches it.
    bool start(av::AssetReader& started)
    {
        // Checking the flag, starting and publishing the reader happen under one lock. Otherwise a
        // cancel could fall between the check and the publishing, find no reader, and leave the
        // read running.
        std::lock_guard<std::mutex> guard(lock);
        if (cancelled || !started.startReading())
            return false;
        reader = &started;
        return true;
    }
    void finish()
    {
        // Has to come before the reader is destroyed. A cancel under way holds the lock, so the
        // reader outlives that call, and a later one finds null.
        std::lock_guard<std::mutex> guard(lock);
        reader = nullptr;
    }
    void cancel()
    {
        std::lock_guard<std::mutex> guard(lock);
        cancelled = true;
        if (reader)
            reader->cancelReading();
    }
};

ExportSheetController::ExportSheetController(EditorWindowController& editor, QWidget* parent)
    : QDialog(parent), editor_(&editor), posterJob_(std::make_shared<PosterJob>())
{
    setObjectName(QStringLiteral("exportSheet"));
    setWindowTitle(QStringLiteral("Export Video"));
    setWindowModality(Qt::WindowModal);
    const Project current = project();
    // An HDR project has one more section, Dynamic Range, and needs the extra 100 pixels of
    // height.
    setFixedSize(820, current.dynamicRange == DynamicRange::hdr ? 640 : 540);
    // The order matters: updateOptions() writes into the widgets and uses the hasAudio_ that
    // buildSheet() sets, and loadPosterFrame() delivers its picture to poster_.
    buildSheet();
    updateOptions();
    loadPosterFrame();
}

ExportSheetController::~ExportSheetController()
{
    // Both threads are told to stop before either is waited for, which keeps the wait short. They
    // have to be joined here, because destroying a std::thread that is still joinable ends the
    // program.
    posterJob_->cancel();
    if (exporter_)
        exporter_->cancel();
    joinWorker();
    if (posterWorker_.joinable())
        posterWorker_.join();
}

Project ExportSheetController::project() const
{
    if (!editor_)
        return EditorWindowController::placeholderProject();
    // The movie and its poster show the project as its file holds it: a
    // title typed blank meanwhile has the text it gets back.
    if (ProjectDocument* document = editor_->document())
        return document->writtenProject();
    return editor_->project();
}

void ExportSheetController::buildSheet()
{
    const Project current = project();
    ProjectDocument* document = editor_ ? editor_->document() : nullptr;
    // Settled once, as the sheet is built. The audio text, the size estimate and the presence of
    // the silent track's checkbox all rest on it, so they agree for as long as the sheet is open.
    hasAudio_ = ExportOptions::hasAudio(current, document ? &document->catalog() : nullptr);
    const bool hdrProject = current.dynamicRange == DynamicRange::hdr;

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto* panes = new QHBoxLayout;
    panes->setSpacing(0);
    root->addLayout(panes, 1);

    QWidget* left = panel(this, 0.13);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(22, 20, 22, 16);
    auto* title = new QLabel(QStringLiteral("Export Video"), left);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    // A file name, shown as it stands; a long one loses its middle, so that
    // names that differ at the end still look different.
    auto* nameLabel = new ElidedLabel(documentName(), Qt::ElideMiddle, left);
    nameLabel->setObjectName(QStringLiteral("documentName"));
    nameLabel->setStyleSheet(QStringLiteral("color: #9a9aa0;"));
    // Until the frame arrives: the card alone, in the project's shape and colour.
    poster_ = new PosterView(left);
    poster_->setObjectName(QStringLiteral("poster"));
    poster_->setMinimumSize(200, 200);
    poster_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    poster_->canvasSize = {double(current.width), double(current.height)};
    {
        const auto& c = current.backgroundColor;
        poster_->background = QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a));
    }
    specs_ = new SpecStrip(left);
    specs_->setObjectName(QStringLiteral("specs"));
    leftColumn->addWidget(title);
    leftColumn->addWidget(nameLabel);
    leftColumn->addSpacing(14);
    leftColumn->addWidget(poster_, 1);
    leftColumn->addSpacing(14);
    leftColumn->addWidget(specs_, 0, Qt::AlignHCenter);
    panes->addWidget(left, 1);
    QWidget* divider = panel(this, 0.25);
    divider->setFixedWidth(1);
    panes->addWidget(divider);

    QWidget* right = panel(this, 0.16);
    right->setFixedWidth(290);
    auto* options = new QVBoxLayout(right);
    options->setContentsMargins(22, 20, 22, 20);
    options->setSpacing(10);
    options->addStretch(1);
    options->addWidget(headline(QStringLiteral("Format"), right));
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    movTile_ = new FormatTile(QStringLiteral("MOV"), QStringLiteral("QuickTime"), right);
    mp4Tile_ = new FormatTile(QStringLiteral("MP4"), QStringLiteral("MPEG-4"), right);
    // The tiles keep these handlers as plain callables, which Qt doesn't disconnect when the sheet
    // goes; the weak pointer makes a late click harmless.
    QPointer<ExportSheetController> weak(this);
    movTile_->onClick = [weak] {
        if (weak) {
            weak->options_.container = ExportContainer::mov;
            weak->updateOptions();
        }
    };
    mp4Tile_->onClick = [weak] {
        if (weak) {
            weak->options_.container = ExportContainer::mp4;
            weak->updateOptions();
        }
    };
    tiles->addWidget(movTile_);
    tiles->addWidget(mp4Tile_);
    tiles->addStretch(1);
    options->addLayout(tiles);
    const auto separator = [&] {
        QWidget* line = panel(right, 0.25);
        line->setFixedHeight(1);
        options->addWidget(line);
    };
    separator();
    options->addWidget(headline(QStringLiteral("Quality"), right));
    const QStringList labels = {QStringLiteral("Standard"), QStringLiteral("High"), QStringLiteral("Best")};
    quality_ = new SegmentedControl(labels, SegmentedControl::Tracking::selectOne, right);
    quality_->setObjectName(QStringLiteral("quality"));
    for (int i = 0; i < quality_->segmentCount(); ++i) {
        quality_->segment(i)->setObjectName(labels[i]);
        quality_->segment(i)->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Segment 1 is High, matching the default of ExportOptions. The labels stand in the order of
    // the Quality values, 0 to 2, so that an index can be cast straight to a Quality; a new
    // quality must keep both in step.
    quality_->setSelectedSegment(1);
    connect(quality_, &SegmentedControl::activated, this, [this](int id) {
        // A negative id, meaning no segment, counts as the first one, Standard.
        options_.quality = static_cast<ExportOptions::Quality>(std::max(id, 0));
        updateOptions();
    });
    options->addWidget(quality_);
    qualityInfo_ = infoLabel(right);
    qualityInfo_->setObjectName(QStringLiteral("qualityInfo"));
    options->addWidget(qualityInfo_);
    separator();
    hdr_ = new QCheckBox(QStringLiteral("Export in HDR"), right);
    // Checked before toggled is connected: the handler calls updateOptions(), which writes to
    // audioInfo_, and that label doesn't exist yet. The silent track's checkbox below keeps the
    // same order.
    hdr_->setChecked(true);
    hdrInfo_ = infoLabel(right);
    // Both widgets are made for an SDR project too and only hidden, so that setOptions(),
    // updateOptions() and setControlsEnabled() can use them without asking.
    if (hdrProject) {
        options->addWidget(headline(QStringLiteral("Dynamic Range"), right));
        options->addWidget(hdr_);
        options->addWidget(hdrInfo_);
        separator();
    } else {
        hdr_->hide();
        hdrInfo_->hide();
    }
    connect(hdr_, &QCheckBox::toggled, this, [this](bool on) {
        options_.hdr = on;
        updateOptions();
    });
    options->addWidget(headline(QStringLiteral("Audio"), right));
    silentAudio_ = new QCheckBox(QStringLiteral("Add a silent audio track"), right);
    silentAudio_->setChecked(true);
    if (!hasAudio_)
        options->addWidget(silentAudio_);
    else
        silentAudio_->hide();
    connect(silentAudio_, &QCheckBox::toggled, this, [this](bool on) {
        options_.silentAudio = on;
        updateOptions();
    });
    audioInfo_ = infoLabel(right);
    options->addWidget(audioInfo_);
    panes->addWidget(right);

    QWidget* rule = panel(this, 0.25);
    rule->setFixedHeight(1);
    root->addWidget(rule);
    QWidget* bar = panel(this, 0.18);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(22, 16, 22, 17);
    barRow->setSpacing(12);
    progress_ = new QProgressBar(bar);
    // Thousandths of the movie; showProgress() scales its fraction to match.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setFixedWidth(220);
    progress_->hide();
    status_ = new QLabel(bar);
    status_->setTextFormat(Qt::PlainText); // errors name files and quote the system
    // A failure names a file and gives the system's reason: it wraps onto
    // more lines rather than being cut off mid-sentence.
    status_->setWordWrap(true);
    status_->setObjectName(QStringLiteral("status"));
    status_->setStyleSheet(QStringLiteral("color: #9a9aa0;"));
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), bar);
    exportButton_ = new QPushButton(QStringLiteral("Export…"), bar);
    cancelButton_->setMinimumWidth(70);
    exportButton_->setMinimumWidth(70);
    // The key equivalents live in keyPressEvent; neither button takes Return
    // for itself when it has the focus.
    cancelButton_->setAutoDefault(false);
    exportButton_->setAutoDefault(false);
    exportButton_->setDefault(true);
    connect(exportButton_, &QPushButton::clicked, this, &ExportSheetController::chooseDestination);
    connect(cancelButton_, &QPushButton::clicked, this, &ExportSheetController::cancel);
    barRow->addWidget(progress_);
    barRow->addWidget(status_, 1);
    barRow->addWidget(cancelButton_);
    barRow->addWidget(exportButton_);
    root->addWidget(bar);
}

void ExportSheetController::setOptions(const ExportOptions& options)
{
    // Stored before the controls are set. A checkbox that changes fires toggled, and its handler
    // writes its value into options_ and refreshes the sheet; with the new options already there
    // it writes what they hold. The last call shows what no checkbox reports, such as the
    // container.
    options_ = options;
    quality_->setSelectedSegment(static_cast<int>(options.quality));
    hdr_->setChecked(options.hdr);
    silentAudio_->setChecked(options.silentAudio);
    updateOptions();
}

// Brings everything the sheet says into line with options_. Each handler that changes an option
// has to call it afterwards, as nothing watches options_ itself.
void ExportSheetController::updateOptions()
{
    if (!editor_)
        return;
    const Project current = project();
    movTile_->isSelected = options_.container == ExportContainer::mov;
    mp4Tile_->isSelected = options_.container == ExportContainer::mp4;
    // isSelected is a plain field, so the repaint has to be asked for.
    movTile_->update();
    mp4Tile_->update();
    qualityInfo_->setText(QString::fromStdString(options_.qualityInfo(current, hasAudio_)));
    hdrInfo_->setText(QString::fromStdString(options_.hdrInfo(current)));
    audioInfo_->setText(QString::fromStdString(ExportOptions::audioInfo(hasAudio_)));

    specs_->setValues(options_.specs(current, hasAudio_));
}

void ExportSheetController::loadPosterFrame()
{
    if (!editor_)
        return;
    // The project, the sources and the playhead are read here on the main thread, and the worker
    // gets copies. It never looks into the editor or a widget itself; whatever touches them is
    // queued to the main thread.
    const Project current = project();
    const MediaSources sources = editor_->catalogSnapshot();
    const std::int64_t total = current.totalFrames();
    // A playhead at or past the end shows the last frame: with 100 frames, position 100 becomes
    // 99.
    const std::int64_t frame = std::min(editor_->playhead(), std::max<std::int64_t>(total - 1, 0));
    if (total <= 0)
        return;
    QPointer<ExportSheetController> weak(this);
    auto job = posterJob_;
    posterWorker_ = std::thread([weak, job, current, sources, frame] {
        auto built = CompositionBuilder::build(current, sources);
        // The build isn't told of a cancel, so the flag is looked at as soon as it returns, before
        // a reader is made for nothing.
        if (!built || job->isCancelled())
            return;
        // Derived files lost from the cache are made again, as the preview
        // has them made: the poster shows what the preview shows meanwhile.
        const auto lost = [weak](std::vector<std::string> paths) {
            if (paths.empty())
                return;
            // The weak pointer is looked into only on the main thread, where the sheet is
            // destroyed; testing it on the worker would leave time for the sheet to go before it
            // is used.
            QMetaObject::invokeMethod(
                qApp,
                [weak, paths] {
                    if (weak && weak->editor_)
                        for (const std::string& path : paths)
                            weak->editor_->sourceUnreadable(path);
                },
                Qt::QueuedConnection);
        };
        lost(built->missingDerivedFiles);
        auto reader = av::AssetReader::make(built->composition);
        if (!reader)
            return;
        const std::int32_t fps = static_cast<std::int32_t>(current.frameRate);
        // A range of exactly one frame: at 30 frames a second, frame 45 is read from 1.5 s for
        // 1/30 s.
        reader->setTimeRange(TimeRange(Time(frame, fps), Time(1, fps)));
        // The poster is seen on this screen, not an HDR one: an HDR movie
        // shows what its standard-range export shows.
        auto output = reader->addOutput(av::AssetReaderOutput::videoComposition(
            built->composition, posterComposition(*VideoCompositor::standardRange(built->videoComposition)),
            image::PixelFormat::bgra8));
        if (!output || !job->start(*reader))
            return;
        // No return may come between start() and finish(), or the job would keep a pointer to a
        // reader that is gone.
        const auto picture = (*output)->copyNextVideoFrame();
        job->finish();
        // A failed read leaves the poster's card without a picture. If the reader can name the
        // file at fault, the editor is told, as with the derived files missing from the build.
        if (!picture) {
            if (const std::string unread = reader->unreadablePath(); !unread.empty())
                lost({unread});
            return;
        }
        QImage image = imageOf(picture->buffer);
        // This hook and posterSent run on the poster's thread, not on the main one.
        if (posterRead)
            posterRead();
        // The job is asked again on arrival, because a closed sheet may not be destroyed yet and
        // the weak pointer alone would still let the picture through.
        QMetaObject::invokeMethod(
            qApp,
            [weak, job, image] {
                // A sheet closed meanwhile shows nothing more.
                if (!weak || job->isCancelled())
                    return;
                weak->poster_->image = image;
                weak->poster_->update();
            },
            Qt::QueuedConnection);
        if (posterSent)
            posterSent();
    });
}

QString ExportSheetController::statusText() const
{
    return status_->text();
}

QString ExportSheetController::documentName() const
{
    if (!editor_ || !editor_->document() || editor_->document()->filePath().isEmpty())
        return QStringLiteral("Untitled");
    // Only the last suffix is dropped, so a project file "Trip.v2.abc" gives "Trip.v2".
    const QString name = readablePath(QFileInfo(editor_->document()->filePath()).completeBaseName());
    return name.isEmpty() ? QStringLiteral("Untitled") : name;
}

void ExportSheetController::setControlsEnabled(bool enabled)
{
    // Cancel is left out on purpose, as it has to work during a run. keyPressEvent() asks this
    // button's state too, so disabling it also stops Return from exporting.
    exportButton_->setEnabled(enabled);
    for (int i = 0; i < quality_->segmentCount(); ++i)
        quality_->setSegmentEnabled(i, enabled);
    silentAudio_->setEnabled(enabled);
    hdr_->setEnabled(enabled);
    movTile_->isEnabled = enabled;
    mp4Tile_->isEnabled = enabled;
    movTile_->update();
    mp4Tile_->update();
}

void ExportSheetController::chooseDestination()
{
    if (!editor_ || running_)
        return;
    // The movie is named after its project, as the sheet shows it; only a
    // window without a project document falls back to a generic name.
    const QString proposed = editor_->document() ? documentName() : QStringLiteral("Movie");
    const ExportContainer container = options_.container;
    QString path;
    // A chooseFile that is set replaces the panel altogether: its path is used as it comes,
    // without an added suffix and without remembering the folder.
    if (chooseFile) {
        path = chooseFile(proposed, container);
    } else {
        const bool mp4 = container == ExportContainer::mp4;
        const QString suffix = mp4 ? QStringLiteral(".mp4") : QStringLiteral(".mov");
        const QString projectPath = editor_->document() ? editor_->document()->filePath() : QString();
        path = FileChooser::shared().chooseSaveLocation(
            this, QStringLiteral("Export Video"), QDir(FilePanels::exportFolder(projectPath)).filePath(proposed + suffix),
            mp4 ? QStringLiteral("MPEG-4 movie (*.mp4)") : QStringLiteral("QuickTime movie (*.mov)"));
        // For a MOV, "clip" becomes "clip.mov" and "clip.MOV" stays, while "clip.mp4" becomes
        // "clip.mp4.mov", so the name always ends in the suffix of the chosen container.
        if (!path.isEmpty() && !path.endsWith(suffix, Qt::CaseInsensitive))
            path += suffix;
        if (!path.isEmpty())
            FilePanels::rememberExportFolder(QFileInfo(path).absolutePath());
    }
    if (!path.isEmpty())
        startExport(path);
}

void ExportSheetController::startExport(const QString& path)
{
    if (!editor_ || running_)
        return;
    // The run works from its own copy of the project and the settings. Edits made meanwhile don't
    // reach the movie, and a restart after a lost file builds the same one again.
    runProject_ = project();
    runSettings_ = options_.settings(*runProject_);
    runPath_ = path;
    catalog_ = editor_->document() ? editor_->document()->sharedCatalog() : nullptr;
    // Reset only here: a restart enters at prepareMedia(), and its count has to carry over for the
    // limit in derivedFilesLost() to hold.
    restarts_ = 0;
    running_ = true;
    setControlsEnabled(false);
    progress_->setValue(0);
    progress_->show();
    status_->setStyleSheet(QStringLiteral("color: #9a9aa0;"));
    status_->setText(QStringLiteral("Exporting…"));
    prepareMedia();
}

void ExportSheetController::prepareMedia()
{
    // A file being read (put back, or replaced, just now) is waited for: the
    // movie is made from what it is.
    const bool loads = catalog_ && loadsMediaOf(*runProject_, *catalog_);
    // With no catalog, or an idle one that loads nothing for this project, there is nothing to
    // wait for and the build starts at once.
    if (!catalog_ || (!catalog_->isBusy() && !loads)) {
        build();
        return;
    }
    const bool reversed = std::any_of(runProject_->clips.begin(), runProject_->clips.end(),
                                      [](const Clip& clip) { return clip.reversed.value_or(false); });
    // The text is a best guess at the longest wait. A reversed clip in the project is named first,
    // even if the catalog is busy with matting as well.
    status_->setText(reversed                         ? QStringLiteral("Preparing reversed clips…")
                     : catalog_->hasMattingJobs() ? QStringLiteral("Finding people for effects shots…")
                                                  : QStringLiteral("Reading audio levels…"));
    QPointer<ExportSheetController> weak(this);
    catalog_->waitUntilIdle(
        [weak] {
            // No exporter exists during this wait, so cancel() closes the sheet at once; without
            // the check the build would start behind a closed sheet.
            if (!weak || weak->closing_)
                return;
            weak->status_->setText(QStringLiteral("Exporting…"));
            weak->build();
        },
        loads);
}

void ExportSheetController::build()
{
    // The catalog is idle: what it couldn't make won't come. A movie that
    // would lack it (a reversed clip played forwards, say) isn't written as
    // if whole.
    // A movie without a file it shows would show the background in its
    // place: never written as if whole.
    if (catalog_)
        if (const auto refusal = unreadableSource(*runProject_, *catalog_)) {
            handleExportError(QString::fromStdString(*refusal), false);
            return;
        }
    if (catalog_)
        if (const auto refusal = exportRefusal(*runProject_, *catalog_)) {
            handleExportError(QString::fromStdString(*refusal), false);
            return;
        }
    const MediaSources sources = catalog_ ? catalog_->mediaSources() : MediaSources{};
    // Kept for the rest of the run: it tells a derived file from a media file when a read fails,
    // and it is what abandonIfSourcesChanged() compares the catalog with.
    runSources_ = sources;
    QPointer<ExportSheetController> weak(this);
    // Assigning to a std::thread that is still joinable ends the program. An earlier worker sends
    // its result as its last act, so this wait is short.
    joinWorker();
    worker_ = std::thread([weak, project = *runProject_, sources] {
        auto built = CompositionBuilder::build(project, sources);
        std::shared_ptr<BuiltComposition> result;
        QString failure;
        if (built)
            result = std::make_shared<BuiltComposition>(std::move(*built));
        else
            failure = QString::fromStdString(built.error().message());
        // There are three outcomes: a failed build ends the run with its message, a build that
        // lacks derived files has them made again, and only a complete one is written. The shared
        // pointer carries the composition to the main thread without copying it.
        QMetaObject::invokeMethod(
            qApp,
            [weak, result, failure] {
                if (!weak || weak->closing_)
                    return;
                if (!result)
                    weak->handleExportError(failure, false);
                else if (!result->missingDerivedFiles.empty())
                    weak->derivedFilesLost(result->missingDerivedFiles);
                else
                    weak->runExporter(result);
            },
            Qt::QueuedConnection);
    });
}

void ExportSheetController::runExporter(std::shared_ptr<BuiltComposition> built)
{
    joinWorker();
    exporter_ = std::make_shared<Exporter>(*built, *runProject_, runSettings_, pathBytes(runPath_));
    // A reason left from an earlier run would otherwise be reported as this one's, and would keep
    // abandonIfSourcesChanged() from acting.
    abandoned_.reset();
    // Comes after exporter_ is set, since abandonIfSourcesChanged() does nothing without an
    // exporter to cancel.
    watchSources();
    QPointer<ExportSheetController> weak(this);
    // The thread holds its own share of the exporter, which therefore lives until exportMovie()
    // returns, whatever becomes of exporter_.
    worker_ = std::thread([weak, exporter = exporter_] {
        auto result = exporter->exportMovie([weak](double fraction) {
            if (exportProgressed)
                exportProgressed(fraction);
            // Progress is reported on the worker thread, so it is queued; being sent before the
            // result, it also arrives before it.
            QMetaObject::invokeMethod(
                qApp,
                [weak, fraction] {
                    if (weak)
                        weak->showProgress(fraction);
                },
                Qt::QueuedConnection);
        });
        const bool ok = static_cast<bool>(result);
        const bool cancelled = !ok && result.error().kind == ExportError::Kind::cancelled;
        const QString failure = ok ? QString() : QString::fromStdString(result.error().errorDescription());
        const std::string unread = ok ? std::string() : result.error().sourcePath;
        QMetaObject::invokeMethod(
            qApp,
            [weak, ok, cancelled, failure, unread] {
                if (!weak)
                    return;
                // The order of the cases below matters. A finished movie counts even if a change
                // was noticed late. The reason for abandoning comes before the plain result,
                // because the exporter was stopped by cancel() and would report a cancelled run,
                // which closes the sheet without a word; passing false keeps the sheet open with
                // the reason. Only then is a lost derived file made again, and anything else is
                // reported as it came.
                weak->sourcesWatched_.reset();
                // A media file read for the movie found gone or changed:
                // the catalog looks at it, and the views follow.
                if (!ok && !unread.empty() && weak->catalog_ && !weak->runSources_.derivedFile(unread) &&
                    weak->catalog_->readerFailed(unread) != MediaCatalog::FileCheck::unchanged)
                    weak->abandonIfSourcesChanged();
                // Written whole before the change was seen: every frame was read.
                if (ok)
                    weak->finishExport();
                else if (weak->abandoned_)
                    weak->handleExportError(*weak->abandoned_, false);
                // A file of the cache, named by its digest, means nothing to
                // the user: what it was made for is said instead.
                else if (!unread.empty() && weak->runSources_.derivedFile(unread))
                    weak->derivedFilesLost({unread});
                else
                    weak->handleExportError(failure, cancelled);
            },
            Qt::QueuedConnection);
    });
}

void ExportSheetController::watchSources()
{
    if (!catalog_)
        return;
    QPointer<ExportSheetController> weak(this);
    // The observation lasts as long as sourcesWatched_ holds it, and is dropped when the result
    // arrives or in stop(). Delivery on the main queue lets the handler use the run's members
    // without a lock.
    sourcesWatched_ = foundation::NotificationCenter::defaultCenter().addObserver(
        std::string(MediaCatalog::didChange), catalog_.get(), foundation::NotificationCenter::Delivery::mainQueue,
        [weak](const foundation::NotificationCenter::Notification&) {
            if (weak)
                weak->abandonIfSourcesChanged();
        });
}

void ExportSheetController::abandonIfSourcesChanged()
{
    // Once abandoned, later changes are ignored: the first reason stands and the exporter is
    // cancelled for it once.
    if (!exporter_ || abandoned_ || !catalog_ || !runProject_)
        return;
    // What would follow could no longer be read as the movie began it: the
    // run stops, and no file is left where the movie was to go.
    if (const auto why = sourceChangedUnder(*runProject_, runSources_, *catalog_)) {
        abandoned_ = QString::fromStdString(*why);
        // This only asks the exporter to stop. The run ends when its result reaches the main
        // thread, where abandoned_ supplies the message.
        exporter_->cancel();
    }
}

void ExportSheetController::derivedFilesLost(const std::vector<std::string>& paths)
{
    // Dropped before anything else, so that a cancel during the new preparation closes the sheet
    // at once instead of waiting on an exporter that has already ended.
    exporter_.reset();
    if (!running_ || closing_)
        return;
    // Twice is enough for a file removed as the export started; a file lost
    // every time it is made (something keeps clearing the cache) ends the
    // run in words.
    constexpr int kMostRestarts = 2;
    // The first path known as a derived file of this run is kept for the message, while the
    // catalog is made to forget every path in the list.
    std::optional<DerivedFile> lost;
    for (const std::string& path : paths) {
        if (!lost)
            lost = runSources_.derivedFile(path);
        if (catalog_)
            catalog_->forgetUnreadableFile(path);
    }
    // The first and second loss start again; the third makes the count 3 and ends the run.
    if (++restarts_ <= kMostRestarts) {
        // The jobs are started before prepareMedia() looks at the catalog. In the other order it
        // could find the catalog idle and go on to build without the files.
        if (editor_)
            editor_->startMediaJobs();
        prepareMedia();
        return;
    }
    handleExportError(QString::fromStdString(
                          lost ? lostFileRefusal(*runProject_, *lost)
                               : "The movie wasn't exported: a file made for it was removed while it was being "
                                 "written. Export again to try once more."),
                      false);
}

void ExportSheetController::showProgress(double fraction)
{
    // Progress still queued when a run has ended is dropped, so it can't overwrite the closing
    // message.
    if (!running_)
        return;
    // A fraction of 0.4567 sets the bar to 457 of 1000 and the text to 46 %.
    progress_->setValue(static_cast<int>(std::lround(fraction * 1000)));
    status_->setText(QStringLiteral("Exporting… %1 %").arg(std::lround(fraction * 100)));
}

void ExportSheetController::finishExport()
{
    exporter_.reset();
    running_ = false;
    const QString path = runPath_;
    emit exportFinished(true);
    closeSheet();
    // A revealFile that is set takes the place of the desktop's own way of showing the file.
    if (revealFile) {
        revealFile(path);
        return;
    }
    FileReveal reveal = FileReveal::desktop();
    // The note belongs to the window behind the sheet, as the sheet itself is closed by now. Held
    // weakly, a window that has gone leaves the note without a parent.
    QPointer<QWidget> window = parentWidget() ? parentWidget()->window() : nullptr;
    reveal.tell = [window, path](const QString&) { whereBox(path, window)->show(); };
    reveal.reveal(path);
}

QMessageBox* ExportSheetController::whereBox(const QString& path, QWidget* parent)
{
    auto* box = new WhereNote(path, parent);
    // The box deletes itself when closed, so a caller shows it and need not keep it. Being
    // non-modal, it doesn't hold up the editor.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    return box;
}

// Ends a run that made no movie. A cancelled one closes the sheet and its message is not shown.
// Any other failure leaves the sheet open with the message in red and the controls usable, so the
// user can change an option or try again; startExport() sets the colour and the bar back.
void ExportSheetController::handleExportError(const QString& message, bool cancelled)
{
    exporter_.reset();
    running_ = false;
    if (cancelled) {
        emit exportFinished(false);
        closeSheet();
        return;
    }
    progress_->hide();
    status_->setText(message);
    status_->setStyleSheet(QStringLiteral("color: #ff453a;"));
    setControlsEnabled(true);
    emit exportFinished(false);
}

void ExportSheetController::cancel()
{
    // While the exporter runs it is only asked to stop, and the sheet stays until the cancelled
    // result reaches handleExportError(). Before that, during the wait for the catalog or the
    // build, there is no exporter: the sheet closes at once and closing_ stops the steps still to
    // come.
    if (exporter_) {
        exporter_->cancel();
        return;
    }
    closeSheet();
}

void ExportSheetController::reject()
{
    // QDialog calls reject() when its window is closed, so that way out stops a running export
    // just as the Cancel button does.
    cancel();
}

void ExportSheetController::keyPressEvent(QKeyEvent* event)
{
    // Enter on the number pad carries the keypad modifier and has to pass as a plain key; with any
    // other modifier the key is left to QDialog.
    if (event->modifiers() & ~Qt::KeypadModifier) {
        QDialog::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (exportButton_->isEnabled())
            chooseDestination();
        // Accepted even when the button is disabled, so that Return during a run ends here and
        // goes no further.
        event->accept();
        return;
    case Qt::Key_Escape:
        cancel();
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void ExportSheetController::stop()
{
    // Set first, so that a build result already queued is ignored when it arrives. Unlike
    // cancel(), this waits: it returns only after the worker has ended, and so blocks the main
    // thread until the exporter has heeded the cancel.
    closing_ = true;
    sourcesWatched_.reset();
    posterJob_->cancel();
    if (exporter_)
        exporter_->cancel();
    joinWorker();
    exporter_.reset();
    running_ = false;
    closeSheet();
}

void ExportSheetController::closeSheet()
{
    closing_ = true;
    posterJob_->cancel();
    // done() rather than reject(), which is overridden to call cancel() and would lead back here.
    // The dialog's code is Rejected even after a finished movie; exportFinished tells how the run
    // went.
    done(QDialog::Rejected);
}

void ExportSheetController::joinWorker()
{
    // False when no worker was started or it was joined before, so calling this twice does no
    // harm. The worker's messages to the main thread are queued and not waited for, so they can't
    // block it while the main thread waits here.
    if (worker_.joinable())
        worker_.join();
}

} // namespace ravelmoss

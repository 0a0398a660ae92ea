#pragma once

#include "Ravelmoss/editor/ExportOptions.h"
#include "core/media/MediaSources.h"
#include "platform/foundation/NotificationCenter.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QCheckBox;
class QKeyEvent;
class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;

namespace ravelmoss {

class EditorWindowController;
class Exporter;
class FormatTile;
class PosterView;
class SegmentedControl;
class SpecStrip;
class MediaCatalog;
struct BuiltComposition;

// The sheet from which the movie is exported: a poster frame and the
// movie's specifications beside the options (container, quality, dynamic
// range, sound) with what each choice means, then the run itself: the
// destination, the wait for the media the editor asked for, the build, the
// export with its progress, and cancelling at any point. Main thread only;
// the build and the export run on a worker of the sheet's own.
class ExportSheetController : public QDialog {
    Q_OBJECT

public:
    explicit ExportSheetController(EditorWindowController& editor, QWidget* parent);
    ~ExportSheetController() override;

    const ExportOptions& options() const { return options_; }
    void setOptions(const ExportOptions& options);
    bool hasAudio() const { return hasAudio_; }

    // Asks where to write; a chosen path starts the run.
    void chooseDestination();
    // Starts the run into `path` with the options as they are now.
    void startExport(const QString& path);
    // While writing: cancels the writer (the sheet closes when it stops);
    // before: closes the sheet at once.
    void cancel();
    // Stops whatever runs and waits for it, then closes: the window is going.
    void stop();

    bool isRunning() const { return running_; }
    // The poster card and the frame it shows once rendered.
    PosterView* poster() const { return poster_; }
    QString statusText() const;

    // Where the destination comes from and how a finished file is shown;
    // the file dialog and the file manager unless replaced (tests do).
    std::function<QString(const QString& proposedName, ExportContainer container)> chooseFile;
    std::function<void(const QString& path)> revealFile;

    // Escape, and any other way of dismissing the dialog, is Cancel.
    void reject() override;

    // Called on the poster's worker once its frame is read, then once it is
    // on its way to the sheet; tests hold the worker to close the sheet
    // meanwhile.
    static inline std::function<void()> posterRead, posterSent;
    // Called on the export's queue with each fraction of the movie written;
    // tests hold the export there to change its files meanwhile.
    static inline std::function<void(double fraction)> exportProgressed;

    // The note that says where a written movie is, when nothing could show
    // it: not yet shown, deleted when closed.
    static QMessageBox* whereBox(const QString& path, QWidget* parent);

signals:
    // The run ended: a file was written, or it failed (the sheet stays), or
    // it was cancelled.
    void exportFinished(bool written);

protected:
    // Return is Export and Escape is Cancel, whichever control has the focus:
    // the buttons' own default handling would let a focused Cancel take
    // Return once Export had been disabled for a run.
    void keyPressEvent(QKeyEvent* event) override;

private:
    Project project() const;
    // The project's name as the window shows it: the package's name without
    // its extension, or "Untitled" before the first save.
    QString documentName() const;
    void buildSheet();
    void updateOptions();
    void loadPosterFrame();
    void setControlsEnabled(bool enabled);
    void prepareMedia();
    void build();
    void runExporter(std::shared_ptr<BuiltComposition> built);
    // Files of derived media were gone when the movie was built or read:
    // they are made again and the run starts over from the wait for them.
    void derivedFilesLost(const std::vector<std::string>& paths);
    void showProgress(double fraction);
    void finishExport();
    void handleExportError(const QString& message, bool cancelled);
    void closeSheet();
    void joinWorker();

    QPointer<EditorWindowController> editor_;
    ExportOptions options_;
    bool hasAudio_ = false;
    bool running_ = false;
    bool closing_ = false;

    FormatTile* movTile_ = nullptr;
    FormatTile* mp4Tile_ = nullptr;
    SegmentedControl* quality_ = nullptr;
    QLabel* qualityInfo_ = nullptr;
    QCheckBox* hdr_ = nullptr;
    QLabel* hdrInfo_ = nullptr;
    QCheckBox* silentAudio_ = nullptr;
    QLabel* audioInfo_ = nullptr;
    PosterView* poster_ = nullptr;
    SpecStrip* specs_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;

    // What one run works on, frozen when it starts.
    std::optional<Project> runProject_;
    ExportSettings runSettings_;
    QString runPath_;
    std::shared_ptr<MediaCatalog> catalog_;
    // What the movie was last built from, and the times this run has
    // started over because derived files were lost.
    MediaSources runSources_;
    int restarts_ = 0;
    std::shared_ptr<Exporter> exporter_;
    // While the movie is written: the catalog's changes, weighed for a file
    // of the movie's media gone or changed under it, and what the run is
    // then stopped with.
    foundation::NotificationCenter::Observation sourcesWatched_;
    std::optional<QString> abandoned_;
    void watchSources();
    void abandonIfSourcesChanged();
    std::thread worker_;
    std::thread posterWorker_;
    struct PosterJob;
    std::shared_ptr<PosterJob> posterJob_;
};

} // namespace ravelmoss

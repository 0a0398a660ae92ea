#include "Ravelmoss/document/FilePanels.h"

#include "Ravelmoss/document/LocalPath.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include <filesystem>
#include <memory>

namespace ravelmoss {

FileChooser FileChooser::dialogs()
{
    FileChooser chooser;
    chooser.chooseFolder = [](QWidget* parent, const QString& caption, const QString& startIn) {
        QString chosen;
        std::unique_ptr<QFileDialog> panel(FilePanels::projectPanel(parent, caption, startIn, &chosen));
        return panel->exec() == QDialog::Accepted ? chosen : QString();
    };
    chooser.chooseFiles = [](QWidget* parent, const QString& caption, const QString& startIn, const QString& filter) {
        // As URLs: a name that is not UTF-8 keeps its bytes in a URL's
        // escapes, where a file name string would have lost them.
        QStringList paths;
        for (const QUrl& url : QFileDialog::getOpenFileUrls(parent, caption, localFileURL(startIn), filter))
            if (url.isLocalFile())
                paths << pathString(localFileBytes(url));
        return paths;
    };
    chooser.chooseSaveLocation = [](QWidget* parent, const QString& caption, const QString& proposed,
                                    const QString& filter) {
        const QUrl chosen = QFileDialog::getSaveFileUrl(parent, caption, localFileURL(proposed), filter);
        return chosen.isLocalFile() ? pathString(localFileBytes(chosen)) : QString();
    };
    return chooser;
}

FileChooser& FileChooser::shared()
{
    static FileChooser chooser = dialogs();
    return chooser;
}

ScopedFileChooser::ScopedFileChooser(FileChooser chooser) : saved_(FileChooser::shared())
{
    FileChooser::shared() = std::move(chooser);
}

ScopedFileChooser::~ScopedFileChooser()
{
    FileChooser::shared() = std::move(saved_);
}

namespace FilePanels {

namespace {

const QString importKey = QStringLiteral("LastImportFolder");
const QString saveKey = QStringLiteral("LastSaveFolder");
const QString exportKey = QStringLiteral("LastExportFolder");

// Asked of the bytes: Qt's own file calls read a name that isn't UTF-8
// as another one.
bool isFolder(const QString& path)
{
    std::error_code unreadable;
    return !path.isEmpty() && std::filesystem::is_directory(pathBytes(path), unreadable);
}

QString existingFolder(const QString& key)
{
    const QString folder = storedPath(QSettings().value(key));
    return isFolder(folder) ? folder : QString();
}

void remember(const QString& key, const QString& folder)
{
    if (!folder.isEmpty())
        QSettings().setValue(key, storablePath(QDir::cleanPath(QFileInfo(folder).absoluteFilePath())));
}

QString besideProjectOr(const QString& projectPath, const QString& key)
{
    if (!projectPath.isEmpty()) {
        const QString folder = QFileInfo(projectPath).absolutePath();
        if (isFolder(folder))
            return folder;
    }
    const QString last = existingFolder(key);
    return last.isEmpty() ? videosFolder() : last;
}

} // namespace

bool isProjectPackage(const QString& folder)
{
    const QFileInfo info(folder);
    return info.isDir()
           && (info.fileName().endsWith(QLatin1String(".ravelmoss")) || QDir(folder).exists(QStringLiteral("project.json")));
}

QFileDialog* projectPanel(QWidget* parent, const QString& caption, const QString& startIn, QString* chosen)
{
    // The desktop's own panel can't be told to treat a folder as a document:
    // Qt's can, through its signals.
    auto* panel = new QFileDialog(parent, caption, startIn);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setNameFilters({QStringLiteral("Ravelmoss projects (*.ravelmoss project.json)")});
    const auto open = [panel, chosen](const QString& path) {
        *chosen = QDir::cleanPath(path);
        static_cast<QDialog*>(panel)->done(QDialog::Accepted);
    };
    // A double-click on a package, Open with one selected, or its path typed
    // all make the panel look inside it: that opens it instead.
    const auto entered = [open](const QString& folder) {
        if (isProjectPackage(folder))
            open(folder);
    };
    QObject::connect(panel, &QFileDialog::directoryEntered, panel, entered);
    if (auto* model = panel->findChild<QFileSystemModel*>())
        QObject::connect(model, &QFileSystemModel::rootPathChanged, panel, entered);
    // A project.json chosen inside a package opens the package.
    QObject::connect(panel, &QFileDialog::fileSelected, panel, [chosen](const QString& file) {
        const QFileInfo info(file);
        *chosen = info.isDir() ? QDir::cleanPath(file) : info.absolutePath();
    });
    return panel;
}

QString videosFolder()
{
    // Qt reads XDG_VIDEOS_DIR from the user's user-dirs.dirs and otherwise
    // proposes ~/Videos, which need not exist.
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (!videos.isEmpty() && QFileInfo(videos).isDir())
        return videos;
    return QDir::homePath();
}

QString importFolder()
{
    const QString last = existingFolder(importKey);
    return last.isEmpty() ? videosFolder() : last;
}

void rememberImportFolder(const QString& folder) { remember(importKey, folder); }

QString saveFolder(const QString& projectPath) { return besideProjectOr(projectPath, saveKey); }

void rememberSaveFolder(const QString& folder) { remember(saveKey, folder); }

QString exportFolder(const QString& projectPath) { return besideProjectOr(projectPath, exportKey); }

void rememberExportFolder(const QString& folder) { remember(exportKey, folder); }

} // namespace FilePanels

} // namespace ravelmoss

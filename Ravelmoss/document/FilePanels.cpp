#include "Ravelmoss/document/FilePanels.h"

#include "Ravelmoss/document/LocalPath.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

namespace ravelmoss {

FileChooser FileChooser::dialogs()
{
    FileChooser chooser;
    chooser.chooseFolder = [](QWidget* parent, const QString& caption, const QString& startIn) {
        return QFileDialog::getExistingDirectory(parent, caption, startIn);
    };
    chooser.chooseFiles = [](QWidget* parent, const QString& caption, const QString& startIn, const QString& filter) {
        // As URLs: a name that is not UTF-8 keeps its bytes in a URL's
        // escapes, where a file name string would have lost them.
        QStringList paths;
        for (const QUrl& url : QFileDialog::getOpenFileUrls(parent, caption, QUrl::fromLocalFile(startIn), filter))
            if (url.isLocalFile())
                paths << pathString(localFileBytes(url));
        return paths;
    };
    chooser.chooseSaveLocation = [](QWidget* parent, const QString& caption, const QString& proposed,
                                    const QString& filter) {
        return QFileDialog::getSaveFileName(parent, caption, proposed, filter);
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

QString existingFolder(const QString& key)
{
    const QString folder = QSettings().value(key).toString();
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void remember(const QString& key, const QString& folder)
{
    if (!folder.isEmpty())
        QSettings().setValue(key, QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
}

QString besideProjectOr(const QString& projectPath, const QString& key)
{
    if (!projectPath.isEmpty()) {
        const QString folder = QFileInfo(projectPath).absolutePath();
        if (QFileInfo(folder).isDir())
            return folder;
    }
    const QString last = existingFolder(key);
    return last.isEmpty() ? videosFolder() : last;
}

} // namespace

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

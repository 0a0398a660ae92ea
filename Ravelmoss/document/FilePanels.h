#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QFileDialog;
class QWidget;

namespace ravelmoss {

// The open and save panels the application asks, behind one set of
// functions: the standard file dialogs unless replaced. Nothing else calls a
// file dialog, so that tests answer every panel without a window of their own
// and a panel that nobody answers cannot hang them. Main thread only.
struct FileChooser {
    // A project package (a folder) to open, or another folder; empty when
    // cancelled. The standard panel opens a package rather than walking into
    // it (FilePanels::projectPanel).
    std::function<QString(QWidget* parent, const QString& caption, const QString& startIn)> chooseFolder;
    // Files to open; empty when cancelled.
    std::function<QStringList(QWidget* parent, const QString& caption, const QString& startIn,
                              const QString& filter)>
        chooseFiles;
    // Where to write; `proposed` is a full path (folder and name). Empty when
    // cancelled.
    std::function<QString(QWidget* parent, const QString& caption, const QString& proposed,
                          const QString& filter)>
        chooseSaveLocation;

    // The standard dialogs.
    static FileChooser dialogs();
    // The chooser every panel goes through.
    static FileChooser& shared();
};

// Replaces the shared chooser for as long as it lives.
class ScopedFileChooser {
public:
    explicit ScopedFileChooser(FileChooser chooser);
    ~ScopedFileChooser();
    ScopedFileChooser(const ScopedFileChooser&) = delete;
    ScopedFileChooser& operator=(const ScopedFileChooser&) = delete;

private:
    FileChooser saved_;
};

// Where each panel starts. A panel started in the process's working folder
// lands in whatever folder the application was launched from; these start
// where the user's things are instead.
namespace FilePanels {

// Whether a folder is a project package: named *.ravelmoss, or holding a
// project.json.
bool isProjectPackage(const QString& folder);

// The Open panel. A project is a folder, which a file panel would walk into
// on a double-click; this one opens it instead, whether it is double-clicked,
// chosen with Open, or reached through its project.json. On acceptance
// `*chosen` is the package (or the folder chosen). Not yet shown.
QFileDialog* projectPanel(QWidget* parent, const QString& caption, const QString& startIn, QString* chosen);

// The user's Videos folder (XDG) when it exists, else the home folder.
QString videosFolder();

// Import: the folder of the last import when it still exists, else Videos.
QString importFolder();
void rememberImportFolder(const QString& folder);

// Save: beside the project when it has been saved, else the folder of the
// last save when it still exists, else Videos.
QString saveFolder(const QString& projectPath);
void rememberSaveFolder(const QString& folder);

// Export: beside the project when it has been saved, else the folder of the
// last export when it still exists, else Videos.
QString exportFolder(const QString& projectPath);
void rememberExportFolder(const QString& folder);

} // namespace FilePanels

} // namespace ravelmoss

#pragma once

#include <QString>

#include <functional>

namespace ravelmoss {

// Shows the user a file that was just written, in the desktop's own way: the
// file manager with the file selected, else its folder opened, else words
// saying where it is. Main thread only.
struct FileReveal {
    enum class Outcome { shownSelected, folderOpened, told };

    // Asks the file manager to show the file selected; false when no file
    // manager answers. The freedesktop FileManager1 interface on the session
    // bus unless replaced.
    std::function<bool(const QString& path)> showSelected;
    // Opens a folder in whatever the desktop opens folders with; false when
    // nothing could be started.
    std::function<bool(const QString& folder)> openFolder;
    // Says where the file is when nothing could show it.
    std::function<void(const QString& message)> tell;

    Outcome reveal(const QString& path) const;

    // The words said when nothing could show the file.
    static QString whereMessage(const QString& path);

    // The desktop's services (tell does nothing until set).
    static FileReveal desktop();
    // FileManager1.ShowItems on the session bus, waiting at most a few seconds.
    static bool showInFileManager(const QString& path);
};

} // namespace ravelmoss

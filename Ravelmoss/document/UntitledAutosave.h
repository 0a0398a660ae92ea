#pragma once

#include "Ravelmoss/document/ProjectPackage.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QLockFile;

namespace ravelmoss {

// The copy of an untitled project that a crash must not take with it. It is
// a package of its own under the user's data folder, locked by the process
// that writes it, so that the next start can tell a copy whose process is
// gone from one that another running instance is still keeping.
// Main thread only.
class UntitledAutosave {
public:
    // A new copy, written at the first `write`.
    UntitledAutosave();
    // Takes over a copy left behind (one of `leftovers()`); null when another
    // process holds it.
    static std::unique_ptr<UntitledAutosave> adopt(const QString& path);
    // Keeps the file: only `discard` removes it.
    ~UntitledAutosave();
    UntitledAutosave(const UntitledAutosave&) = delete;
    UntitledAutosave& operator=(const UntitledAutosave&) = delete;

    // Writes the copy whole or not at all: a failed write leaves the previous
    // copy as it was. The error's detail is the system's own reason.
    std::optional<PackageError> write(const Project& project);
    // The project was saved or deliberately closed: the copy goes.
    void discard();
    // Where the copy is (or will be) written.
    const QString& path() const { return path_; }
    // A copy that could not be read is never deleted: it moves, lock
    // released, to a folder of its own under the data folder
    // (`damagedFolder`), named after the time it was last written. Returns
    // where it now lies (its old place when it could not be moved).
    QString keepAside();

    // $XDG_DATA_HOME (or ~/.local/share) / the application identifier / "Autosave".
    static QString folder();
    // Where copies that could not be read are kept for the user.
    static QString damagedFolder();
    // Copies whose process ended without saving or closing them, oldest first.
    // A lock whose process ended before anything was written is removed.
    static QStringList leftovers();

private:
    explicit UntitledAutosave(QString path);
    bool lock();

    QString path_;
    std::unique_ptr<QLockFile> lock_;
};

} // namespace ravelmoss

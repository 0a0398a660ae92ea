#pragma once

#include "base/Result.h"
#include "core/model/JSONError.h"
#include "core/model/Project.h"

#include <optional>
#include <string>

namespace ravelmoss {

// Why a project package could not be read or written, with what the user is told.
struct PackageError {
    enum class Kind {
        missing,      // nothing at that path (moved, renamed or deleted since)
        corruptFile,  // not a folder, no "project.json", or that is not a regular file
        undecodable,  // "project.json" is not a project
        newerVersion, // written by a newer version of the application
        unwritable,   // the package could not be written
        changedElsewhere, // not saved: another application changed the package since
        notWhereOpened,   // not saved: the package is no longer where it was opened (deleted, in the Trash)
    };
    Kind kind;
    std::string detail; // the decoder's or the file system's own words

    std::string message() const;
    bool operator==(const PackageError&) const = default;
};

// A project is stored as a folder (a package) holding one file, "project.json".
// Reading never changes anything on disk and ignores any other entries.
// `fingerprint`, when given, receives the fingerprint of the text read.
Result<Project, PackageError> readProjectPackage(const std::string& path, std::string* fingerprint = nullptr);

// Writes the package whole or not at all: the new package is made beside the
// old one and swapped in with one rename, so a failure or a crash never
// leaves a half-written project, and the result holds "project.json" alone.
// A package that is replaced keeps its permissions.
// On a file system that can't swap two folders in one step (NFS, SMB, exFAT),
// the old package is moved aside first and put back should the new one fail.
// Saving first recovers the package (recoverProjectPackage). `fingerprint`,
// when given, receives the fingerprint of what was written.
std::optional<PackageError> writeProjectPackage(const std::string& path, const Project& project,
                                                std::string* fingerprint = nullptr);

// What identifies one saved state of a package: a digest of its
// "project.json", empty when there is none to read. Two saves of the same
// project give the same fingerprint.
std::string packageFingerprint(const std::string& path);

// A save killed part-way leaves hidden folders beside the package: the new
// package being written, or the old one moved aside while the new one moves
// in (where folders can't be swapped in one step). When the package is
// missing and a complete old one lies aside, it is put back; once the package
// is there, the leftovers of it that no running save owns are removed.
// Leftovers of a missing package are kept: they may hold its only copy.
// True when the package was put back.
bool recoverProjectPackage(const std::string& path);

// Whether `path` names one of the folders a save makes beside a package:
// the new package being written, or the old one moved aside.
bool isSaveTemporary(const std::string& path);

// Takes away a package that has moved elsewhere: its "project.json", then the
// folder when nothing else is left in it. Anything else in it stays.
void removeProjectPackage(const std::string& path);

// Tests only: writes as on a file system that refuses atomic renames.
void refuseRenameFlagsForTesting(bool refuse);
// Tests only: writing "project.json" fails with the error number `code`
// (ENOSPC stands for a full disk), as the system would; 0 writes again.
void failProjectWritesForTesting(int code);

} // namespace ravelmoss

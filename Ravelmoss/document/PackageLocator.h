#pragma once

#include <string>

namespace ravelmoss {

// Keeps hold of an open project's package, so that the project is found
// again after the user renamed or moved it (in a file manager, a terminal)
// while it was open. Linux has no bookmarks, and a path or an identity
// remembered could only tell that the package had gone; a folder kept open
// is followed by the system through every rename on its drive, and the
// system tells where it now lies (/proc/self/fd). Its identity is checked
// there, so that a name reused by something else is never taken for it.
// A package moved to another drive was copied and deleted: it is gone, as
// one deleted, and as one moved to the Trash, which is no place to save a
// project into. Main thread only.
class PackageLocator {
public:
    PackageLocator() = default;
    ~PackageLocator();
    PackageLocator(const PackageLocator&) = delete;
    PackageLocator& operator=(const PackageLocator&) = delete;

    // Holds the folder now at `path` (where a link there points), in place
    // of the one held before; with nothing there, nothing.
    void hold(const std::string& path);
    bool holds() const { return folder_ >= 0; }

    enum class Where {
        inPlace, // at `path`; or something else stands there now (another application saved over it)
        moved,   // elsewhere on its drive: `*movedTo` says where
        gone,    // nothing at `path`, and the folder held deleted, in the Trash or out of reach
    };
    // Where the folder held, last held at `path`, lies now. Nothing held:
    // in place, as the path alone would tell.
    Where locate(const std::string& path, std::string* movedTo) const;

private:
    int folder_ = -1;
};

// Whether `path` lies in a Trash as the desktop keeps it: the user's own
// ($XDG_DATA_HOME/Trash), or a drive's (.Trash/<uid> or .Trash-<uid> at its top).
bool isInTrash(const std::string& path);

} // namespace ravelmoss

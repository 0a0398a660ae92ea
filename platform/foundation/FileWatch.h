#pragma once

// Tells when files may have gone, come back or changed on disk, from the
// system's notices of changes (inotify), so that nothing needs to look at
// them while nothing changes: no timer runs and no file is read until the
// system reports a change.
//
// The watch is on folders, not files: a folder's watch covers every file of
// it that is watched, so thousands of files in a few folders take a few of
// the system's watches, whose number per user is limited. Every FileWatch of
// the process shares one channel of notices, of which a user's programs
// together may hold only so many. A file whose
// folder doesn't exist is watched from the nearest folder above it that
// does, and every folder above a watched one is watched for being renamed or
// removed, which takes along every file below it.
//
// Changes come in bursts (a file copied in place is written many times, a
// folder renamed takes hundreds of files along), so they are gathered: a
// burst is told once it has been quiet for a while, or a little longer after
// its first change however busy the folder stays. What is told is a list of
// watched paths that may have changed; looking at them says how.
//
// Main thread only. Where the system gives no watch (no event loop, its
// limit reached), the paths it would have covered go unwatched and
// isComplete() says so: whoever relies on the watch looks again at other
// moments too.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ravelmoss::foundation {

class FileWatch {
public:
    struct Options {
        // A burst is told once no change has come for this long…
        std::chrono::milliseconds quiet{700};
        // …or this long after its first change.
        std::chrono::milliseconds longest{1500};
    };
    using Changed = std::function<void(const std::vector<std::string>& paths)>;

    // `changed` gets the watched paths of a burst, sorted, each once.
    FileWatch(Changed changed, Options options);
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Watches `path` (absolute); again is nothing. A path whose way meets a
    // link (the file itself, a folder on the way, a link to a link) is
    // watched where each link stands and where the last one leads, and
    // told when either changes; a link that comes, goes or is pointed
    // elsewhere is followed to where it leads now.
    void add(const std::string& path);
    void remove(const std::string& path);
    bool watches(const std::string& path) const;

    // Every path added is under a watch of the system.
    bool isComplete() const;
    // The system's watches held now (one per folder).
    std::size_t folderWatchCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace ravelmoss::foundation

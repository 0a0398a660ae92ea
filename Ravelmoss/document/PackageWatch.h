#pragma once

#include "Ravelmoss/document/PackageLocator.h"

#include <functional>
#include <memory>
#include <string>

namespace ravelmoss {

namespace foundation {
class FileWatch;
}

// An open project's package on disk, followed while it is open: held so that
// it is found again wherever it was renamed or moved on its drive (see
// PackageLocator), watched through the process's one channel of the
// system's notices (FileWatch), with the media's folders, so that a rename
// of the package or of any folder above it is noticed soon after it has
// settled, without a look while nothing changes; and known by its contents
// as last read or written, so that a save over what another instance or
// application wrote since is never made without asking. Main thread only.
class PackageWatch {
public:
    // `changed` is told once a change at the package's place, or above it,
    // has settled: where the package lies is then to be looked up (locate).
    explicit PackageWatch(std::function<void()> changed);
    ~PackageWatch();
    PackageWatch(const PackageWatch&) = delete;
    PackageWatch& operator=(const PackageWatch&) = delete;

    // Holds and watches the package now at `path`, as read or written,
    // its contents as `fingerprint` (packageFingerprint) says, in place of
    // the one before; an empty path holds and watches nothing.
    void hold(const std::string& path, std::string fingerprint);

    using Where = PackageLocator::Where;
    // Where the package held, last known at `path`, lies now; moved, the
    // watch follows it to `*movedTo`.
    Where locate(const std::string& path, std::string* movedTo);

    // The package's fingerprint on disk at `place` when something else
    // wrote it since it was held; empty otherwise.
    std::string changedOnDisk(const std::string& place) const;
    // The user declined to save over the package as `onDisk` says it is:
    // an automatic save asks no such question again until it changes.
    void decline(std::string onDisk) { declined_ = std::move(onDisk); }
    bool wasDeclined(const std::string& onDisk) const { return !declined_.empty() && onDisk == declined_; }

private:
    void watch(const std::string& path);

    PackageLocator locator_;
    std::string fingerprint_;
    std::string declined_;
    std::unique_ptr<foundation::FileWatch> watch_;
    std::string watched_;
};

} // namespace ravelmoss

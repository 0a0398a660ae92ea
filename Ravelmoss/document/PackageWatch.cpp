#include "Ravelmoss/document/PackageWatch.h"

#include "Ravelmoss/document/ProjectPackage.h"
#include "platform/foundation/FileWatch.h"

#include <chrono>
#include <utility>

namespace ravelmoss {

namespace {

// A rename in a file manager, or another instance's save swapping its
// package in, is a short burst: the package is looked for soon after it,
// so that the window names the project where it now is almost at once.
constexpr foundation::FileWatch::Options packageBursts{std::chrono::milliseconds(100),
                                                       std::chrono::milliseconds(500)};

} // namespace

PackageWatch::PackageWatch(std::function<void()> changed)
    : watch_(std::make_unique<foundation::FileWatch>(
          [changed = std::move(changed)](const std::vector<std::string>&) {
              if (changed)
                  changed();
          },
          packageBursts))
{
}

PackageWatch::~PackageWatch() = default;

void PackageWatch::hold(const std::string& path, std::string fingerprint)
{
    fingerprint_ = std::move(fingerprint);
    declined_.clear();
    if (path.empty()) {
        watch({});
        return;
    }
    locator_.hold(path);
    watch(path);
}

std::string PackageWatch::changedOnDisk(const std::string& place) const
{
    if (fingerprint_.empty())
        return {};
    std::string onDisk = packageFingerprint(place);
    return onDisk == fingerprint_ ? std::string() : onDisk;
}

PackageWatch::Where PackageWatch::locate(const std::string& path, std::string* movedTo)
{
    std::string now;
    const Where where = locator_.locate(path, &now);
    if (where == Where::moved) {
        watch(now);
        if (movedTo)
            *movedTo = std::move(now);
    }
    return where;
}

void PackageWatch::watch(const std::string& path)
{
    if (path == watched_)
        return;
    if (!watched_.empty())
        watch_->remove(watched_);
    watched_ = path;
    if (!watched_.empty())
        watch_->add(watched_);
}

} // namespace ravelmoss

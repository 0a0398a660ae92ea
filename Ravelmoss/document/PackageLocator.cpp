#include "Ravelmoss/document/PackageLocator.h"

#include "Ravelmoss/document/ProjectPackage.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelmoss {

namespace {

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Where the system says an open folder now lies; empty when it can't say.
std::string whereIs(int folder)
{
    const std::string link = "/proc/self/fd/" + std::to_string(folder);
    std::string path(4096, '\0');
    for (;;) {
        const ssize_t length = ::readlink(link.c_str(), path.data(), path.size());
        if (length < 0)
            return {};
        if (std::size_t(length) < path.size()) {
            path.resize(std::size_t(length));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

bool within(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    const std::filesystem::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

} // namespace

PackageLocator::~PackageLocator()
{
    if (folder_ >= 0)
        ::close(folder_);
}

void PackageLocator::hold(const std::string& path)
{
    // O_PATH: the folder is only pointed at, never read, and its
    // permissions don't matter.
    const int folder = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ >= 0)
        ::close(folder_);
    folder_ = folder;
}

PackageLocator::Where PackageLocator::locate(const std::string& path, std::string* movedTo) const
{
    struct stat held {};
    if (folder_ < 0 || ::fstat(folder_, &held) != 0)
        return Where::inPlace;
    struct stat there {};
    if (::stat(path.c_str(), &there) == 0 && sameFile(there, held))
        return Where::inPlace;
    // A folder removed has no links left; one moved still lies somewhere.
    if (held.st_nlink > 0) {
        const std::string now = whereIs(folder_);
        struct stat found {};
        // A save of another instance swaps its new package in and drops the
        // old one under a name of its own for a moment: that is no move.
        if (!now.empty() && ::stat(now.c_str(), &found) == 0 && sameFile(found, held) && !isInTrash(now)
            && !isSaveTemporary(now)) {
            if (movedTo)
                *movedTo = now;
            return Where::moved;
        }
    }
    struct stat anything {};
    return ::lstat(path.c_str(), &anything) == 0 ? Where::inPlace : Where::gone;
}

bool isInTrash(const std::string& path)
{
    namespace fs = std::filesystem;
    const fs::path place = fs::path(path).lexically_normal();
    fs::path data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && fs::path(xdg).is_absolute())
        data = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        data = fs::path(home) / ".local/share";
    if (!data.empty()) {
        std::error_code ec;
        // The system names a folder by its real path: the Trash's own, its
        // links followed, is what it is compared with.
        const fs::path trash = fs::weakly_canonical(data / "Trash", ec);
        if (!ec && within(place, trash))
            return true;
        if (within(place, (data / "Trash").lexically_normal()))
            return true;
    }
    const std::string uid = std::to_string(::getuid());
    std::string previous;
    for (const fs::path& part : place) {
        const std::string name = part.string();
        if (name == ".Trash-" + uid || (previous == ".Trash" && name == uid))
            return true;
        previous = name;
    }
    return false;
}

} // namespace ravelmoss

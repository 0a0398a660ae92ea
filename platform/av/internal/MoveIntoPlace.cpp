#include "platform/av/internal/MoveIntoPlace.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelmoss::av {
namespace {

constexpr mode_t kPermissions = S_IRWXU | S_IRWXG | S_IRWXO;

// The process's umask, read without changing it: umask() both reads and sets,
// and a value set even for a moment would apply to files other threads create
// meanwhile.
mode_t currentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8)) & kPermissions;
    }
    return 022; // kernels before 4.7 don't say; the usual default
}

std::atomic<bool> noReplaceRefused{false};

// Renames without ever replacing: EEXIST when `to` is taken.
int renameWithoutReplacing(const std::string& from, const std::string& to)
{
    if (!noReplaceRefused && ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    const int refused = noReplaceRefused ? EINVAL : errno;
    if (refused != EINVAL && refused != ENOSYS && refused != EOPNOTSUPP)
        return refused;
    // Where the flag is refused (NFS, SMB, FUSE): a hard link can't replace
    // either, and the temporary name goes once the file has its own.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    const int linked = errno;
    if (linked != EPERM && linked != ENOSYS && linked != EOPNOTSUPP)
        return linked;
    // Nor hard links (FAT, exFAT): look, then rename.
    struct stat taken {};
    if (::lstat(to.c_str(), &taken) == 0)
        return EEXIST;
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

} // namespace

int moveIntoPlace(const std::string& temporary, const std::string& destination)
{
    struct stat existing {};
    // The set-user and set-group bits are not carried over: the new file is
    // not the program or folder they were given to.
    const mode_t mode = ::stat(destination.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)
                            ? existing.st_mode & kPermissions
                            : 0666 & ~currentUmask();
    if (::chmod(temporary.c_str(), mode) != 0)
        return errno;
    if (std::rename(temporary.c_str(), destination.c_str()) != 0)
        return errno;
    return 0;
}

int moveIntoFreePlace(const std::string& temporary, std::string& destination)
{
    if (::chmod(temporary.c_str(), 0666 & ~currentUmask()) != 0)
        return errno;
    const std::filesystem::path wanted(destination);
    const std::string stem = (wanted.parent_path() / wanted.stem()).string();
    const std::string extension = wanted.extension().string();
    for (int n = 1; n < 10000; ++n) {
        const std::string candidate = n == 1 ? destination : stem + " " + std::to_string(n) + extension;
        const int e = renameWithoutReplacing(temporary, candidate);
        if (e == 0) {
            destination = candidate;
            return 0;
        }
        if (e != EEXIST)
            return e;
    }
    return EEXIST;
}

void refuseNoReplaceRenameForTesting(bool refuse)
{
    noReplaceRefused = refuse;
}

} // namespace ravelmoss::av

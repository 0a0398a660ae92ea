#include "platform/av/internal/MoveIntoPlace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <sys/stat.h>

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

} // namespace ravelmoss::av

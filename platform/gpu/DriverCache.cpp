#include "platform/gpu/DriverCache.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace ravelmoss::gpu {

namespace {

std::filesystem::path absoluteSetting(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        return {};
    std::filesystem::path path(value);
    return path.is_absolute() ? path : std::filesystem::path();
}

// An index whose blocks are all on the disk: writing into its mapping can't
// fail for want of room.
bool indexIsAllocated(const std::filesystem::path& folder)
{
    struct stat status {};
    if (::stat((folder / "index").c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0)
        return false;
    return std::uintmax_t(status.st_blocks) * 512 >= std::uintmax_t(status.st_size);
}

} // namespace

std::filesystem::path driverCacheFolder()
{
    if (auto own = absoluteSetting("MESA_SHADER_CACHE_DIR"); !own.empty())
        return own;
    if (auto cache = absoluteSetting("XDG_CACHE_HOME"); !cache.empty())
        return cache / "mesa_shader_cache";
    if (auto home = absoluteSetting("HOME"); !home.empty())
        return home / ".cache" / "mesa_shader_cache";
    return {};
}

bool driverCacheIsSafe(const std::filesystem::path& folder, std::uintmax_t room)
{
    if (folder.empty())
        return true; // the driver keeps no cache without a folder for it
    if (indexIsAllocated(folder))
        return true;
    // The driver makes the folders it lacks: what counts is the nearest one
    // that is there, and the disk under it.
    std::filesystem::path existing = folder;
    std::error_code error;
    while (!std::filesystem::exists(existing, error)) {
        if (!existing.has_parent_path() || existing.parent_path() == existing)
            return false;
        existing = existing.parent_path();
    }
    if (!std::filesystem::is_directory(existing, error) || ::access(existing.c_str(), W_OK | X_OK) != 0)
        return false;
    struct statvfs disk {};
    if (::statvfs(existing.c_str(), &disk) != 0 || (disk.f_flag & ST_RDONLY))
        return false;
    return std::uintmax_t(disk.f_bavail) * std::uintmax_t(disk.f_frsize) >= room;
}

bool keepDriverCacheOffAFullDisk()
{
    if (std::getenv("MESA_SHADER_CACHE_DISABLE") || driverCacheIsSafe(driverCacheFolder()))
        return false;
    // The second name is the one older drivers read.
    ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    ::setenv("MESA_GLSL_CACHE_DISABLE", "true", 1);
    return true;
}

} // namespace ravelmoss::gpu

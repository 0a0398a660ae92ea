#include "platform/gpu/DriverCache.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace ravelmoss::gpu {

namespace {

// A setting as the driver reads it: set (even to nothing) or not.
std::optional<std::string> setting(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

// The driver's reading of a yes-or-no setting: a word it doesn't know
// leaves the default.
bool driverBool(const std::optional<std::string>& value, bool byDefault)
{
    if (!value)
        return byDefault;
    std::string word;
    for (char c : *value)
        word += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (std::string_view yes : {"1", "y", "yes", "t", "true"})
        if (word == yes)
            return true;
    for (std::string_view no : {"0", "n", "no", "f", "false"})
        if (word == no)
            return false;
    return byDefault;
}

// The account's home folder: the driver asks the password database, not
// $HOME.
std::optional<std::filesystem::path> accountHome()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 512);
    for (;;) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (found)
            return std::filesystem::path(entry.pw_dir);
        if (error != ERANGE || buffer.size() > (std::size_t(1) << 20))
            return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

// The driver makes a folder that isn't there with mode 0700; one that is
// there must be a folder.
bool makeFolder(const std::filesystem::path& folder)
{
    struct stat status {};
    if (::stat(folder.c_str(), &status) == 0)
        return S_ISDIR(status.st_mode);
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// Opens or makes the index at `path`, brings it to the driver's size as the
// driver would, and reserves every block of it: the holes of an index the
// driver made by setting its length are filled, its keys kept.
bool reserveIndexFile(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool reserved = false;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        const auto size = off_t(kDriverCacheIndexSize);
        // Reserving can only lengthen a file: a longer one is cut first, as
        // the driver cuts it when it opens it.
        const bool sized = status.st_size <= size || ::ftruncate(fd, size) == 0;
        reserved = sized && ::posix_fallocate(fd, 0, size) == 0;
    }
    ::close(fd);
    return reserved;
}

} // namespace

DriverCacheSettings driverCacheSettings()
{
    DriverCacheSettings settings;
    // The older name counts only where the newer isn't set at all.
    auto disable = setting("MESA_SHADER_CACHE_DISABLE");
    if (!disable)
        disable = setting("MESA_GLSL_CACHE_DISABLE");
    settings.userChose = disable.has_value();
    settings.off = driverBool(disable, false);

    // The single file wins over the database when both are asked for.
    const char* name = "mesa_shader_cache";
    if (driverBool(setting("MESA_DISK_CACHE_SINGLE_FILE"), false)) {
        settings.layout = DriverCacheLayout::singleFile;
        name = "mesa_shader_cache_sf";
    } else if (driverBool(setting("MESA_DISK_CACHE_DATABASE"), false)) {
        settings.layout = DriverCacheLayout::database;
        name = "mesa_shader_cache_db";
    }

    std::optional<std::filesystem::path> above;
    if (auto own = setting("MESA_SHADER_CACHE_DIR"))
        above = *own;
    else if (auto older = setting("MESA_GLSL_CACHE_DIR"))
        above = *older;
    else if (auto cache = setting("XDG_CACHE_HOME"))
        above = *cache;
    else if (auto home = accountHome())
        above = *home / ".cache";
    // A setting of nothing is a folder the driver can't make: it keeps no
    // cache then.
    if (!above || above->empty()) {
        settings.off = true;
        return settings;
    }
    settings.folder = *above / name;
    return settings;
}

bool reserveDriverCacheIndex(const std::filesystem::path& folder)
{
    if (folder.empty() || !makeFolder(folder.parent_path().empty() ? "." : folder.parent_path()) ||
        !makeFolder(folder))
        return false;
    return reserveIndexFile(folder / "index");
}

bool prepareDriverCache()
{
    const DriverCacheSettings settings = driverCacheSettings();
    if (settings.off)
        return false;
    bool reserved = true;
    if (settings.layout == DriverCacheLayout::singleFile) {
        // Each build of each driver has its folder two levels down, named
        // only once the driver runs: the indexes already there are
        // reserved; one the driver makes afresh is reserved at the next
        // start.
        std::error_code error;
        for (const auto& build : std::filesystem::directory_iterator(settings.folder, error)) {
            std::error_code inner;
            for (const auto& device : std::filesystem::directory_iterator(build.path(), inner))
                if (std::filesystem::exists(device.path() / "index", inner))
                    reserved = reserveIndexFile(device.path() / "index") && reserved;
        }
    } else {
        reserved = reserveDriverCacheIndex(settings.folder);
    }
    if (reserved || settings.userChose)
        return false;
    // The second name is the one older drivers read.
    ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    ::setenv("MESA_GLSL_CACHE_DISABLE", "true", 1);
    return true;
}

} // namespace ravelmoss::gpu

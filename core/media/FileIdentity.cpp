#include "core/media/FileIdentity.h"

#include <sys/stat.h>

namespace ravelmoss {

FileIdentity FileIdentity::of(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return {};
    return {std::uintmax_t(status.st_size), double(status.st_mtim.tv_sec) + double(status.st_mtim.tv_nsec) / 1e9,
            std::uint64_t(status.st_dev), std::uint64_t(status.st_ino)};
}

} // namespace ravelmoss

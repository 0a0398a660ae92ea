#include "core/media/FileIdentity.h"

#include <fcntl.h>
#include <functional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ravelmoss {
namespace {

FileIdentity identityOf(const struct stat& status)
{
    return {std::uintmax_t(status.st_size), double(status.st_mtim.tv_sec) + double(status.st_mtim.tv_nsec) / 1e9,
            std::uint64_t(status.st_dev), std::uint64_t(status.st_ino)};
}

// The head and the tail, where containers keep their indexes and headers,
// and blocks spread evenly between: 64 KiB of a large file, all of a small
// one. Enough to tell a file written over from one touched, cheap enough to
// take for every source of a project as it loads.
constexpr std::uintmax_t kEnd = 16 * 1024;
constexpr std::uintmax_t kBlock = 4 * 1024;
constexpr int kBlocks = 8;

// A digest of the sampled bytes of the open file `fd` of `size` bytes; 0
// when it can't be read. Never 0 otherwise, so that 0 says none was taken.
std::uint64_t sampleOf(int fd, std::uintmax_t size)
{
    struct Stretch {
        std::uintmax_t at, length;
    };
    std::vector<Stretch> stretches;
    if (size <= 2 * kEnd + kBlocks * kBlock) {
        stretches.push_back({0, size});
    } else {
        stretches.push_back({0, kEnd});
        const std::uintmax_t between = size - 2 * kEnd;
        for (int i = 0; i < kBlocks; ++i)
            stretches.push_back({kEnd + between * std::uintmax_t(2 * i + 1) / (2 * kBlocks) - kBlock / 2, kBlock});
        stretches.push_back({size - kEnd, kEnd});
    }
    std::string bytes;
    for (const Stretch& stretch : stretches) {
        const std::size_t start = bytes.size();
        bytes.resize(start + std::size_t(stretch.length));
        std::size_t got = 0;
        while (got < stretch.length) {
            const ssize_t read = ::pread(fd, bytes.data() + start + got, std::size_t(stretch.length) - got,
                                         off_t(stretch.at + got));
            if (read < 0)
                return 0;
            if (read == 0)
                break; // cut short since: what is there is what a reader finds
            got += std::size_t(read);
        }
        bytes.resize(start + got);
    }
    const std::uint64_t digest = std::hash<std::string_view>{}(bytes);
    return digest == 0 ? 1 : digest;
}

} // namespace

FileIdentity FileIdentity::of(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return {};
    return identityOf(status);
}

FileIdentity FileIdentity::sampled(const std::string& path)
{
    // Never held up by what isn't a file (a pipe waits for a writer).
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return of(path);
    struct stat status {};
    FileIdentity identity;
    // The identity and the sample of the same open file, whatever takes its
    // name meanwhile.
    if (::fstat(fd, &status) == 0) {
        identity = identityOf(status);
        if (S_ISREG(status.st_mode))
            identity.sample = sampleOf(fd, identity.size);
    }
    ::close(fd);
    return identity;
}

bool FileIdentity::isSameFile(const FileIdentity& now, const std::string& path) const
{
    if (now.size != size || now.device != device || now.inode != inode)
        return false;
    if (now.modificationTime == modificationTime)
        return true;
    if (sample == 0)
        return false;
    const FileIdentity again = sampled(path);
    return again.size == size && again.device == device && again.inode == inode && again.sample == sample;
}

} // namespace ravelmoss

#include "core/analysis/internal/CacheFile.h"

#include "base/UUID.h"
#include "platform/foundation/SHA256.h"

#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

namespace ravelmoss::analysis {

namespace {

std::atomic<int> failingWrites = 0;

std::error_code systemError(int code)
{
    return {code, std::generic_category()};
}

// Writes the whole text to an open file; the system's error when it can't.
std::error_code writeAll(int fd, const std::string& data)
{
    if (const int failing = failingWrites.load())
        return systemError(failing);
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return systemError(n < 0 ? errno : EIO);
        written += std::size_t(n);
    }
    return {};
}

} // namespace

std::optional<std::string> readCacheFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return text.str();
}

std::error_code writeCacheFile(const std::filesystem::path& file, const std::string& data)
{
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error)
        return error;
    const auto temporary = file.parent_path() / ("writing-" + UUID::random().string() + ".tmp");
    // The system's calls rather than a stream: a stream says only that a
    // write failed, and the user is owed why (a full disk is not a folder
    // that can't be written to).
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return systemError(errno);
    error = writeAll(fd, data);
    // Some file systems report a full disk only when the file is closed.
    if (::close(fd) != 0 && !error)
        error = systemError(errno);
    if (!error)
        std::filesystem::rename(temporary, file, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
    }
    return error;
}

void failCacheWritesForTesting(int code)
{
    failingWrites = code;
}

std::string shortDigest(const std::string& text)
{
    return foundation::sha256Hex(text).substr(0, 32);
}

} // namespace ravelmoss::analysis

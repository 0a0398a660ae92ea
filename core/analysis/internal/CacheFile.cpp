#include "core/analysis/internal/CacheFile.h"

#include "base/UUID.h"
#include "platform/foundation/SHA256.h"

#include <fstream>
#include <sstream>

namespace ravelmoss::analysis {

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
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return std::make_error_code(std::errc::permission_denied);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        out.flush();
        if (!out) {
            out.close();
            std::filesystem::remove(temporary, error);
            return std::make_error_code(std::errc::io_error);
        }
    }
    std::filesystem::rename(temporary, file, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
    }
    return error;
}

std::string shortDigest(const std::string& text)
{
    return foundation::sha256Hex(text).substr(0, 32);
}

} // namespace ravelmoss::analysis

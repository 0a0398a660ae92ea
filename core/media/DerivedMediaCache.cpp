#include "core/media/DerivedMediaCache.h"

#include "core/media/MediaImporter.h"
#include "platform/foundation/CacheFolders.h"
#include "platform/foundation/FileMoves.h"
#include "platform/foundation/SHA256.h"

#include <charconv>
#include <cmath>
#include <sys/stat.h>

namespace ravelmoss {

std::string cacheKeyNumber(double value)
{
    char text[400];
    // Fixed notation without a precision: the shortest digits that read back
    // as the same value, never an exponent. to_chars ignores the locale.
    auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    if (error != std::errc())
        return "0.0";
    std::string result(text, end);
    if (std::isfinite(value) && result.find('.') == std::string::npos)
        result += ".0";
    return result;
}

std::string sourceKey(const std::string& path, bool hdr)
{
    const FileIdentity identity = FileIdentity::of(path);
    std::string key = "1|" + path + "|" + std::to_string(identity.size) + "|" + cacheKeyNumber(identity.modificationTime);
    if (hdr)
        key += "|hdr";
    return key;
}

std::string sourceDigest(const std::string& path, bool hdr)
{
    return foundation::sha256Hex(sourceKey(path, hdr));
}

bool isTemporaryCacheName(const std::filesystem::path& path)
{
    return path.filename().string().rfind("writing-", 0) == 0;
}

Result<LoadedMediaRef, MediaError> makeDerivedFile(
    const std::filesystem::path& target, const std::string& extension, const UUID& sourceID,
    const std::function<std::optional<MediaError>(const std::filesystem::path& temporary)>& write)
{
    if (target.empty() || !target.has_parent_path())
        return fail(MediaError(CacheFileError{CacheFileError::Operation::noCacheFolder, target, {}}));
    std::error_code status;
    if (std::filesystem::exists(target, status)) {
        auto found = MediaImporter::load(target.string(), sourceID);
        if (found)
            return found;
        // A final name only ever holds a finished result, so what doesn't
        // open there was cut short or overwritten since it was written (a
        // cache cleaner, a copy between machines): it is not trusted, and
        // the result is made again in its place.
        std::error_code ignored;
        std::filesystem::remove(target, ignored);
    }

    const std::filesystem::path folder = target.parent_path();
    std::filesystem::create_directories(folder, status);
    if (status)
        return fail(MediaError(CacheFileError{CacheFileError::Operation::createFolder, folder, status}));

    const std::filesystem::path temporary = folder / ("writing-" + UUID::random().string() + extension);
    auto removeTemporary = [&] {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
    };
    if (auto failure = write(temporary)) {
        removeTemporary();
        return fail(std::move(*failure));
    }
    if (auto moved = foundation::moveWithoutReplacing(temporary, target)) {
        removeTemporary();
        // Another writer finished the same result first: theirs is as good.
        if (moved != std::errc::file_exists)
            return fail(MediaError(CacheFileError{CacheFileError::Operation::moveIntoPlace, target, moved}));
    }
    return MediaImporter::load(target.string(), sourceID);
}

namespace ReversedMedia {

std::filesystem::path cacheDirectory()
{
    return foundation::cacheFolder("Reversed");
}

std::filesystem::path cacheURL(const std::string& sourcePath, bool hdr, const std::filesystem::path& directory)
{
    return directory / (sourceDigest(sourcePath, hdr) + ".mov");
}

} // namespace ReversedMedia

} // namespace ravelmoss

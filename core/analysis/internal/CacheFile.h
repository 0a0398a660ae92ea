#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace ravelmoss::analysis {

// The whole file, or none when it is missing or unreadable.
std::optional<std::string> readCacheFile(const std::filesystem::path& file);

// Makes the folder with its parents, writes a temporary file beside the
// target and renames it over the target, so the name only ever holds a
// complete file. A failure is the system's own error (ENOSPC for a full
// disk, EACCES for a folder that isn't ours…), so that the caller can say
// what went wrong; nothing is left behind.
std::error_code writeCacheFile(const std::filesystem::path& file, const std::string& data);

// From now on every write of a cache file's bytes fails with the system
// error `code`, as on a full disk (ENOSPC); 0 writes again.
void failCacheWritesForTesting(int code);

// The lowercase hexadecimal form of the first 16 bytes of the SHA-256 digest
// of `text`.
std::string shortDigest(const std::string& text);

} // namespace ravelmoss::analysis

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
// complete file.
std::error_code writeCacheFile(const std::filesystem::path& file, const std::string& data);

// The lowercase hexadecimal form of the first 16 bytes of the SHA-256 digest
// of `text`.
std::string shortDigest(const std::string& text);

} // namespace ravelmoss::analysis

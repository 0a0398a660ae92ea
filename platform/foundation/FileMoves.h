#pragma once

#include <filesystem>
#include <system_error>

namespace ravelmoss::foundation {

// Moves a file to a new name in the same file system, atomically, never
// replacing a file that stands at the new name: then it fails with
// std::errc::file_exists and the file stays where it was. Two writers racing
// for one name therefore can't overwrite each other's finished file.
std::error_code moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace ravelmoss::foundation

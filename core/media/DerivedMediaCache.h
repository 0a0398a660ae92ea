#pragma once

// The derived-media cache: folders, key texts and file names, and the
// write-then-move rule every maker of a derived movie or sound file follows.
//
// Each result is one file in the user's cache folder, in one folder per kind,
// named by the SHA-256 digest of a key text that names the source file by its
// path, size and modification time: the same unchanged file finds its result
// again, a changed or moved file gets a new name. Nothing is ever aged out.

#include "base/Result.h"
#include "base/UUID.h"
#include "core/media/FileIdentity.h"
#include "core/media/LoadedMedia.h"
#include "core/media/MediaError.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ravelmoss {

// A double as key texts write it: the shortest decimal that reads back as
// the same double, positional, with at least one digit after the point
// ("1700000000.5", "1700000000.0", "0.0", "0.0333"), whatever the locale.
std::string cacheKeyNumber(double value);

// "1|path|size|time", with "|hdr" appended when `hdr` is set.
std::string sourceKey(const std::string& path, bool hdr);
// The 64 hexadecimal digits of the source key's digest.
std::string sourceDigest(const std::string& path, bool hdr);

// Writes a derived file the safe way and opens it under the source's
// identifier:
//   1. a file at `target` that opens is the result: nothing is written; one
//      that doesn't (cut short, overwritten) is removed and made again;
//   2. otherwise the folder is made and `write` writes into
//      "writing-" + a new UUID + `extension` in it;
//   3. a failed or cancelled write removes that file and passes its error on;
//   4. the finished file is moved to `target`, never replacing a file there:
//      when another writer got there first, that file is the result;
//   5. the final file is opened.
// A target name therefore only ever holds a finished file.
Result<LoadedMediaRef, MediaError> makeDerivedFile(
    const std::filesystem::path& target, const std::string& extension, const UUID& sourceID,
    const std::function<std::optional<MediaError>(const std::filesystem::path& temporary)>& write);

// The name a writer uses while it works: never a final name.
bool isTemporaryCacheName(const std::filesystem::path& path);

namespace ReversedMedia {

// The "Reversed" folder in the cache root (the root every kind shares).
// Creates nothing; empty when the user has no cache folder.
std::filesystem::path cacheDirectory();
// `directory` / source digest (with the HDR mark when `hdr`) + ".mov".
std::filesystem::path cacheURL(const std::string& sourcePath, bool hdr, const std::filesystem::path& directory);

} // namespace ReversedMedia

} // namespace ravelmoss

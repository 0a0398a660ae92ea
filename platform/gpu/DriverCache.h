#pragma once

// Mesa keeps the shaders it compiles in a cache folder of the user's, under
// an index file that it maps into memory without reserving the file's
// blocks. On a full disk the first write into that mapping kills the
// process with SIGBUS, before any of our code can say a word. The guard
// below turns the driver's cache off for the process when its folder can't
// take the index; shaders are then compiled anew on each start.

#include <cstdint>
#include <filesystem>

namespace ravelmoss::gpu {

// Where the driver keeps its cache: $MESA_SHADER_CACHE_DIR, else
// $XDG_CACHE_HOME (when absolute) or ~/.cache, then "mesa_shader_cache".
// Empty when there is no home folder either.
std::filesystem::path driverCacheFolder();

// The room on the disk below which a new index isn't risked.
inline constexpr std::uintmax_t kDriverCacheRoom = std::uintmax_t(16) << 20;

// Whether the driver's cache can be kept in `folder`: its index is already
// there with all its blocks, or the nearest folder that exists can be
// written and its disk has `room` bytes free.
bool driverCacheIsSafe(const std::filesystem::path& folder, std::uintmax_t room = kDriverCacheRoom);

// Start-up only, before any thread starts and before anything starts the
// driver (it reads its settings once): turns the driver's cache off for
// this process and those it starts when its folder isn't safe. Returns
// whether it did.
bool keepDriverCacheOffAFullDisk();

} // namespace ravelmoss::gpu

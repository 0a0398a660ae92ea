#pragma once

// Mesa keeps the shaders it compiles in a cache folder of the user's, under
// an index file that it maps into memory and writes a key into for every new
// shader. The driver makes that index by setting its length, which reserves
// none of its blocks: once the disk has filled, a write into the mapping
// kills the process with SIGBUS before any of our code can say a word. The
// disk can fill at any moment while the editor runs (its own caches fill it
// too), so a check of the room at start is no guard. Instead, before the
// driver starts, the index is made at the driver's size with every block on
// the disk, so that writes into its mapping never need room; where that
// can't be done (a full or read-only disk, a file in the way) the driver's
// cache is turned off for the process, and shaders are compiled anew on each
// start.
//
// The driver's other writes need no guard: each shader's file (or its entry
// in the single-file and database layouts) is written with ordinary writes,
// which fail with ENOSPC and leave the shader uncached; evicting old entries
// only removes files.

#include <cstdint>
#include <filesystem>

namespace ravelmoss::gpu {

// The size the driver gives its index: the cache's total size, then 65,536
// keys of 20 bytes. An index of another size is cut or extended to this one
// when the driver opens it.
inline constexpr std::uintmax_t kDriverCacheIndexSize = 8 + 65536 * 20;

// How the driver lays its cache out, as its settings choose.
enum class DriverCacheLayout {
    files,      // the default: a file per shader, the index in the folder
    database,   // MESA_DISK_CACHE_DATABASE: two database files and the index in the folder
    singleFile, // MESA_DISK_CACHE_SINGLE_FILE: a folder per driver build and device below the
                // folder, each with its own index, named by the driver once it runs
};

// Where the driver will keep its cache, read from the settings as the driver
// reads them.
struct DriverCacheSettings {
    // The user set MESA_SHADER_CACHE_DISABLE (or its older name): their
    // choice, never overruled.
    bool userChose = false;
    // The driver will keep no cache: the user turned it off, or the
    // settings name no folder it can use (an empty one, or no home).
    bool off = false;
    DriverCacheLayout layout = DriverCacheLayout::files;
    // $MESA_SHADER_CACHE_DIR, else $MESA_GLSL_CACHE_DIR, else
    // $XDG_CACHE_HOME, else the account's home folder's ".cache"; then the
    // layout's own name ("mesa_shader_cache", "…_db" or "…_sf"). Relative
    // settings are taken from the working folder, as the driver takes them.
    std::filesystem::path folder;
    bool operator==(const DriverCacheSettings&) const = default;
};

DriverCacheSettings driverCacheSettings();

// Makes `folder` (and the folder above it, as the driver does) and in it the
// index at the driver's size with every block reserved, keeping what an
// index already there holds. False where that can't be done: the folders
// can't be made, the disk is full or read-only, the index can't be opened.
bool reserveDriverCacheIndex(const std::filesystem::path& folder);

// Start-up only, before any thread starts and before anything starts the
// driver (it reads its settings once): reserves the index the driver will
// map, or turns the driver's cache off for this process and those it starts
// where that can't be done, unless the user chose for themselves. Returns
// whether it turned the cache off.
bool prepareDriverCache();

} // namespace ravelmoss::gpu

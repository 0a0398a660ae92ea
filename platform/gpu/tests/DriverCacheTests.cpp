#include "platform/gpu/DriverCache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

namespace driverCacheTests {

using namespace ravelmoss::gpu;
namespace fs = std::filesystem;

namespace {

// A folder of the test's own in the temporary folder, removed with it.
struct Folder {
    fs::path path;
    Folder()
    {
        std::string pattern = (fs::temp_directory_path() / "driver-cache-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path = pattern;
    }
    ~Folder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// An environment variable set for a scope, and put back as it was.
struct Setting {
    const char* name;
    std::optional<std::string> was;
    Setting(const char* name, const char* value) : name(name)
    {
        if (const char* old = std::getenv(name))
            was = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~Setting()
    {
        if (was)
            ::setenv(name, was->c_str(), 1);
        else
            ::unsetenv(name);
    }
};

// The size of the driver's index: a count, then 65,536 keys of 20 bytes.
constexpr std::uintmax_t kIndexSize = 8 + 65536 * 20;

} // namespace

// The cache is kept where a new index can be written with room to spare, or
// where the index is already there with its blocks; it is turned off where
// the folder can't be made or the disk lacks the room, and where the index
// is there only in name (a file of holes, which writes on a full disk fill).
TEST(DriverCache, IsKeptOnlyWhereItsIndexCanBeWritten)
{
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    std::ofstream(folder.path / "a file") << "in the way";
    const fs::path allocated = folder.path / "allocated", sparse = folder.path / "sparse";
    fs::create_directories(allocated);
    fs::create_directories(sparse);
    {
        std::ofstream index(allocated / "index", std::ios::binary);
        const std::string block(4096, '\x01');
        for (std::uintmax_t written = 0; written < kIndexSize; written += block.size())
            index.write(block.data(), std::streamsize(block.size()));
    }
    std::ofstream(sparse / "index").close();
    fs::resize_file(sparse / "index", kIndexSize);

    const std::uintmax_t anyDisk = std::numeric_limits<std::uintmax_t>::max() / 2;
    const struct {
        const char* name;
        fs::path cache;
        std::uintmax_t room;
        bool safe;
    } cases[] = {
        {"a new folder on a disk with room", folder.path / "cache" / "mesa_shader_cache", 1, true},
        {"a new folder on a disk without the room", folder.path / "cache" / "mesa_shader_cache", anyDisk, false},
        {"a folder under a file", folder.path / "a file" / "mesa_shader_cache", 1, false},
        {"an index with all its blocks, on a full disk", allocated, anyDisk, true},
        {"an index of holes, on a full disk", sparse, anyDisk, false},
        {"an index of holes, on a disk with room", sparse, 1, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(driverCacheIsSafe(c.cache, c.room), c.safe) << c.name;
}

// The folder is found as the driver finds it, and a folder that can't be
// made turns the cache off for the process, through the settings the driver
// reads; a user's own choice is left alone.
TEST(DriverCache, AFolderThatCantBeMadeTurnsTheCacheOff)
{
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    std::ofstream(folder.path / "a file") << "in the way";
    const std::string blocked = (folder.path / "a file").string();
    const std::string fine = (folder.path / "cache").string();

    Setting own("MESA_SHADER_CACHE_DIR", nullptr), off("MESA_SHADER_CACHE_DISABLE", nullptr),
        oldOff("MESA_GLSL_CACHE_DISABLE", nullptr), cache("XDG_CACHE_HOME", fine.c_str());
    EXPECT_EQ(driverCacheFolder(), fs::path(fine) / "mesa_shader_cache");
    EXPECT_FALSE(keepDriverCacheOffAFullDisk());
    EXPECT_EQ(std::getenv("MESA_SHADER_CACHE_DISABLE"), nullptr);
    {
        Setting relative("XDG_CACHE_HOME", "relative/cache"), home("HOME", "/home/someone");
        EXPECT_EQ(driverCacheFolder(), fs::path("/home/someone/.cache/mesa_shader_cache"));
    }

    {
        Setting blockedCache("XDG_CACHE_HOME", blocked.c_str());
        EXPECT_TRUE(keepDriverCacheOffAFullDisk());
        ASSERT_NE(std::getenv("MESA_SHADER_CACHE_DISABLE"), nullptr);
        EXPECT_STREQ(std::getenv("MESA_SHADER_CACHE_DISABLE"), "true");
        EXPECT_STREQ(std::getenv("MESA_GLSL_CACHE_DISABLE"), "true");
    }
    {
        Setting blockedOwn("MESA_SHADER_CACHE_DIR", blocked.c_str()), choice("MESA_SHADER_CACHE_DISABLE", "false");
        EXPECT_EQ(driverCacheFolder(), fs::path(blocked));
        EXPECT_FALSE(keepDriverCacheOffAFullDisk()) << "the user's own setting is kept";
        EXPECT_STREQ(std::getenv("MESA_SHADER_CACHE_DISABLE"), "false");
    }
}

} // namespace driverCacheTests

#include "base/testing/Deadline.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/DriverCache.h"
#include "platform/gpu/Program.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace driverCacheTests {

using namespace ravelmoss::gpu;
using ravelmoss::testing::Deadline;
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

// Every setting the driver reads to place its cache, cleared for a scope.
struct DriverSettingsCleared {
    Setting settings[8] = {
        {"MESA_SHADER_CACHE_DIR", nullptr},
        {"MESA_GLSL_CACHE_DIR", nullptr},
        {"XDG_CACHE_HOME", nullptr},
        {"MESA_SHADER_CACHE_DISABLE", nullptr},
        {"MESA_GLSL_CACHE_DISABLE", nullptr},
        {"MESA_DISK_CACHE_SINGLE_FILE", nullptr},
        {"MESA_DISK_CACHE_DATABASE", nullptr},
        {"HOME", "/home/someone"}, // which the driver doesn't read
    };
};

void writeAt(const fs::path& file, std::uintmax_t offset, const std::string& bytes)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0) << file;
    EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), off_t(offset)), ssize_t(bytes.size()));
    ::close(fd);
}

std::string readAt(const fs::path& file, std::uintmax_t offset, std::size_t count)
{
    std::string bytes(count, '\0');
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0)
        return {};
    const ssize_t got = ::pread(fd, bytes.data(), count, off_t(offset));
    ::close(fd);
    bytes.resize(got > 0 ? std::size_t(got) : 0);
    return bytes;
}

// An index as the driver makes it: its length set, its blocks holes, a
// cache size at its start and a key in its middle.
void driverMadeIndex(const fs::path& folder, std::uintmax_t size = kDriverCacheIndexSize)
{
    fs::create_directories(folder);
    std::ofstream(folder / "index").close();
    fs::resize_file(folder / "index", size);
    writeAt(folder / "index", 0, "SIZE");
    writeAt(folder / "index", 655368, "KEY-IN-THE-MIDDLE");
}

// Whether every byte of the file is on the disk, at the driver's size.
bool fullyReserved(const fs::path& index)
{
    struct stat status {};
    return ::stat(index.c_str(), &status) == 0 && std::uintmax_t(status.st_size) == kDriverCacheIndexSize &&
           std::uintmax_t(status.st_blocks) * 512 >= kDriverCacheIndexSize;
}

// Runs `body` in a child process and returns its exit code, or 128 plus the
// signal that ended it.
int inChild(const std::function<int()>& body, const std::string& what)
{
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(body());
    if (child < 0)
        return -1;
    Deadline deadline(what);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// In a child: a tmpfs of `size` at `where`, seen by this process alone and
// gone with it, whatever ends it. False where mounts can't be made here.
bool mountSmallDisk(const fs::path& where, const char* size, bool readOnly = false)
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    const std::string options = std::string("size=") + size;
    return ::mount("tmpfs", where.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, options.c_str()) == 0;
}

// Takes every byte the disk under `folder` has left.
bool fillDisk(const fs::path& folder)
{
    const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0)
        return false;
    const std::vector<char> block(1 << 16, 'x');
    for (std::size_t chunk = block.size(); chunk > 0; chunk /= 2)
        while (::write(fd, block.data(), chunk) == ssize_t(chunk)) {
        }
    ::close(fd);
    struct statvfs disk {};
    return ::statvfs(folder.c_str(), &disk) == 0 && disk.f_bavail == 0;
}

constexpr int kNoMounts = 77;

bool mountsCanBeMade()
{
    Folder folder;
    return !folder.path.empty() &&
           inChild([&] { return mountSmallDisk(folder.path, "1m") ? 0 : kNoMounts; }, "a trial mount") == 0;
}

} // namespace

// The index is made at the driver's size with every block on the disk, in a
// folder the driver would make; what an index the driver made holds stays,
// whatever its size; where the index can't be made, nothing claims it was.
TEST(DriverCache, TheIndexGetsEveryBlockAndKeepsWhatItHeld)
{
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    const fs::path root = folder.path;
    std::ofstream(root / "a file") << "in the way";
    driverMadeIndex(root / "sparse");
    driverMadeIndex(root / "shorter", 700000);
    driverMadeIndex(root / "longer", 2 * kDriverCacheIndexSize);
    fs::create_directories(root / "folder named index" / "index");

    const struct {
        const char* name;
        fs::path folder;
        bool reserved;
        bool keptMiddle; // the key in the middle of an index that was there
    } cases[] = {
        {"a new folder, and the one above it", root / "cache" / "mesa_shader_cache", true, false},
        {"an index the driver made, all holes", root / "sparse", true, true},
        {"an index shorter than the driver's", root / "shorter", true, true},
        {"an index longer than the driver's", root / "longer", true, true},
        {"a folder three levels down, which the driver doesn't make", root / "a" / "b" / "mesa_shader_cache", false,
         false},
        {"a folder under a file", root / "a file" / "mesa_shader_cache", false, false},
        {"an index that is a folder", root / "folder named index", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reserveDriverCacheIndex(c.folder), c.reserved) << c.name;
        if (!c.reserved)
            continue;
        EXPECT_TRUE(fullyReserved(c.folder / "index")) << c.name;
        if (c.keptMiddle) {
            EXPECT_EQ(readAt(c.folder / "index", 0, 4), "SIZE") << c.name;
            EXPECT_EQ(readAt(c.folder / "index", 655368, 17), "KEY-IN-THE-MIDDLE") << c.name;
        }
    }
    EXPECT_FALSE(fs::exists(root / "a")) << "only the folder and the one above it are made";
    // Reserving again finds nothing to do and changes nothing.
    EXPECT_TRUE(reserveDriverCacheIndex(root / "sparse"));
    EXPECT_EQ(readAt(root / "sparse" / "index", 655368, 17), "KEY-IN-THE-MIDDLE");
}

// A file-size limit refuses to lengthen a file as a full disk does: an index
// that needs its blocks isn't claimed to have them; one that has them all
// needs nothing more.
TEST(DriverCache, AnIndexThatCantGrowIsntClaimedReserved)
{
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    ASSERT_TRUE(reserveDriverCacheIndex(folder.path / "whole"));
    const struct {
        const char* name;
        fs::path folder;
        bool reserved;
    } cases[] = {
        {"a new index", folder.path / "new", false},
        {"an index with every block already", folder.path / "whole", true},
    };
    for (const auto& c : cases) {
        const int code = inChild(
            [&] {
                ::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{64 << 10, 64 << 10};
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    return 2;
                return reserveDriverCacheIndex(c.folder) ? 0 : 1;
            },
            c.name);
        EXPECT_EQ(code, c.reserved ? 0 : 1) << c.name;
    }
}

// The cache is placed as the driver places it: its own folder setting,
// then the older name, then the cache home, then the account's home (not
// $HOME), each with the layout's name below; yes-or-no settings read as the
// driver reads them, a word it doesn't know leaving the default.
TEST(DriverCache, SettingsAreReadAsTheDriverReadsThem)
{
    struct passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    const fs::path accountCache = fs::path(account->pw_dir) / ".cache";
    using L = DriverCacheLayout;
    const struct {
        const char* name;
        std::vector<std::pair<const char*, std::string>> set;
        DriverCacheSettings expected;
    } cases[] = {
        {"the cache home", {{"XDG_CACHE_HOME", "/x"}}, {false, false, L::files, "/x/mesa_shader_cache"}},
        {"the driver's own folder, below which its layout's folder goes",
         {{"MESA_SHADER_CACHE_DIR", "/own"}, {"XDG_CACHE_HOME", "/x"}},
         {false, false, L::files, "/own/mesa_shader_cache"}},
        {"the older name of the driver's folder",
         {{"MESA_GLSL_CACHE_DIR", "/older"}, {"XDG_CACHE_HOME", "/x"}},
         {false, false, L::files, "/older/mesa_shader_cache"}},
        {"nothing set: the account's home", {}, {false, false, L::files, accountCache / "mesa_shader_cache"}},
        {"a relative cache home", {{"XDG_CACHE_HOME", "relative/cache"}},
         {false, false, L::files, "relative/cache/mesa_shader_cache"}},
        {"a cache home of nothing", {{"XDG_CACHE_HOME", ""}}, {false, true, L::files, ""}},
        {"the database", {{"XDG_CACHE_HOME", "/x"}, {"MESA_DISK_CACHE_DATABASE", "1"}},
         {false, false, L::database, "/x/mesa_shader_cache_db"}},
        {"a word the driver doesn't know", {{"XDG_CACHE_HOME", "/x"}, {"MESA_DISK_CACHE_DATABASE", "banana"}},
         {false, false, L::files, "/x/mesa_shader_cache"}},
        {"the single file over the database",
         {{"XDG_CACHE_HOME", "/x"}, {"MESA_DISK_CACHE_SINGLE_FILE", "TRUE"}, {"MESA_DISK_CACHE_DATABASE", "1"}},
         {false, false, L::singleFile, "/x/mesa_shader_cache_sf"}},
        {"the user turned it off", {{"XDG_CACHE_HOME", "/x"}, {"MESA_SHADER_CACHE_DISABLE", "Yes"}},
         {true, true, L::files, "/x/mesa_shader_cache"}},
        {"the user turned it off by the older name", {{"XDG_CACHE_HOME", "/x"}, {"MESA_GLSL_CACHE_DISABLE", "1"}},
         {true, true, L::files, "/x/mesa_shader_cache"}},
        {"the user kept it on", {{"XDG_CACHE_HOME", "/x"}, {"MESA_SHADER_CACHE_DISABLE", "false"}},
         {true, false, L::files, "/x/mesa_shader_cache"}},
        {"the newer name over the older",
         {{"XDG_CACHE_HOME", "/x"}, {"MESA_SHADER_CACHE_DISABLE", "0"}, {"MESA_GLSL_CACHE_DISABLE", "1"}},
         {true, false, L::files, "/x/mesa_shader_cache"}},
        {"a word the driver doesn't know, for turning it off",
         {{"XDG_CACHE_HOME", "/x"}, {"MESA_SHADER_CACHE_DISABLE", "on"}},
         {true, false, L::files, "/x/mesa_shader_cache"}},
    };
    for (const auto& c : cases) {
        DriverSettingsCleared cleared;
        std::vector<std::unique_ptr<Setting>> set;
        for (const auto& [name, value] : c.set)
            set.push_back(std::make_unique<Setting>(name, value.c_str()));
        const DriverCacheSettings got = driverCacheSettings();
        EXPECT_EQ(got.userChose, c.expected.userChose) << c.name;
        EXPECT_EQ(got.off, c.expected.off) << c.name;
        EXPECT_EQ(got.layout, c.expected.layout) << c.name;
        if (!c.expected.off) {
            EXPECT_EQ(got.folder, c.expected.folder) << c.name;
        }
    }
}

// At start the index the driver will map is reserved, or the cache is
// turned off through the settings the driver reads; a user's own choice is
// left alone either way.
TEST(DriverCache, TheCacheIsTurnedOffWhereItsIndexCantBeReserved)
{
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    std::ofstream(folder.path / "a file") << "in the way";
    const std::string blocked = (folder.path / "a file").string();
    const auto cacheIn = [&](const char* name) { return (folder.path / name).string(); };
    const auto disabled = [] {
        const char* value = std::getenv("MESA_SHADER_CACHE_DISABLE");
        return std::string(value ? value : "(unset)");
    };
    // Two builds of the driver left their single-file caches, holes and all.
    const fs::path singleFile = folder.path / "single" / "mesa_shader_cache_sf";
    driverMadeIndex(singleFile / "0123abcd" / "llvmpipe");
    driverMadeIndex(singleFile / "4567ef01" / "radeonsi");

    const struct {
        const char* name;
        std::vector<std::pair<const char*, std::string>> set;
        bool turnedOff;
        std::string disable; // the setting afterwards
        std::vector<fs::path> reserved;
    } cases[] = {
        {"a folder with room", {{"XDG_CACHE_HOME", cacheIn("fine")}}, false, "(unset)",
         {folder.path / "fine" / "mesa_shader_cache" / "index"}},
        {"a folder under a file", {{"XDG_CACHE_HOME", blocked}}, true, "true", {}},
        {"the database's folder under a file",
         {{"XDG_CACHE_HOME", blocked}, {"MESA_DISK_CACHE_DATABASE", "1"}}, true, "true", {}},
        {"the database", {{"XDG_CACHE_HOME", cacheIn("db")}, {"MESA_DISK_CACHE_DATABASE", "y"}}, false,
         "(unset)", {folder.path / "db" / "mesa_shader_cache_db" / "index"}},
        {"the single file's indexes already there",
         {{"XDG_CACHE_HOME", cacheIn("single")}, {"MESA_DISK_CACHE_SINGLE_FILE", "1"}}, false, "(unset)",
         {singleFile / "0123abcd" / "llvmpipe" / "index", singleFile / "4567ef01" / "radeonsi" / "index"}},
        {"the user kept it on, under a file",
         {{"XDG_CACHE_HOME", blocked}, {"MESA_SHADER_CACHE_DISABLE", "false"}}, false, "false", {}},
        {"the user kept it on, with room",
         {{"XDG_CACHE_HOME", cacheIn("kept")}, {"MESA_SHADER_CACHE_DISABLE", "false"}}, false, "false",
         {folder.path / "kept" / "mesa_shader_cache" / "index"}},
    };
    for (const auto& c : cases) {
        DriverSettingsCleared cleared;
        std::vector<std::unique_ptr<Setting>> set;
        for (const auto& [name, value] : c.set)
            set.push_back(std::make_unique<Setting>(name, value.c_str()));
        EXPECT_EQ(prepareDriverCache(), c.turnedOff) << c.name;
        EXPECT_EQ(disabled(), c.disable) << c.name;
        if (c.turnedOff) {
            EXPECT_STREQ(std::getenv("MESA_GLSL_CACHE_DISABLE"), "true") << c.name;
        }
        for (const fs::path& index : c.reserved)
            EXPECT_TRUE(fullyReserved(index)) << c.name << ": " << index;
    }

    // A user who turned it off gets no index made.
    DriverSettingsCleared cleared;
    Setting cache("XDG_CACHE_HOME", cacheIn("off").c_str()), off("MESA_SHADER_CACHE_DISABLE", "1");
    EXPECT_FALSE(prepareDriverCache());
    EXPECT_FALSE(fs::exists(folder.path / "off"));
}

// On a real disk that is full or read-only, an index that would need blocks
// it can't have isn't claimed reserved, so the cache is turned off; an
// index that has them all stays in use on a full disk.
TEST(DriverCache, AFullOrReadOnlyDiskLeavesNoIndexToFault)
{
    if (!mountsCanBeMade())
        GTEST_SKIP() << "no disks can be mounted here";
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    const fs::path disk = folder.path;
    const struct {
        const char* name;
        bool readOnly;
        std::function<bool()> before; // on the disk, before it fills
        bool reserved;
    } cases[] = {
        {"a new index on a full disk", false, [] { return true; }, false},
        {"an index the driver made on a disk that filled since", false,
         [&] {
             driverMadeIndex(disk / "mesa_shader_cache");
             return true;
         },
         false},
        {"an index with every block on a disk that filled since", false,
         [&] { return reserveDriverCacheIndex(disk / "mesa_shader_cache"); }, true},
        {"a read-only disk", true, [] { return true; }, false},
    };
    for (const auto& c : cases) {
        const int code = inChild(
            [&] {
                if (!mountSmallDisk(disk, "4m", c.readOnly))
                    return kNoMounts;
                if (!c.before() || (!c.readOnly && !fillDisk(disk)))
                    return 2;
                return reserveDriverCacheIndex(disk / "mesa_shader_cache") ? 0 : 1;
            },
            c.name);
        EXPECT_EQ(code, c.reserved ? 0 : 1) << c.name;
    }
}

namespace {

// The driver's writes into its index, after the disk under it has filled.
// The exit code says what went wrong; a fault in the driver ends the process
// with SIGBUS.
[[noreturn]] void cacheNewShadersOnADiskThatFilled()
{
    // A hung driver fails the test too.
    ::alarm(100);
    auto fail = [](int code, const char* what) {
        std::fprintf(stderr, "%s\n", what);
        std::fflush(stderr);
        ::_exit(code);
    };
    // What an earlier run of the driver left, on a disk with room to spare.
    const fs::path disk = fs::temp_directory_path() / ("driver-disk-" + std::to_string(::getpid()));
    fs::create_directories(disk);
    if (!mountSmallDisk(disk, "24m"))
        fail(2, "no disk could be mounted");
    for (const char* name : {"MESA_SHADER_CACHE_DIR", "MESA_GLSL_CACHE_DIR", "MESA_SHADER_CACHE_DISABLE",
                             "MESA_GLSL_CACHE_DISABLE", "MESA_DISK_CACHE_SINGLE_FILE", "MESA_DISK_CACHE_DATABASE"})
        ::unsetenv(name);
    ::setenv("XDG_CACHE_HOME", (disk / "cache").c_str(), 1);
    driverMadeIndex(disk / "cache" / "mesa_shader_cache");

    if (prepareDriverCache())
        fail(3, "the cache was turned off on a disk with room");
    if (!fillDisk(disk))
        fail(4, "the disk didn't fill");

    Device* device = Device::shared();
    if (!device)
        fail(5, Device::unavailableReason().c_str());
    for (int i = 0; i < 24; ++i) {
        ProgramSource source;
        source.label = "new shader " + std::to_string(i);
        source.fragment = "#version 450 core\nout vec4 result;\nvoid main() { result = vec4(" + std::to_string(i) +
                          ".0 / 97.0, sin(gl_FragCoord.x * " + std::to_string(i + 3) + ".0), 0.25, 1.0); }\n";
        if (!device->compileProgram(source).ok())
            fail(6, "a shader didn't compile");
    }
    // The driver did write keys into its index: the cache was in use.
    const std::string index = readAt(disk / "cache" / "mesa_shader_cache" / "index", 8, 65536 * 20);
    if (index.find_first_not_of('\0') == std::string::npos)
        fail(7, "the driver wrote no key: its cache wasn't in use");
    std::fprintf(stderr, "cached with the disk full\n");
    std::fflush(stderr);
    ::_exit(0);
}

} // namespace

// The editor's own caches can fill the disk while it runs; the next new
// shader the driver caches must not kill it.
TEST(DriverCache, ADiskThatFillsWhileTheDriverRunsDoesntKillIt)
{
    if (!mountsCanBeMade())
        GTEST_SKIP() << "no disks can be mounted here";
    // The driver must start in a process of its own, after the settings.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(cacheNewShadersOnADiskThatFilled(), ::testing::ExitedWithCode(0), "cached with the disk full");
}

} // namespace driverCacheTests

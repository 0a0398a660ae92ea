// What makes a file on disk another file than the one that was read: its
// size, which file of the disk stands at its name, and its bytes. Its time
// alone doesn't, as syncing and backup tools set times of files they leave
// as they were.

#include "core/media/FileIdentity.h"
#include "core/media/tests/MediaTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace fileIdentityTests {

using namespace ravelmoss;
using namespace ravelmoss::mediatest;

namespace {

// Bytes that differ from place to place, as a movie's do.
std::string bytes(std::size_t count, unsigned seed)
{
    std::string made(count, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        made[i] = char(seed >> 16);
    }
    return made;
}

void writeAt(const std::string& path, std::size_t at, const std::string& written)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(std::streamoff(at));
    file.write(written.data(), std::streamsize(written.size()));
}

void later(const std::string& path)
{
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::minutes(1));
}

} // namespace

TEST(FileIdentity, ATimeAloneMakesNoOtherFileButOtherBytesOrAnotherFileOfTheDiskDo)
{
    // Larger than what is sampled whole, so that only stretches of it are read.
    constexpr std::size_t kSize = 1 << 20;
    const struct {
        const char* name;
        std::function<void(const std::string& path)> change;
        bool same;
    } cases[] = {
        {"left as it was", [](const std::string&) {}, true},
        {"touched", later, true},
        {"touched twice", [](const std::string& path) { later(path); later(path); }, true},
        {"its first byte written over",
         [](const std::string& path) {
             writeAt(path, 0, bytes(1, 7));
             later(path);
         },
         false},
        {"its last bytes written over",
         [](const std::string& path) {
             writeAt(path, kSize - 16, bytes(16, 7));
             later(path);
         },
         false},
        {"everything between its first and last kilobyte written over",
         [](const std::string& path) {
             writeAt(path, 1024, bytes(kSize - 2048, 7));
             later(path);
         },
         false},
        {"made longer", [](const std::string& path) { std::ofstream(path, std::ios::app) << "more"; }, false},
        {"a copy of the same bytes renamed into its place",
         [](const std::string& path) {
             fs::copy_file(path, path + ".copy");
             fs::last_write_time(path + ".copy", fs::last_write_time(path));
             fs::rename(path + ".copy", path);
         },
         false},
        {"removed", [](const std::string& path) { fs::remove(path); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        const std::string path = (folder / "movie.mov").string();
        std::ofstream(path, std::ios::binary) << bytes(kSize, 1);
        const FileIdentity read = FileIdentity::sampled(path);
        ASSERT_NE(read.sample, 0u);
        c.change(path);
        EXPECT_EQ(read.isSameFile(FileIdentity::of(path), path), c.same);
    }
}

// Without a sample there is nothing to weigh a new time by: any change of
// the file makes another.
TEST(FileIdentity, ATouchedFileReadWithoutASampleIsAnother)
{
    Folder folder;
    const std::string path = (folder / "movie.mov").string();
    std::ofstream(path, std::ios::binary) << bytes(4096, 1);
    const FileIdentity read = FileIdentity::of(path);
    EXPECT_TRUE(read.isSameFile(FileIdentity::of(path), path));
    later(path);
    EXPECT_FALSE(read.isSameFile(FileIdentity::of(path), path));
}

} // namespace fileIdentityTests

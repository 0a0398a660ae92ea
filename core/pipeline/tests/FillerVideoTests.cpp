// The blank filler movie: one per user, found again by every later process,
// written anew when what stands at its path isn't it.

#include "core/media/MediaImporter.h"
#include "core/pipeline/CompositionBuilder.h"
#include "core/pipeline/FillerVideo.h"
#include "core/pipeline/tests/PipelineTesting.h"
#include "platform/av/VideoCompositionRenderer.h"
#include "platform/av/tests/Fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace ravelmoss {
namespace fillerVideoTests {
namespace {

namespace fs = std::filesystem;

fs::path freshFolder(const std::string& name)
{
    const fs::path folder = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

void expectFiller(const FillerVideo::Movie& movie)
{
    const av::AssetTrack* track = movie.asset->track(movie.trackID);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->timeRange.start, Time::zero());
    EXPECT_EQ(track->timeRange.duration, Time(10, 30));
    EXPECT_EQ(track->naturalSize, (Size{64, 64}));
}

std::vector<fs::path> filesIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    return files;
}

// Runs one test of this executable in a process of its own with `temporary`
// as its temporary folder and `cache` as the user's cache; its exit status,
// or -1 when it outlived its minute.
int runAlone(const std::string& test, const fs::path& temporary, const fs::path& cache)
{
    std::vector<std::string> variables;
    for (char** v = environ; *v; ++v) {
        const std::string variable = *v;
        if (!variable.starts_with("TMPDIR=") && !variable.starts_with("XDG_CACHE_HOME="))
            variables.push_back(variable);
    }
    variables.push_back("TMPDIR=" + temporary.string());
    variables.push_back("XDG_CACHE_HOME=" + cache.string());
    std::vector<char*> environment;
    for (auto& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    std::string program = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=" + test;
    char* arguments[] = {program.data(), filter.data(), nullptr};
    // Its report would read as this test's own.
    posix_spawn_file_actions_t quiet;
    ::posix_spawn_file_actions_init(&quiet);
    ::posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, program.c_str(), &quiet, nullptr, arguments, environment.data());
    ::posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FillerVideo, OneMovieOfTenBlankFrames)
{
    auto first = FillerVideo::track();
    ASSERT_TRUE(first.ok()) << first.error().message();
    auto second = FillerVideo::track();
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(first->asset, second->asset);
    expectFiller(*first);
}

// Processes come and go all day (every test run is a few): none may leave a
// movie of its own behind, and a later one uses the movie an earlier one wrote.
TEST(FillerVideo, EveryProcessOfTheUserSharesOneMovie)
{
    const fs::path temporary = freshFolder("filler-temporary");
    const fs::path cache = freshFolder("filler-cache");
    ASSERT_EQ(runAlone("FillerVideo.OneMovieOfTenBlankFrames", temporary, cache), 0);
    auto written = filesIn(cache);
    ASSERT_EQ(written.size(), 1u);
    struct stat before {};
    ASSERT_EQ(::stat(written.front().c_str(), &before), 0);

    ASSERT_EQ(runAlone("FillerVideo.OneMovieOfTenBlankFrames", temporary, cache), 0);
    EXPECT_TRUE(filesIn(temporary).empty()) << "a process left a file in the temporary folder";
    ASSERT_EQ(filesIn(cache), written);
    struct stat after {};
    ASSERT_EQ(::stat(written.front().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the second process wrote the movie again";
    fs::remove_all(temporary);
    fs::remove_all(cache);
}

// A process id that no process has now: one of a child that has ended.
pid_t endedProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// Movies that older builds left, one per process, are removed by the next
// process that needs the filler, once their process has ended; nothing else
// is touched, whatever its name looks like.
TEST(FillerVideo, OldMoviesOfEndedProcessesAreSwept)
{
    const fs::path temporary = freshFolder("filler-old");
    const fs::path cache = freshFolder("filler-old-cache");
    const fs::path elsewhere = freshFolder("filler-old-elsewhere");
    const auto old = [](pid_t process) { return "RavelmossFiller-" + std::to_string(process) + ".mov"; };
    const pid_t ended = endedProcess(), endedToo = endedProcess(), endedAlso = endedProcess();
    const auto write = [](const fs::path& path) { std::ofstream(path) << "an old movie"; };
    write(temporary / old(ended));
    const std::vector<std::string> kept = {
        old(::getpid()),                                       // this process is still there
        old(pid_t(::getuid())),                                // the movie named after the user
        old(endedToo) + ".part",
        "RavelmossFiller-x" + std::to_string(endedToo) + ".mov",
        "ARavelmossFiller-" + std::to_string(endedToo) + ".mov",
        "RavelmossFiller-.mov",
    };
    for (const std::string& name : kept)
        write(temporary / name);
    // A link by that name: neither the link nor what it points to goes.
    write(elsewhere / "mine.mov");
    fs::create_symlink(elsewhere / "mine.mov", temporary / old(endedToo));
    fs::create_directory(temporary / old(endedAlso));

    ASSERT_EQ(runAlone("FillerVideo.OneMovieOfTenBlankFrames", temporary, cache), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary / old(ended)))) << "the ended process's movie is gone";
    for (const std::string& name : kept)
        EXPECT_TRUE(fs::exists(temporary / name)) << name;
    EXPECT_TRUE(fs::is_symlink(temporary / old(endedToo)));
    EXPECT_TRUE(fs::exists(elsewhere / "mine.mov"));
    EXPECT_TRUE(fs::is_directory(temporary / old(endedAlso)));

    // Swept once: a second sweep finds nothing more to take.
    EXPECT_EQ(FillerVideo::sweepOldMovies(temporary), 0);
    fs::remove_all(temporary);
    fs::remove_all(cache);
    fs::remove_all(elsewhere);
}

// What stands at the movie's path and isn't the movie is written over.
TEST(FillerVideo, WhatIsNoFillerAtItsPathIsWrittenOver)
{
    const fs::path folder = freshFolder("filler-replaced");
    const fs::path path = folder / "Filler" / "Blank.mov";
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"an empty file", ""},
        {"text", "not a movie"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << c.content;
        auto movie = FillerVideo::movieAt(path);
        ASSERT_TRUE(movie.ok()) << movie.error().message();
        expectFiller(*movie);
        EXPECT_GT(fs::file_size(path), c.content.size());
        fs::remove_all(path.parent_path());
    }
    // Another movie (64 × 36, a second long) is no filler either; its
    // missing folder is made first.
    ASSERT_EQ(av::fixtures::write((folder / "Other.mov").string(), av::fixtures::Movie{}), "");
    auto made = FillerVideo::movieAt(path);
    ASSERT_TRUE(made.ok()) << made.error().message();
    expectFiller(*made);
    fs::create_directories(path.parent_path());
    fs::rename(folder / "Other.mov", path);
    auto rewritten = FillerVideo::movieAt(path);
    ASSERT_TRUE(rewritten.ok()) << rewritten.error().message();
    expectFiller(*rewritten);
    fs::remove_all(folder);
}

// Two clips, a light grey one then a dark grey one, built and drawn at
// 64 × 36 through the compositor: what the viewer shows and an export writes
// at a time in each. Run alone by the test below with a cache folder that
// can't be written.
TEST(FillerVideo, ATwoClipProjectIsBuiltAndDrawn)
{
    const std::string folder = av::fixtures::temporaryFolder();
    Project project(64, 36, 30);
    MediaSources sources;
    for (const int luma : {180, 60}) {
        av::fixtures::Movie movie;
        movie.flatLuma = luma;
        movie.frameCount = 10;
        const std::string path = folder + "/grey" + std::to_string(luma) + ".mov";
        ASSERT_EQ(av::fixtures::write(path, movie), "");
        auto loaded = MediaImporter::load(path, UUID::random());
        ASSERT_TRUE(loaded.ok()) << path;
        const MediaItem item = MediaImporter::makeItem(**loaded);
        project.media.append(item);
        sources.media.set(item.id, *loaded);
        project.clips.append(pipelinetest::clipOf(item, 0, 10));
    }
    auto built = CompositionBuilder::build(project, sources);
    ASSERT_TRUE(built.ok()) << built.error().message();
    av::VideoCompositionRenderer renderer(built->composition, built->videoComposition, av::FrameSource::Use::reading,
                                          image::PixelFormat::bgra8);
    // Video luma 180 and 60 in limited range are (180 − 16) × 255 / 219 ≈
    // 191 and (60 − 16) × 255 / 219 ≈ 51 in full range, grey.
    const struct {
        std::int64_t frame;
        int grey;
    } shown[] = {{4, 191}, {15, 51}};
    for (const auto& s : shown) {
        auto drawn = renderer.renderFrame(Time(s.frame, 30));
        ASSERT_TRUE(drawn.ok()) << "frame " << s.frame;
        const image::PixelBuffer& frame = *drawn;
        ASSERT_EQ(frame.format(), image::PixelFormat::bgra8);
        for (const auto& [x, y] : {std::pair{3, 3}, std::pair{32, 18}, std::pair{60, 32}}) {
            const std::uint8_t* pixel = frame.row(0, y) + 4 * x;
            for (int channel = 0; channel < 3; ++channel)
                EXPECT_NEAR(pixel[channel], s.grey, 4) << "frame " << s.frame << " at (" << x << ", " << y << ")";
        }
    }
}

// Every build lays the filler, so a cache folder that can't be written (a
// file where it should be, a folder made read-only) must not leave the
// viewer black and fail every export: the movie is written in the
// temporary folder instead, and the project is drawn.
TEST(FillerVideo, ACacheFolderThatCantBeWrittenSendsTheMovieToTheTemporaryFolder)
{
    const struct {
        const char* name;
        bool needsPermissions; // the superuser writes a read-only folder all the same
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"a file where the cache folder should be", false,
         [](const fs::path& cache) { std::ofstream(cache) << "not a folder"; }},
        {"a read-only cache folder", true,
         [](const fs::path& cache) {
             fs::create_directories(cache);
             fs::permissions(cache, fs::perms::owner_read | fs::perms::owner_exec);
         }},
    };
    const std::string movie = "RavelmossFiller-" + std::to_string(::getuid()) + ".mov";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsPermissions && ::geteuid() == 0)
            continue;
        const fs::path temporary = freshFolder("filler-fallback");
        const fs::path cache = temporary.parent_path() / ("filler-fallback-cache-" + std::to_string(::getpid()));
        fs::remove_all(cache);
        c.make(cache);
        EXPECT_EQ(runAlone("FillerVideo.ATwoClipProjectIsBuiltAndDrawn", temporary, cache), 0)
            << "the project was not built and drawn";
        EXPECT_TRUE(fs::is_regular_file(temporary / movie)) << "no movie in the temporary folder";
        if (fs::is_directory(cache))
            fs::permissions(cache, fs::perms::owner_all);
        fs::remove_all(cache);
        fs::remove_all(temporary);
    }
}

} // namespace
} // namespace fillerVideoTests
} // namespace ravelmoss

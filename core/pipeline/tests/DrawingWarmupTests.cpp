// Drawing made ready for play: after a warm-up, every frame a preview
// plays draws without a program compiled for it, at the preview's size and
// at the size the player draws slow stretches at, and each span is timed.

#include "core/media/MediaImporter.h"
#include "core/pipeline/CompositionBuilder.h"
#include "core/pipeline/DrawingWarmup.h"
#include "core/pipeline/tests/PipelineTesting.h"
#include "platform/av/Player.h"
#include "platform/av/VideoCompositionRenderer.h"
#include "platform/av/tests/Fixtures.h"
#include "platform/gpu/Device.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <map>
#include <mutex>

namespace ravelmoss {
namespace drawingWarmupTests {
namespace {

using namespace pipelinetest;
namespace fs = std::filesystem;
namespace fx = av::fixtures;

// Two clips of a 320 × 180 movie joined by a transition, and what the
// preview draws them with.
struct Joined {
    Joined()
    {
        folder = fx::temporaryFolder();
        fx::Movie movie;
        movie.width = 320;
        movie.height = 180;
        movie.frameCount = 30;
        const std::string path = folder + "/source.mov";
        EXPECT_EQ(fx::write(path, movie), "");
        auto loaded = MediaImporter::load(path, UUID::random());
        EXPECT_TRUE(loaded.ok());
        if (!loaded.ok()) return;
        const MediaItem item = MediaImporter::makeItem(**loaded);
        project = Project(320, 180, 30);
        project.media.append(item);
        project.clips.append(clipOf(item, 0, 30));
        project.clips.append(clipOf(item, 0, 30));
        sources.media.set(item.id, *loaded);
    }
    ~Joined()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    BuiltComposition build(TransitionKind kind)
    {
        project.setTransition(Transition{kind, 12, std::nullopt, std::nullopt}, 0);
        auto built = CompositionBuilder::build(project, sources);
        EXPECT_TRUE(built.ok());
        return built.ok() ? *built : BuiltComposition{};
    }

    std::string folder;
    Project project{320, 180, 30};
    MediaSources sources;
};

// A warm-up of `built`, waited for: the frames it drew, and the spans it
// timed.
struct Warmed {
    int frames = 0;
    std::map<const av::VideoCompositionInstruction*, double> timed;
};
Warmed warm(const BuiltComposition& built)
{
    std::mutex lock;
    Warmed warmed;
    DrawingWarmup warmup({built.composition, built.videoComposition, std::nullopt, 0},
                         [&](std::map<const av::VideoCompositionInstruction*, double> seconds) {
                             std::lock_guard guard(lock);
                             warmed.timed = std::move(seconds);
                         });
    warmup.waitUntilDone();
    std::lock_guard guard(lock);
    warmed.frames = warmup.framesDrawn();
    return warmed;
}

void expectEverySpanTimed(const Warmed& warmed, const BuiltComposition& built)
{
    ASSERT_EQ(warmed.timed.size(), built.videoComposition->instructions.size());
    for (const auto& instruction : built.videoComposition->instructions)
        EXPECT_GT(warmed.timed.count(instruction.get()), 0u);
}

// The programs compiled to draw every frame of the movie as the player
// draws them, at full size and at its cheaper size.
std::size_t compiledToPlay(const BuiltComposition& built)
{
    gpu::Device* device = gpu::Device::shared();
    const std::size_t before = device->programsCompiled();
    av::VideoCompositionRenderer renderer(built.composition, built.videoComposition, av::FrameSource::Use::playback);
    renderer.setConsumerConvertsRGB(true);
    const auto cheaper =
        av::Player::cheaperSize(built.videoComposition->renderWidth, built.videoComposition->renderHeight);
    for (const auto& size : {std::optional<std::pair<int, int>>{}, cheaper})
        for (std::int64_t frame = 0; frame < 48; ++frame) {
            std::promise<bool> drawn;
            renderer.render(Time(frame, 30), [&](auto result) { drawn.set_value(result.ok()); }, size);
            EXPECT_TRUE(drawn.get_future().get()) << frame;
        }
    return device->programsCompiled() - before;
}

TEST(DrawingWarmup, EveryFrameDrawsWithoutCompilingOnceEachLookIsMadeReadyAndTimed)
{
    // A device of its own: nothing compiled yet.
    gpu::Device::releaseShared();
    ASSERT_NE(gpu::Device::shared(), nullptr) << gpu::Device::unavailableReason();
    Joined joined;
    const BuiltComposition zoom = joined.build(TransitionKind::zoomBlur);
    ASSERT_TRUE(zoom.videoComposition);
    ASSERT_EQ(zoom.videoComposition->instructions.size(), 3u);

    const Warmed first = warm(zoom);
    EXPECT_GT(first.frames, 0);
    EXPECT_EQ(compiledToPlay(zoom), 0u);
    // Each span timed.
    ASSERT_NO_FATAL_FAILURE(expectEverySpanTimed(first, zoom));

    // Built again (an edit that changes no look): nothing drawn, every span
    // of the new build timed from what was measured.
    const BuiltComposition again = joined.build(TransitionKind::zoomBlur);
    const Warmed second = warm(again);
    EXPECT_EQ(second.frames, 0);
    ASSERT_NO_FATAL_FAILURE(expectEverySpanTimed(second, again));

    // Another kind of join: only its frames are drawn, each frame of its
    // first half twice (at both sizes) and its middle once more, timed.
    const BuiltComposition flash = joined.build(TransitionKind::flash);
    const Warmed third = warm(flash);
    EXPECT_GT(third.frames, 0);
    EXPECT_LE(third.frames, 2 * 7 + 1);
    EXPECT_EQ(compiledToPlay(flash), 0u);

    // A device let go took the programs with it: the looks are drawn again.
    gpu::Device::releaseShared();
    EXPECT_GT(warm(zoom).frames, 0);
    EXPECT_EQ(compiledToPlay(zoom), 0u);
}

// The warm-up draws on a lowered thread; the device it is the first to
// draw with is everyone's, and draws the preview's play and the export at
// the process's priority all the same.
TEST(DrawingWarmup, AGraphicsDeviceItBringsUpDrawsAtTheProcesssPriority)
{
    Joined joined;
    const BuiltComposition flash = joined.build(TransitionKind::flash);
    ASSERT_TRUE(flash.videoComposition);
    gpu::Device::releaseShared();
    ASSERT_FALSE(gpu::Device::sharedIsUp());

    EXPECT_GT(warm(flash).frames, 0);
    ASSERT_TRUE(gpu::Device::sharedIsUp());
    const int drawingAt = gpu::Device::shared()->run(
        gpu::Lane::interactive, [] { return getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid))); });
    EXPECT_EQ(drawingAt, getpriority(PRIO_PROCESS, id_t(getpid())));
}

} // namespace
} // namespace drawingWarmupTests
} // namespace ravelmoss

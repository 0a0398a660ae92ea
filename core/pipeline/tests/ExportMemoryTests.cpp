// What an export leaves behind in a process that goes on: nothing of its
// own, and none of the memory it filled the shared pools with.

#include "core/pipeline/CompositionBuilder.h"
#include "core/pipeline/Exporter.h"
#include "core/pipeline/tests/EndToEndTesting.h"
#include "core/pipeline/tests/PipelineTesting.h"
#include "platform/av/FrameSource.h"
#include "platform/av/PooledMemory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace ravelmoss {
namespace exportMemoryTests {
namespace {

using namespace pipelinetest;

TEST(ExportMemory, EachExportGivesBackWhatItTook)
{
    // Two clips of one movie with a dissolve between them and the movie
    // again as an overlay: three decoders, intermediates and output frames.
    const std::string folder = fx::temporaryFolder();
    fx::Movie shape;
    shape.width = 160;
    shape.height = 90;
    shape.audio = true;
    const std::string path = folder + "/source.mov";
    ASSERT_EQ(fx::write(path, shape), "");
    MediaItem item;
    item.id = UUID::random();
    item.kind = MediaKind::video;
    item.displayName = "source.mov";
    item.path = path;
    item.pixelWidth = 160;
    item.pixelHeight = 90;
    item.duration = 1;
    item.hasAudio = true;
    auto loaded = MediaImporter::load(path, item.id);
    ASSERT_TRUE(loaded.ok());

    Project project(160, 90, 30);
    project.media.append(item);
    project.clips.append(clipOf(item, 0, 20));
    project.clips.append(clipOf(item, 5, 20));
    Transition dissolve;
    dissolve.duration = 6;
    project.setTransition(dissolve, 0);
    ASSERT_TRUE(project.addOverlay(item, 4));
    MediaSources sources;
    sources.media.set(item.id, *loaded);

    const av::PooledMemory before = av::PooledMemory::now();
    for (int run = 0; run < 3; ++run) {
        auto built = CompositionBuilder::build(project, sources);
        ASSERT_TRUE(built.ok());
        Exporter exporter(*built, project, {}, folder + "/movie.mov");
        auto done = exporter.exportMovie({});
        ASSERT_TRUE(done.ok()) << done.error().errorDescription();
        // Measured with the exporter still there, as its caller may keep it.
        const av::PooledMemory after = av::PooledMemory::now();
        EXPECT_EQ(after.usedFrameBytes, before.usedFrameBytes) << "decoded pictures still held after export " << run;
        EXPECT_EQ(after.idleFrameBytes, 0u) << run;
        EXPECT_EQ(after.image.idleTextureBytes, 0u) << run;
        EXPECT_EQ(after.image.idlePixelBufferBytes, 0u) << run;
        EXPECT_LE(after.image.liveTextureBytes, before.image.liveTextureBytes) << run;
    }
    std::filesystem::remove_all(folder);
}

TEST(ExportMemory, AnExportBeginsWithoutTheDecodersNothingIsUsing)
{
    // A paused player's frame source, last used a moment ago: its decoder
    // and reference pictures would sit beside the encoder's for the whole
    // export. The export closes it; asked again, it opens anew.
    const std::string folder = fx::temporaryFolder();
    fx::Movie shape;
    shape.width = 160;
    shape.height = 90;
    const std::string path = folder + "/source.mov";
    ASSERT_EQ(fx::write(path, shape), "");
    MediaItem item;
    item.id = UUID::random();
    item.kind = MediaKind::video;
    item.displayName = "source.mov";
    item.path = path;
    item.pixelWidth = 160;
    item.pixelHeight = 90;
    item.duration = 1;
    auto loaded = MediaImporter::load(path, item.id);
    ASSERT_TRUE(loaded.ok());
    Project project(160, 90, 30);
    project.media.append(item);
    project.clips.append(clipOf(item, 0, 10));
    MediaSources sources;
    sources.media.set(item.id, *loaded);

    av::FrameSource paused;
    ASSERT_TRUE(paused.frame((*loaded)->asset, (*loaded)->videoTrack->trackID, Time(3, 30)).ok());
    ASSERT_EQ(paused.openDecoders(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));

    auto built = CompositionBuilder::build(project, sources);
    ASSERT_TRUE(built.ok());
    Exporter exporter(*built, project, {}, folder + "/movie.mov");
    auto done = exporter.exportMovie({});
    ASSERT_TRUE(done.ok()) << done.error().errorDescription();
    EXPECT_EQ(paused.openDecoders(), 0u);
    EXPECT_TRUE(paused.frame((*loaded)->asset, (*loaded)->videoTrack->trackID, Time(4, 30)).ok());
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace exportMemoryTests
} // namespace ravelmoss

#include "Ravelmoss/library/Thumbnailer.h"

#include "core/media/LoadedMedia.h"
#include "core/media/MediaImporter.h"
#include "platform/av/tests/Fixtures.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/draw/BitmapImage.h"
#include "platform/image/PooledMemory.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace ravelmoss {
namespace thumbnailerTests {
namespace {

namespace fs = std::filesystem;

// A two-second 64 × 36 movie whose frames are flat greys coding their index.
const LoadedMediaRef& movie()
{
    static const LoadedMediaRef media = [] {
        const std::string folder = av::fixtures::temporaryFolder();
        const std::string path = folder + "/grey.mov";
        av::fixtures::Movie shape;
        shape.frameCount = 60;
        EXPECT_EQ(av::fixtures::write(path, shape), "");
        auto loaded = MediaImporter::load(path, UUID::random());
        EXPECT_TRUE(loaded.ok());
        return loaded.ok() ? loaded.value() : LoadedMediaRef();
    }();
    return media;
}

// Runs the main queue until `done`; false if it never comes.
bool waitFor(const std::function<bool()>& done)
{
    return testing::turnUntil(done);
}

struct Clock {
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
};

TEST(ThumbnailerKeys, QuantiseToQuarterSecondsAndStayInsideTheMovie)
{
    const UUID id = *UUID::parse("00000000-0000-0000-0000-00000000000A");
    const std::string prefix = "00000000-0000-0000-0000-00000000000A-";
    struct Case {
        double seconds;
        const char* suffix;
    };
    for (const Case& c : {Case{1.0, "1.0"}, {1.2, "1.0"}, {1.25, "1.25"}, {-3, "0.0"}, {12.9, "12.75"}})
        EXPECT_EQ(Thumbnailer::key(id, c.seconds), prefix + c.suffix) << c.seconds;
    EXPECT_EQ(Thumbnailer::stillKey(id), "00000000-0000-0000-0000-00000000000A-still");
    // A 10-second video asked for 12 s is asked for 9.95 s; a 0.03-second one for 0.
    EXPECT_DOUBLE_EQ(Thumbnailer::requestTime(10, 12), 9.95);
    EXPECT_DOUBLE_EQ(Thumbnailer::requestTime(0.03, 0), 0);
    EXPECT_DOUBLE_EQ(Thumbnailer::requestTime(10, 3.5), 3.5);
}

TEST(Thumbnailer, LoadsAFrameOnceAnnouncesItAndServesItFromMemory)
{
    ASSERT_TRUE(movie());
    Thumbnailer thumbnailer({});
    int posts = 0;
    std::vector<std::size_t> cachedAtPost;
    auto observation = foundation::NotificationCenter::defaultCenter().addObserver(
        Thumbnailer::didLoad, &thumbnailer, foundation::NotificationCenter::Delivery::mainQueue, [&](const auto&) {
            ++posts;
            cachedAtPost.push_back(thumbnailer.cachedCount());
        });

    // 1.0 s and 1.2 s share a key: one frame is decoded.
    EXPECT_TRUE(thumbnailer.thumbnail(*movie(), 1.0).isNull());
    EXPECT_TRUE(thumbnailer.thumbnail(*movie(), 1.2).isNull());
    EXPECT_TRUE(thumbnailer.isLoading(Thumbnailer::key(movie()->id, 1.0)));
    // Another quarter in the same burst. Both frames are usually decoded
    // while the main thread waits, and then arrive within one burst; on a
    // busy machine the second may come after the first is announced.
    EXPECT_TRUE(thumbnailer.thumbnail(*movie(), 0.5).isNull());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(waitFor([&] { return thumbnailer.cachedCount() == 2 && !cachedAtPost.empty() && cachedAtPost.back() == 2; }))
        << "both pictures are announced";
    // A post more than the bursts, if any, would come a moment after the last.
    QTest::qWait(120);
    EXPECT_EQ(posts, cachedAtPost.front() == 2 ? 1 : 2) << "one post covers each burst";

    const QImage frame = thumbnailer.thumbnail(*movie(), 1.1);
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.size(), QSize(64, 36));
    // The frame at 1.0 s is index 30 (within the 1/8 s tolerance, 3 frames).
    const int index = av::fixtures::indexOfLuma(qGray(frame.pixel(48, 18)) * 219.0 / 255.0 + 16);
    EXPECT_NEAR(index, 30, 4);
    EXPECT_EQ(thumbnailer.cachedCount(), 2u);
    EXPECT_EQ(thumbnailer.openGenerators(), 1u);
}

// The file of a medium replaced by another movie of the same name: once the
// new file is read for the medium, its pictures are of the new file, never
// the old one's kept in memory.
TEST(Thumbnailer, PicturesFollowTheFileReadForTheMedium)
{
    const std::string folder = av::fixtures::temporaryFolder();
    const std::string path = folder + "/grey.mov";
    av::fixtures::Movie shape;
    shape.frameCount = 60;
    ASSERT_EQ(av::fixtures::write(path, shape), "");
    const UUID id = UUID::random();
    const LoadedMediaRef before = MediaImporter::load(path, id).value();
    Thumbnailer thumbnailer({});
    const auto indexAt = [&](const LoadedMedia& media) {
        QImage frame;
        EXPECT_TRUE(waitFor([&] { return !(frame = thumbnailer.thumbnail(media, 1.0)).isNull(); }));
        return av::fixtures::indexOfLuma(qGray(frame.pixel(48, 18)) * 219.0 / 255.0 + 16);
    };
    EXPECT_NEAR(indexAt(*before), 30, 4);

    // Every frame of the new movie shows index 5.
    av::fixtures::Movie replaced;
    replaced.frameCount = 60;
    replaced.flatLuma = av::fixtures::lumaOfIndex(5);
    ASSERT_EQ(av::fixtures::write(path + ".new", replaced), "");
    fs::rename(path + ".new", path);
    const LoadedMediaRef after = MediaImporter::load(path, id).value();
    EXPECT_NEAR(indexAt(*after), 5, 1) << "a picture of the old file";
    fs::remove_all(folder);
}

TEST(Thumbnailer, AudioAndMediaWithoutAnAssetNeverHaveOne)
{
    Thumbnailer thumbnailer({});
    LoadedMedia audio;
    audio.id = UUID::random();
    audio.kind = MediaKind::audio;
    audio.asset = movie()->asset;
    EXPECT_TRUE(thumbnailer.thumbnail(audio, 1).isNull());
    LoadedMedia bare;
    bare.id = UUID::random();
    bare.kind = MediaKind::video;
    EXPECT_TRUE(thumbnailer.thumbnail(bare, 1).isNull());
    EXPECT_FALSE(thumbnailer.isLoading(Thumbnailer::key(bare.id, 1)));
    EXPECT_EQ(thumbnailer.openGenerators(), 0u);
}

TEST(Thumbnailer, StillsAreScaledAtOnceNeverEnlarged)
{
    Thumbnailer thumbnailer({});
    struct Case {
        int width, height;
        QSize expected;
    };
    for (const Case& c : {Case{4000, 3000, QSize(320, 240)}, {200, 100, QSize(200, 100)}}) {
        LoadedMedia still;
        still.id = UUID::random();
        still.kind = MediaKind::image;
        still.image = image::Image::constant(image::Color{1, 0, 0, 1}).cropped(Rect{0, 0, double(c.width), double(c.height)});
        const QImage picture = thumbnailer.thumbnail(still, 7);
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.size(), c.expected);
        EXPECT_EQ(picture.pixelColor(3, 3), QColor(255, 0, 0));
    }
}

TEST(Thumbnailer, APhotosPreviewIsItsThumbnailWithoutTheGraphicsDevice)
{
    // The photo itself (4000 × 3000) would have to be put on the device to
    // be drawn small; its preview, made when it was opened, is used instead.
    Thumbnailer thumbnailer({});
    LoadedMedia photo;
    photo.id = UUID::random();
    photo.kind = MediaKind::image;
    photo.image = image::Image::constant(image::Color{1, 0, 0, 1}).cropped(Rect{0, 0, 4000, 3000});
    image::PixelBuffer preview = image::PixelBuffer::allocate(320, 240, image::PixelFormat::rgba8, image::ColorTags::sRGB());
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            std::uint8_t* p = preview.row(0, y) + 4 * x;
            p[0] = 0, p[1] = x < 160 ? 200 : 0, p[2] = x < 160 ? 0 : 100, p[3] = 255;
        }
    photo.preview = preview;
    const std::size_t textures = image::PooledMemory::now().liveTextureBytes;
    const QImage picture = thumbnailer.thumbnail(photo, 0);
    ASSERT_EQ(picture.size(), QSize(320, 240));
    EXPECT_EQ(picture.pixelColor(10, 10), QColor(0, 200, 0));
    EXPECT_EQ(picture.pixelColor(300, 230), QColor(0, 0, 100));
    EXPECT_EQ(image::PooledMemory::now().liveTextureBytes, textures) << "no texture was made";
}

TEST(Thumbnailer, AFailedFrameWaitsLongerAfterEachFailure)
{
    // A file that opened but has since been cut short: its frames can no
    // longer be decoded.
    ASSERT_TRUE(movie());
    const std::string folder = av::fixtures::temporaryFolder();
    const std::string path = folder + "/cut.mov";
    av::fixtures::Movie shape;
    shape.frameCount = 60;
    ASSERT_EQ(av::fixtures::write(path, shape), "");
    auto loaded = MediaImporter::load(path, UUID::random());
    ASSERT_TRUE(loaded.ok());
    LoadedMedia broken = *loaded.value();
    fs::resize_file(path, 1200);

    Clock clock;
    Thumbnailer::Options options;
    options.clock = [&] { return clock.now; };
    Thumbnailer thumbnailer(options);
    const std::string key = Thumbnailer::key(broken.id, 1);
    EXPECT_TRUE(thumbnailer.thumbnail(broken, 1).isNull());
    ASSERT_TRUE(waitFor([&] { return !thumbnailer.isLoading(key); }));
    // Asked again at once: nothing starts.
    EXPECT_TRUE(thumbnailer.thumbnail(broken, 1).isNull());
    EXPECT_FALSE(thumbnailer.isLoading(key));
    // After the first wait (1 s) it is tried again, fails again, and now waits 2 s.
    clock.now += std::chrono::milliseconds(1001);
    thumbnailer.thumbnail(broken, 1);
    EXPECT_TRUE(thumbnailer.isLoading(key));
    ASSERT_TRUE(waitFor([&] { return !thumbnailer.isLoading(key); }));
    clock.now += std::chrono::milliseconds(1500);
    thumbnailer.thumbnail(broken, 1);
    EXPECT_FALSE(thumbnailer.isLoading(key)) << "still waiting after 1.5 s of 2";
    clock.now += std::chrono::milliseconds(600);
    thumbnailer.thumbnail(broken, 1);
    EXPECT_TRUE(thumbnailer.isLoading(key));
    ASSERT_TRUE(waitFor([&] { return !thumbnailer.isLoading(key); }));
}

TEST(Thumbnailer, MemoryIsBoundedByBytesAndDecodersAreReleased)
{
    ASSERT_TRUE(movie());
    Clock clock;
    Thumbnailer::Options options;
    // Room for two 64 × 36 frames (9216 bytes each), not three.
    options.costLimit = 2 * 64 * 36 * 4 + 100;
    options.generatorLimit = 2;
    options.idleRelease = std::chrono::milliseconds(100);
    options.clock = [&] { return clock.now; };
    Thumbnailer thumbnailer(options);
    for (double t : {0.0, 0.5, 1.0}) {
        thumbnailer.thumbnail(*movie(), t);
        ASSERT_TRUE(waitFor([&] { return !thumbnailer.isLoading(Thumbnailer::key(movie()->id, t)); }));
    }
    EXPECT_EQ(thumbnailer.cachedCount(), 2u);
    EXPECT_LE(thumbnailer.cachedCost(), options.costLimit);
    EXPECT_TRUE(thumbnailer.thumbnail(*movie(), 0.0).isNull()) << "the oldest frame made room";

    // Three media, two decoders at most.
    for (int i = 0; i < 3; ++i) {
        LoadedMedia other = *movie();
        other.id = UUID::random();
        thumbnailer.thumbnail(other, 1.5);
        ASSERT_TRUE(waitFor([&] { return !thumbnailer.isLoading(Thumbnailer::key(other.id, 1.5)); }));
    }
    EXPECT_LE(thumbnailer.openGenerators(), 2u);
    // Idle past the release time: every decoder closes.
    clock.now += std::chrono::seconds(1);
    ASSERT_TRUE(waitFor([&] { return thumbnailer.openGenerators() == 0; }));
}

TEST(Thumbnailer, MediaAskedForAtOnceWaitForADecoderAndAllArrive)
{
    // An import asks for the poster of every movie at once; a decoder holds
    // tens of megabytes, so the ones beyond the limit wait their turn.
    ASSERT_TRUE(movie());
    Thumbnailer::Options options;
    options.generatorLimit = 2;
    Thumbnailer thumbnailer(options);
    int posts = 0;
    auto observation = foundation::NotificationCenter::defaultCenter().addObserver(
        Thumbnailer::didLoad, &thumbnailer, foundation::NotificationCenter::Delivery::mainQueue,
        [&](const auto&) { ++posts; });
    std::vector<LoadedMedia> media(5, *movie());
    for (LoadedMedia& m : media)
        m.id = UUID::random();
    std::size_t mostOpen = 0;
    auto askAll = [&] {
        int shown = 0;
        for (const LoadedMedia& m : media) {
            shown += thumbnailer.thumbnail(m, 0.5).isNull() ? 0 : 1;
            mostOpen = std::max(mostOpen, thumbnailer.openGenerators());
        }
        return shown;
    };
    EXPECT_EQ(askAll(), 0);
    EXPECT_EQ(thumbnailer.openGenerators(), 2u);
    // As a view does: ask again whenever pictures are announced.
    int seen = 0;
    int shown = 0;
    (void)testing::turnUntil([&] {
        if (posts != seen) {
            seen = posts;
            shown = askAll();
        }
        return shown >= 5;
    });
    EXPECT_EQ(shown, 5) << "every movie gets its picture";
    EXPECT_LE(mostOpen, 2u);
}

} // namespace
} // namespace thumbnailerTests
} // namespace ravelmoss

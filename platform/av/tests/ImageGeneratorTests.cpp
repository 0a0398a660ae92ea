#include "platform/av/ImageGenerator.h"

#include "base/testing/Deadline.h"
#include "platform/av/PooledMemory.h"
#include "platform/av/StillImage.h"
#include "platform/av/internal/QuietWatch.h"
#include "platform/foundation/MediaBudget.h"
#include "platform/av/tests/MediaFixture.h"
#include "platform/image/Image.h"

#include <QImage>
#include <QImageWriter>

#include <libheif/heif.h>

// (jpeglib.h needs FILE declared before it.)
#include <cstdio>
#include <jpeglib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <condition_variable>
#include <thread>
#include <filesystem>
#include <fstream>

namespace imageGeneratorTests {

using namespace ravelmoss;
using namespace ravelmoss::av;
namespace fx = ravelmoss::av::fixtures;

namespace {

// Brightness (green channel) of a BGRA or RGBA pixel.
int brightness(const image::PixelBuffer& picture, int x, int y)
{
    return picture.row(0, y)[4 * x + 1];
}

ImageGenerator generatorFor(const std::string& path)
{
    auto asset = Asset::open(path);
    EXPECT_TRUE(asset) << path;
    return ImageGenerator(asset ? *asset : nullptr);
}

} // namespace

// Thumbnails and filmstrips ask a generator for many frames, each once: it
// keeps no more decoded pictures than its small budget and the decoder's
// references, however many frames it has made.
TEST(ImageGenerator, HoldsFewDecodedPicturesAfterManyFrames)
{
    fx::Movie movie;
    movie.width = 1280;
    movie.height = 720;
    movie.frameCount = 30;
    const std::size_t frameBytes = std::size_t(1280) * 720 * 3 / 2;
    const std::size_t heldBefore = PooledMemory::now().usedFrameBytes;
    {
        ImageGenerator generator = generatorFor(fx::library().add("many-frames-720p", movie));
        generator.requestedTimeToleranceBefore = Time::zero();
        generator.requestedTimeToleranceAfter = Time::zero();
        for (int frame = 0; frame < movie.frameCount; ++frame)
            ASSERT_TRUE(generator.copyImage(Time(frame, 30))) << frame;
        const std::size_t held = PooledMemory::now().usedFrameBytes - heldBefore;
        // A decoder keeps a handful of reference pictures besides the cache.
        EXPECT_LE(held, foundation::MediaBudget::shared().trackCacheBytes(true) + 6 * frameBytes)
            << held / frameBytes << " pictures held";
    }
    EXPECT_EQ(PooledMemory::now().usedFrameBytes, heldBefore) << "the generator's pictures outlive it";
}

// A paused editor keeps no decoded pictures for reuse: once the pools have
// been quiet for a while, what they kept goes back; pictures in use stay.
TEST(PooledMemoryWatch, IdleMemoryGoesBackOnceThePoolsAreQuiet)
{
    const std::shared_ptr<void> watch = PooledMemory::releaseWhenQuiet(std::chrono::milliseconds(300));
    fx::Movie movie;
    movie.frameCount = 4;
    const std::string path = fx::library().add("quiet-pools", movie);
    std::optional<GeneratedImage> kept;
    {
        ImageGenerator generator = generatorFor(path);
        for (int frame = 0; frame < 3; ++frame)
            ASSERT_TRUE(generator.copyImage(Time(frame, 30)));
        auto last = generator.copyImage(Time(3, 30));
        ASSERT_TRUE(last);
        kept = *last;
    }
    ASSERT_GT(PooledMemory::now().idleFrameBytes, 0u) << "the generator's pictures went back to the pool";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (PooledMemory::now().idleFrameBytes > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(PooledMemory::now().idleFrameBytes, 0u);
    EXPECT_EQ(kept->image.width(), 64) << "a picture in use is untouched";
}

// A generator between bursts of thumbnails holds its decoder's pictures for
// nothing: once it has been left unused for the quiet time, they go back,
// whatever else the process is doing, and it still makes pictures after.
TEST(PooledMemoryWatch, AGeneratorLeftUnusedLetsItsDecoderGo)
{
    fx::Movie movie;
    movie.frameCount = 4;
    const std::string path = fx::library().add("quiet-generator", movie);
    const std::size_t heldBefore = PooledMemory::now().usedFrameBytes;
    ImageGenerator generator = generatorFor(path);
    ASSERT_TRUE(generator.copyImage(Time(2, 30)));
    ASSERT_GT(PooledMemory::now().usedFrameBytes, heldBefore) << "the open decoder holds pictures";
    const std::shared_ptr<void> watch = PooledMemory::releaseWhenQuiet(std::chrono::milliseconds(300));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (PooledMemory::now().usedFrameBytes > heldBefore && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(PooledMemory::now().usedFrameBytes, heldBefore);
    auto again = generator.copyImage(Time(1, 30));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->image.width(), 64);
}

// An idle editor sleeps: once what the pools kept has gone back, the watch
// does not look at them again until memory moves, and then it wakes by
// itself and lets the new idle memory go.
TEST(PooledMemoryWatch, SleepsWhileNothingChangesAndWakesWhenMemoryMoves)
{
    // A tick of 100 ms: a watch that looked on a timer would look about ten
    // times in every second of the test.
    const std::shared_ptr<void> watch = PooledMemory::releaseWhenQuiet(std::chrono::milliseconds(100));
    fx::Movie movie;
    movie.frameCount = 4;
    const std::string path = fx::library().add("sleeping-watch", movie);
    const auto decodeAndLetGo = [&] {
        ImageGenerator generator = generatorFor(path);
        for (int frame = 0; frame < 4; ++frame)
            ASSERT_TRUE(generator.copyImage(Time(frame, 30)));
    };
    // A whole second passes in which the watch never looked.
    const auto fallsAsleep = [](const char* what) {
        ravelmoss::testing::pollUntil(
            [] {
                const std::uint64_t passes = quietWatchPasses();
                std::this_thread::sleep_for(std::chrono::seconds(1));
                return quietWatchPasses() == passes;
            },
            what, std::chrono::seconds(10));
    };
    const auto idleGoesBack = [](const char* what) {
        ravelmoss::testing::pollUntil([] { return PooledMemory::now().idleFrameBytes == 0; }, what,
                                      std::chrono::seconds(10));
    };

    decodeAndLetGo();
    idleGoesBack("the first pictures given back to go");
    fallsAsleep("the watch to stop looking while nothing changes");

    const std::uint64_t asleep = quietWatchPasses();
    decodeAndLetGo();
    ASSERT_GT(PooledMemory::now().idleFrameBytes, 0u) << "the generator's pictures went back to the pool";
    idleGoesBack("the watch to wake and let the new pictures go");
    EXPECT_GT(quietWatchPasses(), asleep);
    fallsAsleep("the watch to stop looking after the second release");
}

// The corner block the fixture draws at the stored picture's top-left lands
// where each of the eight orientations shows it.
TEST(ImageGenerator, TurnsEveryOrientationUpright)
{
    struct Case {
        std::array<int, 4> transform;
        int width, height;     // shown size
        int markerX, markerY;  // where the stored top-left corner is shown
    } cases[] = {
        {{1, 0, 0, 1}, 64, 36, 4, 3},     {{-1, 0, 0, 1}, 64, 36, 59, 3},  {{-1, 0, 0, -1}, 64, 36, 59, 32},
        {{1, 0, 0, -1}, 64, 36, 4, 32},   {{0, 1, -1, 0}, 36, 64, 32, 4},  {{0, -1, 1, 0}, 36, 64, 3, 59},
        {{0, 1, 1, 0}, 36, 64, 3, 4},     {{0, -1, -1, 0}, 36, 64, 32, 59},
    };
    for (const Case& c : cases) {
        fx::Movie movie;
        movie.frameCount = 2;
        movie.transform = c.transform;
        movie.cornerMarker = true;
        const std::string name = "upright" + std::to_string(c.transform[0]) + std::to_string(c.transform[1]) +
                                 std::to_string(c.transform[2]) + std::to_string(c.transform[3]);
        ImageGenerator generator = generatorFor(fx::library().add(name, movie));
        generator.appliesPreferredTrackTransform = true;
        auto picture = generator.copyImage(Time::zero());
        ASSERT_TRUE(picture) << name;
        const image::PixelBuffer& shown = picture->image;
        EXPECT_EQ(shown.width(), c.width) << name;
        EXPECT_EQ(shown.height(), c.height) << name;
        EXPECT_GT(brightness(shown, c.markerX, c.markerY), 200) << name;
        // The opposite corner shows frame 0's dark grey.
        EXPECT_LT(brightness(shown, c.width - 1 - c.markerX, c.height - 1 - c.markerY), 40) << name;
    }
    // Without the transform: the stored picture as it is.
    ImageGenerator stored = generatorFor(fx::library().path("portrait"));
    auto picture = stored.copyImage(Time::zero());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->image.width(), 64);
    EXPECT_GT(brightness(picture->image, 4, 3), 200);
}

// A matrix that is none of the eight orientations (0x80000000, -32768 in
// 16.16, in any of a, b, c or d) is read as upright, as the frames drawn
// read it: a thumbnail and an exact-time picture come out at the stored
// size, the marker top-left, rather than failing on a picture thousands of
// times as wide.
TEST(ImageGenerator, AMatrixReadAsUprightGivesUprightPictures)
{
    const std::string folder = fx::temporaryFolder();
    fx::Movie movie;
    movie.frameCount = 8;
    movie.cornerMarker = true;
    movie.container = "mp4";
    for (int coefficient : {0, 1, 3, 4}) {
        const std::string path = folder + "/crafted" + std::to_string(coefficient) + ".mp4";
        ASSERT_EQ(fx::write(path, movie), "");
        ASSERT_EQ(fx::setTrackMatrix(path, coefficient, 0x80000000u), "");
        auto asset = Asset::open(path);
        ASSERT_TRUE(asset) << path;
        ASSERT_EQ(orientationOf((*asset)->tracks(MediaType::video).at(0)->preferredTransform), image::Orientation::up)
            << "coefficient " << coefficient;
        ImageGenerator generator(*asset);
        generator.appliesPreferredTrackTransform = true;
        generator.maximumSize = {64, 64};
        for (const bool exact : {false, true}) {
            const std::string named = "coefficient " + std::to_string(coefficient) + (exact ? ", exact" : ", thumbnail");
            generator.requestedTimeToleranceBefore = exact ? Time::zero() : Time::positiveInfinity();
            generator.requestedTimeToleranceAfter = exact ? Time::zero() : Time::positiveInfinity();
            auto picture = generator.copyImage(Time(5, 30));
            ASSERT_TRUE(picture) << named;
            const image::PixelBuffer& shown = picture->image;
            ASSERT_EQ(shown.width(), 64) << named;
            ASSERT_EQ(shown.height(), 36) << named;
            EXPECT_GT(brightness(shown, 4, 3), 200) << named << ": the marker top-left";
            // Frame 5's grey (or the key frame's, frame 0) in the other corners.
            const int grey = fx::lumaOfIndex(exact ? 5 : 0);
            for (auto [x, y] : {std::pair{59, 3}, std::pair{4, 32}, std::pair{59, 32}})
                EXPECT_NEAR(brightness(shown, x, y), (grey - 16) * 255.0 / 219, 12) << named << " at " << x << ", " << y;
        }
    }
}

TEST(ImageGenerator, APortraitPhoneClipComesOutUprightAtFullSizeOrFitted)
{
    fx::Movie phone;
    phone.width = 1920;
    phone.height = 1080;
    phone.frameCount = 2;
    phone.transform = std::array<int, 4>{0, 1, -1, 0};
    phone.cornerMarker = true;
    ImageGenerator generator = generatorFor(fx::library().add("phone", phone));
    generator.appliesPreferredTrackTransform = true;
    auto full = generator.copyImage(Time::zero());
    ASSERT_TRUE(full);
    EXPECT_EQ(full->image.width(), 1080);
    EXPECT_EQ(full->image.height(), 1920);
    EXPECT_GT(brightness(full->image, 1075, 5), 200); // stored top-left → shown top-right
    generator.maximumSize = {200, 200};
    auto fitted = generator.copyImage(Time::zero());
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->image.height(), 200);
    EXPECT_EQ(fitted->image.width(), 113); // 1080 / 1920 × 200 = 112.5
}

TEST(ImageGenerator, ToleranceChoosesBetweenTheKeyFrameAndTheExactFrame)
{
    ImageGenerator generator = generatorFor(fx::library().path("bframes")); // key frames every 12
    auto exactOrKey = [&](Time before, Time after) {
        generator.requestedTimeToleranceBefore = before;
        generator.requestedTimeToleranceAfter = after;
        auto picture = generator.copyImage(Time(5, 30));
        EXPECT_TRUE(picture);
        return picture ? picture->actualTime : Time::invalid();
    };
    EXPECT_EQ(exactOrKey(Time::zero(), Time::zero()), Time(5, 30));
    EXPECT_EQ(exactOrKey(Time::positiveInfinity(), Time::positiveInfinity()), Time::zero());
    EXPECT_EQ(exactOrKey(Time(1, 30), Time(7, 30)), Time(12, 30)); // the next key frame is near enough
    EXPECT_EQ(exactOrKey(Time(1, 30), Time(1, 30)), Time(5, 30));
}

TEST(ImageGenerator, GeneratesAsynchronouslyAndCancels)
{
    ImageGenerator generator = generatorFor(fx::library().path("plain"));
    generator.requestedTimeToleranceBefore = Time::zero();
    generator.requestedTimeToleranceAfter = Time::zero();
    std::mutex lock;
    std::condition_variable wake;
    std::vector<std::pair<Time, bool>> answers;
    auto handler = [&](Time time, Result<GeneratedImage, ImageGeneratorError> result) {
        std::lock_guard guard(lock);
        if (result)
            EXPECT_EQ(result->actualTime, time);
        else
            EXPECT_EQ(result.error(), ImageGeneratorError::cancelled);
        answers.emplace_back(time, result.ok());
        wake.notify_all();
    };
    generator.generateImagesAsynchronously({Time(3, 30), Time(20, 30), Time(7, 30)}, handler);
    {
        std::unique_lock guard(lock);
        ravelmoss::testing::waitUntil(wake, guard, [&] { return answers.size() == 3; }, "the three pictures");
        EXPECT_EQ(answers[0].first, Time(3, 30));
        EXPECT_EQ(answers[2].first, Time(7, 30));
        EXPECT_TRUE(answers[0].second && answers[1].second && answers[2].second);
    }
    std::vector<Time> many;
    for (int i = 0; i < 30; ++i)
        many.push_back(Time(i, 30));
    generator.generateImagesAsynchronously(many, handler);
    generator.cancelAllImageGeneration();
    std::unique_lock guard(lock);
    ravelmoss::testing::waitUntil(wake, guard, [&] { return answers.size() == 33; }, "the cancelled pictures' answers");
    EXPECT_FALSE(answers.back().second); // the last ones never ran
}

TEST(StillImage, AppliesTheFilesOrientation)
{
    const std::string folder = fx::library().folder;
    // 40 × 20, bright block at the top-left, stored with "turn right" (EXIF 6).
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::black);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x)
            picture.setPixel(x, y, qRgb(255, 255, 255));
    const std::string jpeg = folder + "/turned.jpg";
    QImageWriter writer(QString::fromStdString(jpeg));
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(picture));

    // The same through HEIF's own rotation property.
    const std::string heic = folder + "/turned.heic";
    {
        heif_context* context = heif_context_alloc();
        heif_encoder* encoder = nullptr;
        ASSERT_EQ(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code, heif_error_Ok);
        heif_image* image = nullptr;
        heif_image_create(40, 20, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
        heif_image_add_plane(image, heif_channel_interleaved, 40, 20, 8);
        int stride = 0;
        uint8_t* pixels = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x)
                std::fill_n(pixels + y * stride + 3 * x, 3, (x < 10 && y < 6) ? 255 : 0);
        heif_encoder_set_lossy_quality(encoder, 95);
        heif_encoding_options* options = heif_encoding_options_alloc();
        options->image_orientation = heif_orientation_rotate_90_cw;
        ASSERT_EQ(heif_context_encode_image(context, image, encoder, options, nullptr).code, heif_error_Ok);
        ASSERT_EQ(heif_context_write_to_file(context, heic.c_str()).code, heif_error_Ok);
        heif_encoding_options_free(options);
        heif_image_release(image);
        heif_encoder_release(encoder);
        heif_context_free(context);
    }
    for (const std::string& path : {jpeg, heic}) {
        auto read = readStillImage(path);
        ASSERT_TRUE(read) << path;
        EXPECT_EQ(read->width(), 20) << path;
        EXPECT_EQ(read->height(), 40) << path;
        EXPECT_EQ(read->format(), image::PixelFormat::rgba8);
        EXPECT_GT(brightness(*read, 17, 4), 180) << path;  // top-left turned right: top-right
        EXPECT_LT(brightness(*read, 2, 4), 60) << path;
        EXPECT_LT(brightness(*read, 17, 36), 60) << path;
    }
}

TEST(StillImage, RefusesWhatIsNotAPicture)
{
    const std::string folder = fx::library().folder;
    std::ofstream(folder + "/notes.png") << "not a picture";
    std::ofstream(folder + "/fake.heic") << std::string("\0\0\0\x18" "ftypheic", 12) << "garbage";
    struct Case {
        std::string path;
        StillImageError error;
    } cases[] = {
        {folder + "/absent.jpg", StillImageError::missing},
        {folder + "/notes.png", StillImageError::unreadable},
        {folder + "/fake.heic", StillImageError::unreadable},
    };
    for (const Case& c : cases) {
        auto read = readStillImage(c.path);
        ASSERT_FALSE(read) << c.path;
        EXPECT_EQ(read.error().error, c.error) << c.path;
    }
}

// A photo whose file name is not UTF-8 (a byte of another encoding, as an
// old camera card or archive may hold) reads like any other.
TEST(StillImage, ReadsAPhotoWhoseNameIsNotUTF8)
{
    const std::string folder = fx::library().folder;
    QImage picture(24, 12, QImage::Format_RGB32);
    picture.fill(QColor(40, 200, 30));
    const std::string plain = folder + "/plain-name.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(plain)));
    const std::string odd = folder + "/caf\xe9-\xff.png";
    std::filesystem::rename(plain, odd);
    auto read = readStillImage(odd);
    ASSERT_TRUE(read) << "refused as " << int(read.error().error);
    EXPECT_EQ(read->width(), 24);
    EXPECT_EQ(read->height(), 12);
    EXPECT_NEAR(brightness(*read, 5, 5), 200, 2);
    std::filesystem::remove(odd);
}

// A phone's full-resolution photo (50 megapixels) reads whole; a picture
// whose header claims more than the bound is refused before it is decoded.
TEST(StillImage, ReadsFiftyMegapixelPhotosAndRefusesPicturesBeyondTheBound)
{
    const std::string folder = fx::temporaryFolder();
    const std::string photo = folder + "/photo.jpg";
    {
        QImage picture(8160, 6120, QImage::Format_RGB32);
        picture.fill(qRgb(200, 120, 40));
        QImageWriter writer(QString::fromStdString(photo));
        writer.setQuality(30);
        ASSERT_TRUE(writer.write(picture));
    }
    {
        auto read = readStillImage(photo);
        ASSERT_TRUE(read) << "8160 × 6120 refused";
        EXPECT_EQ(read->width(), 8160);
        EXPECT_EQ(read->height(), 6120);
        for (auto [x, y] : {std::pair{0, 0}, std::pair{4080, 3060}, std::pair{8159, 6119}}) {
            const std::uint8_t* p = read->row(0, y) + 4 * x;
            EXPECT_NEAR(p[0], 200, 6) << x << ", " << y;
            EXPECT_NEAR(p[1], 120, 6) << x << ", " << y;
            EXPECT_NEAR(p[2], 40, 6) << x << ", " << y;
            EXPECT_EQ(p[3], 255) << x << ", " << y;
        }
    }
    // A bitmap header of 20,001 × 20,001 pixels (a little over 400 million)
    // with no pixels behind it: refused from the header alone.
    const std::string huge = folder + "/huge.bmp";
    {
        std::ofstream out(huge, std::ios::binary);
        auto put = [&](std::uint32_t value, int bytes) {
            for (int i = 0; i < bytes; ++i)
                out.put(char((value >> (8 * i)) & 0xff));
        };
        out << "BM";
        put(54, 4); // file size: the header alone
        put(0, 4);
        put(54, 4); // pixels' offset
        put(40, 4); // info header
        put(20001, 4);
        put(20001, 4);
        put(1, 2);  // planes
        put(24, 2); // bits per pixel
        put(0, 4);  // no compression
        for (int i = 0; i < 5; ++i)
            put(0, 4);
    }
    auto refused = readStillImage(huge);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().error, StillImageError::unreadable);
    std::filesystem::remove_all(folder);
}

// A phone's panorama is wider than the renderer can hold as one picture: it
// is reduced while it is read, to the largest side a picture may have, and
// keeps its aspect and its content's places.
TEST(StillImage, PicturesWiderThanTheRendererHoldsAreReducedKeepingTheirAspect)
{
    const std::string folder = fx::temporaryFolder();
    const int side = kStillImageLargestSide;
    // The bound is the pixel buffers' own.
    EXPECT_TRUE(image::PixelBuffer::allocate(side, 1, image::PixelFormat::rgba8));
    EXPECT_FALSE(image::PixelBuffer::allocate(side + 1, 1, image::PixelFormat::rgba8));
    struct Case {
        const char* name;
        int width, height;
        int readWidth, readHeight; // the long side at the bound, the short one in proportion
        int tolerance;
    };
    const Case cases[] = {
        {"panorama.jpg", 16400, 1000, side, 999, 14}, // 1000 × 16384 / 16400 = 999.02
        {"panorama.png", 16400, 1000, side, 999, 2},
        {"tall.png", 1000, 16400, 999, side, 2},
        // (fewer rows: encoding HEVC takes long)
        {"panorama.heic", 16400, 240, side, 240, 14}, // 239.77
        {"wide.png", 30000, 600, side, 328, 2},      // 327.68
    };
    for (const Case& c : cases) {
        const std::string path = folder + "/" + c.name;
        ASSERT_EQ(fx::writeBands(path, c.width, c.height), "") << c.name;
        auto read = readStillImage(path);
        ASSERT_TRUE(read) << c.name << " refused";
        ASSERT_EQ(read->width(), c.readWidth) << c.name;
        ASSERT_EQ(read->height(), c.readHeight) << c.name;
        // The header tells the size the picture is read at, and a JPEG's
        // reduced reads are that size's fractions (other formats are read
        // whole), as a picture read when drawn expects.
        EXPECT_EQ(readStillImageHeader(path).value(), (StillImageHeader{c.readWidth, c.readHeight})) << c.name;
        const bool reducedAsRead = std::filesystem::path(path).extension() == ".jpg";
        for (int halvings : {1, kStillImageHalvingsAtMost}) {
            auto reduced = readStillImage(path, halvings);
            ASSERT_TRUE(reduced) << c.name << " refused at " << halvings;
            const int step = reducedAsRead ? 1 << halvings : 1;
            EXPECT_EQ(reduced->width(), (c.readWidth + step - 1) / step) << c.name << " at " << halvings;
            EXPECT_EQ(reduced->height(), (c.readHeight + step - 1) / step) << c.name << " at " << halvings;
        }
        const int w = read->width(), h = read->height();
        const struct {
            int x, y;
            std::array<int, 3> colour;
        } probes[] = {
            {w / 4, 3 * h / 4, fx::kBandsLeft},   {3 * w / 4, 3 * h / 4, fx::kBandsRight},
            {w / 2 - 8, 3 * h / 4, fx::kBandsLeft}, {w / 2 + 8, 3 * h / 4, fx::kBandsRight},
            {w / 4, h / 8, fx::kBandsTop},        {w - 1, h / 4 - 8, fx::kBandsTop},
            {w / 4, h / 4 + 8, fx::kBandsLeft},   {w - 1, h - 1, fx::kBandsRight},
        };
        for (const auto& p : probes) {
            const std::uint8_t* pixel = read->row(0, p.y) + 4 * p.x;
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(pixel[i], p.colour[std::size_t(i)], c.tolerance) << c.name << " at " << p.x << ", " << p.y;
            EXPECT_EQ(pixel[3], 255) << c.name;
        }
    }
}

// CRC-32 of PNG chunks (ISO 3309), for headers rewritten by the tests.
std::uint32_t pngCRC(const std::string& bytes)
{
    std::uint32_t crc = 0xffffffffu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A header that claims a size its pixels don't fill (a small picture's
// header rewritten to 20,000 × 20,000, within the pixel bound) is refused as
// unreadable, never read as a picture of that size nor handed on empty.
TEST(StillImage, AHeaderClaimingMoreThanItsPixelsIsRefused)
{
    const std::string folder = fx::temporaryFolder();
    const std::string small = folder + "/small.png";
    ASSERT_EQ(fx::writeBands(small, 64, 36), "");
    std::ifstream in(small, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    // The signature (8 bytes), then IHDR: length, type, width, height at 16.
    ASSERT_EQ(bytes.substr(12, 4), "IHDR");
    for (int i = 0; i < 2; ++i) {
        const std::uint32_t claimed = 20000;
        for (int b = 0; b < 4; ++b)
            bytes[std::size_t(16 + 4 * i + b)] = char((claimed >> (24 - 8 * b)) & 0xff);
    }
    const std::uint32_t crc = pngCRC(bytes.substr(12, 17));
    for (int b = 0; b < 4; ++b)
        bytes[std::size_t(29 + b)] = char((crc >> (24 - 8 * b)) & 0xff);
    const std::string lying = folder + "/lying.png";
    std::ofstream(lying, std::ios::binary) << bytes;
    auto read = readStillImage(lying);
    ASSERT_FALSE(read) << "read as " << read->width() << " × " << read->height();
    EXPECT_EQ(read.error().error, StillImageError::unreadable);
}

// A JPEG whose data ends before its picture does (a copy cut short, or a
// header claiming more rows than the data holds) is damaged: refused, as a
// PNG cut short is, never drawn with grey where its data is missing, whole
// or reduced. Data after the picture's end (a phone's motion photo carries
// its movie there) is not damage.
TEST(StillImage, AJPEGWhoseDataEndsBeforeItsPictureIsRefused)
{
    const std::string folder = fx::temporaryFolder();
    const std::string whole = folder + "/whole.jpg";
    ASSERT_EQ(fx::writeBands(whole, 640, 360), "");
    std::ifstream in(whole, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};

    const std::string cut = folder + "/cut.jpg";
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() * 6 / 10);
    // The frame header (FF C0: length, precision, height, width) claiming
    // 20,000 × 20,000, within the pixel bound, over 640 × 360's data.
    std::string claiming = bytes;
    const std::size_t frame = claiming.find("\xff\xc0");
    ASSERT_NE(frame, std::string::npos);
    for (std::size_t at : {frame + 5, frame + 7}) {
        claiming[at] = char(20000 >> 8);
        claiming[at + 1] = char(20000 & 0xff);
    }
    const std::string lying = folder + "/lying.jpg";
    std::ofstream(lying, std::ios::binary) << claiming;
    const std::string trailed = folder + "/trailed.jpg";
    std::ofstream(trailed, std::ios::binary) << bytes << std::string("\0\0\0\x18" "ftypmp42\xff\xda\x01\x02", 16)
                                             << std::string(4000, '\x5a');

    for (const std::string& path : {cut, lying})
        for (int halvings : {0, 1, 3}) {
            auto read = readStillImage(path, halvings);
            ASSERT_FALSE(read) << path << " at " << halvings << " read as " << read->width() << " × "
                               << read->height();
            EXPECT_EQ(read.error().error, StillImageError::unreadable) << path;
        }
    for (int halvings : {0, 1, 3}) {
        auto read = readStillImage(trailed, halvings);
        ASSERT_TRUE(read) << "data after the picture's end, at " << halvings;
        const int step = 1 << halvings;
        EXPECT_EQ(read->width(), 640 / step);
        EXPECT_EQ(read->height(), 360 / step);
        const std::uint8_t* right = read->row(0, read->height() * 3 / 4) + 4 * (read->width() * 3 / 4);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(right[c], fx::kBandsRight[std::size_t(c)], 14) << "at " << halvings;
    }
}

// A 64 × 32 JPEG, left half and right half, as Adobe's inverted CMYK (each
// channel stored as 255 minus the ink, K at 255): what a print workflow
// leaves. Returns the file's bytes.
std::string cmykJPEG(std::array<int, 3> left, std::array<int, 3> right)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = 64;
    info.image_height = 32;
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(64 * 4);
    for (int x = 0; x < 64; ++x) {
        const auto& c = x < 32 ? left : right;
        for (int i = 0; i < 3; ++i)
            row[std::size_t(4 * x + i)] = JSAMPLE(c[std::size_t(i)]);
        row[std::size_t(4 * x + 3)] = 255;
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return bytes;
}

enum class JPEGLayout { baseline, progressive, restarts };

// A JPEG of `width` × `height` with detail in every block, so that each
// block takes many bits: baseline, progressive (the JPEG library's own
// script of ten scans), or baseline with a restart marker after every row of
// blocks. Returns the file's bytes.
std::string detailedJPEG(JPEGLayout layout, int width, int height)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    if (layout == JPEGLayout::progressive)
        jpeg_simple_progression(&info);
    if (layout == JPEGLayout::restarts)
        info.restart_in_rows = 1;
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(std::size_t(width) * 3);
    while (info.next_scanline < info.image_height) {
        const int y = int(info.next_scanline);
        for (int x = 0; x < width; ++x) {
            row[std::size_t(3 * x)] = JSAMPLE((x * 37 + y * 91) & 255);
            row[std::size_t(3 * x + 1)] = JSAMPLE((x * y * 13) & 255);
            row[std::size_t(3 * x + 2)] = JSAMPLE(((x ^ y) * 29) & 255);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return bytes;
}

// Where each of a JPEG's scans starts (its FF DA marker), found by walking
// its markers: the segments' lengths, and a scan's data up to the next
// marker that isn't a restart.
std::vector<std::size_t> scanStarts(const std::string& jpeg)
{
    std::vector<std::size_t> starts;
    auto byte = [&](std::size_t at) { return std::uint8_t(jpeg[at]); };
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && byte(at) == 0xff && byte(at + 1) != 0xd9) {
        const bool scan = byte(at + 1) == 0xda;
        if (scan)
            starts.push_back(at);
        at += 2 + (std::size_t(byte(at + 2)) << 8 | byte(at + 3));
        if (!scan)
            continue;
        while (at + 1 < jpeg.size() && !(byte(at) == 0xff && byte(at + 1) != 0 && (byte(at + 1) & 0xf8) != 0xd0))
            ++at;
    }
    return starts;
}

// A JPEG missing only its end marker (its last two bytes, or the last one),
// as some cameras and editors write it, holds every row: it reads as the
// whole file does, pixel for pixel, whole and reduced, baseline, progressive
// (every scan there) or with restart markers. One missing any of its data
// is cut and refused: at 10, 50, 90 and 98 % of its bytes, at each of its
// last bytes of data, and a progressive one cut between two scans (each
// scan before whole, the later ones gone).
TEST(StillImage, AJPEGMissingOnlyItsEndMarkerReadsWholeOneMissingDataIsRefused)
{
    const std::string folder = fx::temporaryFolder();
    const struct {
        const char* name;
        JPEGLayout layout;
    } layouts[] = {{"baseline", JPEGLayout::baseline},
                   {"progressive", JPEGLayout::progressive},
                   {"restarts", JPEGLayout::restarts}};
    const int halvingsRead[] = {0, 1, 3};
    for (const auto& l : layouts) {
        const std::string bytes = detailedJPEG(l.layout, 100, 60);
        ASSERT_EQ(bytes.substr(bytes.size() - 2), "\xff\xd9") << l.name;
        const std::string whole = folder + "/" + l.name + ".jpg";
        std::ofstream(whole, std::ios::binary) << bytes;
        auto read = [&](const std::string& data, int halvings) {
            const std::string path = folder + "/" + l.name + "-part.jpg";
            std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
            return readStillImage(path, halvings);
        };
        for (int halvings : halvingsRead) {
            auto all = readStillImage(whole, halvings);
            ASSERT_TRUE(all) << l.name << " at " << halvings;
            for (std::size_t missing : {2, 1}) {
                const std::string named =
                    std::string(l.name) + " without " + std::to_string(missing) + " byte(s) at " + std::to_string(halvings);
                auto ended = read(bytes.substr(0, bytes.size() - missing), halvings);
                ASSERT_TRUE(ended) << named << ": refused";
                ASSERT_EQ(ended->width(), all->width()) << named;
                ASSERT_EQ(ended->height(), all->height()) << named;
                int differing = 0;
                for (int y = 0; y < all->height(); ++y)
                    differing += std::memcmp(ended->row(0, y), all->row(0, y), std::size_t(all->width()) * 4) != 0;
                EXPECT_EQ(differing, 0) << named << ": rows unlike the whole file's";
            }
        }

        std::vector<std::size_t> cuts;
        for (double fraction : {0.1, 0.5, 0.9, 0.98})
            cuts.push_back(std::size_t(double(bytes.size()) * fraction));
        for (std::size_t kept = bytes.size() - 2 - 40; kept < bytes.size() - 2; ++kept)
            cuts.push_back(kept);
        const std::vector<std::size_t> scans = scanStarts(bytes);
        if (l.layout == JPEGLayout::progressive) {
            ASSERT_GT(scans.size(), 5u) << "the progressive fixture's scans";
            cuts.insert(cuts.end(), scans.begin() + 1, scans.end());
        } else {
            ASSERT_EQ(scans.size(), 1u) << l.name;
        }
        for (std::size_t kept : cuts)
            for (int halvings : {0, 3}) {
                auto cut = read(bytes.substr(0, kept), halvings);
                EXPECT_FALSE(cut) << l.name << " cut to " << kept << " of " << bytes.size() << " bytes, at "
                                  << halvings << ": read";
                if (!cut) {
                    EXPECT_EQ(cut.error().error, StillImageError::unreadable);
                }
            }
    }
}

// JPEGs of every layout the JPEG library reads come out alike, whole and
// reduced as they are read: grey, progressive, and Adobe's CMYK.
TEST(StillImage, JPEGsOfEveryLayoutReadAlikeWholeAndReduced)
{
    const std::string folder = fx::temporaryFolder();
    const std::array<int, 3> left{220, 30, 30}, right{30, 40, 220}, dark{60, 60, 60}, light{200, 200, 200};
    auto halves = [](QImage::Format format, QRgb a, QRgb b) {
        QImage picture(64, 32, format);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x)
                picture.setPixel(x, y, x < 32 ? a : b);
        return picture;
    };
    {
        QImageWriter grey(QString::fromStdString(folder + "/grey.jpg"));
        grey.setQuality(95);
        ASSERT_TRUE(grey.write(halves(QImage::Format_Grayscale8, qRgb(60, 60, 60), qRgb(200, 200, 200))));
        QImageWriter progressive(QString::fromStdString(folder + "/progressive.jpg"));
        progressive.setQuality(95);
        progressive.setProgressiveScanWrite(true);
        ASSERT_TRUE(progressive.write(halves(QImage::Format_RGB32, qRgb(220, 30, 30), qRgb(30, 40, 220))));
        std::ofstream(folder + "/cmyk.jpg", std::ios::binary) << cmykJPEG(left, right);
    }
    const struct {
        const char* name;
        std::array<int, 3> left, right;
    } cases[] = {{"grey.jpg", dark, light}, {"progressive.jpg", left, right}, {"cmyk.jpg", left, right}};
    for (const auto& c : cases)
        for (int halvings : {0, 1}) {
            auto read = readStillImage(folder + "/" + c.name, halvings);
            ASSERT_TRUE(read) << c.name << " refused at " << halvings;
            ASSERT_EQ(read->width(), 64 >> halvings) << c.name;
            ASSERT_EQ(read->height(), 32 >> halvings) << c.name;
            const int y = read->height() / 2;
            for (auto [x, colour] : {std::pair{read->width() / 4, c.left}, std::pair{read->width() * 3 / 4, c.right}}) {
                const std::uint8_t* p = read->row(0, y) + 4 * x;
                for (int i = 0; i < 3; ++i)
                    EXPECT_NEAR(p[i], colour[std::size_t(i)], 8) << c.name << " at " << halvings << ", x " << x;
                EXPECT_EQ(p[3], 255) << c.name;
            }
        }
}

} // namespace imageGeneratorTests

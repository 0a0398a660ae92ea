#include "platform/av/StillPicture.h"

#include "platform/av/StillImage.h"
#include "platform/av/tests/Fixtures.h"

#include <QImage>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace stillPictureTests {

using namespace ravelmoss;
using namespace ravelmoss::av;
namespace fx = ravelmoss::av::fixtures;

namespace {

// Four flat quarters as stored (before any turn): top left red, top right
// blue, bottom left white, bottom right green. Flat areas come through
// JPEG's reduced decoding exactly (an eighth keeps only each block's mean).
const QRgb kQuarters[4] = {qRgb(200, 40, 30), qRgb(20, 60, 220), qRgb(255, 255, 255), qRgb(30, 160, 60)};

std::string quartersJPEG(const std::string& folder, const std::string& name, int width, int height,
                         QImageIOHandler::Transformations turn)
{
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, kQuarters[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)]);
    const std::string path = folder + "/" + name;
    QImageWriter writer(QString::fromStdString(path));
    writer.setQuality(95);
    writer.setTransformation(turn);
    EXPECT_TRUE(writer.write(picture)) << path;
    return path;
}

// The colour at a fraction of the picture's width and height, top row first.
QRgb at(const image::PixelBuffer& b, double fx, double fy)
{
    const std::uint8_t* p = b.row(0, int(fy * b.height())) + 4 * int(fx * b.width());
    return qRgb(p[0], p[1], p[2]);
}

bool near(QRgb a, QRgb b, int codes)
{
    return std::abs(qRed(a) - qRed(b)) <= codes && std::abs(qGreen(a) - qGreen(b)) <= codes
        && std::abs(qBlue(a) - qBlue(b)) <= codes;
}

std::string text(QRgb c)
{
    return std::to_string(qRed(c)) + "," + std::to_string(qGreen(c)) + "," + std::to_string(qBlue(c));
}

} // namespace

// A reduced read is the whole read made smaller: the same size rounded up,
// the same orientation, the same colours, for every turn a phone writes.
TEST(StillPicture, AReducedReadIsTheWholeReadSmaller)
{
    const std::string folder = fx::temporaryFolder();
    using T = QImageIOHandler;
    const T::Transformations turns[] = {T::TransformationNone, T::TransformationRotate90, T::TransformationRotate180,
                                        T::TransformationRotate270, T::TransformationMirror};
    for (const auto turn : turns) {
        const std::string path = quartersJPEG(folder, "turn" + std::to_string(int(turn)) + ".jpg", 804, 604, turn);
        const auto header = readStillImageHeader(path);
        ASSERT_TRUE(header) << path;
        const bool quarterTurn = turn & T::TransformationRotate90;
        EXPECT_EQ(*header, (quarterTurn ? StillImageHeader{604, 804} : StillImageHeader{804, 604})) << path;
        const auto whole = readStillImage(path);
        ASSERT_TRUE(whole) << path;
        ASSERT_EQ(whole->width(), header->width);
        for (int halvings = 1; halvings <= 3; ++halvings) {
            SCOPED_TRACE(path + " halved " + std::to_string(halvings) + " times");
            const auto reduced = readStillImage(path, halvings);
            ASSERT_TRUE(reduced);
            // 804 and 604 over 8 round up to 101 and 76.
            EXPECT_EQ(reduced->width(), (header->width + (1 << halvings) - 1) >> halvings);
            EXPECT_EQ(reduced->height(), (header->height + (1 << halvings) - 1) >> halvings);
            EXPECT_EQ(reduced->format(), image::PixelFormat::rgba8);
            for (const double fy : {0.25, 0.75})
                for (const double fx : {0.25, 0.75})
                    EXPECT_TRUE(near(at(*reduced, fx, fy), at(*whole, fx, fy), 2))
                        << "at " << fx << ", " << fy << ": " << text(at(*reduced, fx, fy)) << " against "
                        << text(at(*whole, fx, fy));
        }
    }
    std::filesystem::remove_all(folder);
}

TEST(StillPicture, FormatsWithoutAReducedReaderAreReadWholeAndBadFilesRefused)
{
    const std::string folder = fx::temporaryFolder();
    QImage picture(64, 36, QImage::Format_RGB32);
    picture.fill(kQuarters[1]);
    ASSERT_TRUE(picture.save(QString::fromStdString(folder + "/flat.png")));
    const auto read = readStillImage(folder + "/flat.png", 3);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width(), 64);
    EXPECT_TRUE(near(at(*read, 0.5, 0.5), kQuarters[1], 0));

    std::ofstream(folder + "/notes.jpg") << "not a picture";
    struct Case {
        std::string path;
        StillImageError error;
    } cases[] = {{folder + "/absent.jpg", StillImageError::missing},
                 {folder + "/notes.jpg", StillImageError::unreadable}};
    for (const Case& c : cases) {
        const auto header = readStillImageHeader(c.path);
        ASSERT_FALSE(header) << c.path;
        EXPECT_EQ(header.error().error, c.error) << c.path;
        const auto reduced = readStillImage(c.path, 2);
        ASSERT_FALSE(reduced) << c.path;
        EXPECT_EQ(reduced.error().error, c.error) << c.path;
    }
    std::filesystem::remove_all(folder);
}

// The picture a still hands out is read no larger than asked for, is kept
// for the next request within the shared bound, and is gone with the still.
TEST(StillPicture, ReadsWhatIsAskedKeepsItBoundedAndLetsItGo)
{
    const std::string folder = fx::temporaryFolder();
    const std::string path = quartersJPEG(folder, "photo.jpg", 1600, 1200, QImageIOHandler::TransformationNone);
    const auto header = readStillImageHeader(path);
    ASSERT_TRUE(header);
    const std::size_t before = stillPictureCacheBytes();
    {
        const auto still = stillPicture(path, *header);
        EXPECT_EQ(stillPictureCacheBytes(), before) << "nothing is read before it is asked for";
        const image::PixelBuffer small = still->picture(300, 200);
        ASSERT_TRUE(small);
        EXPECT_EQ(small.width(), 400) << "an eighth would be narrower than asked";
        EXPECT_EQ(small.height(), 300);
        EXPECT_TRUE(near(at(small, 0.75, 0.25), kQuarters[1], 2));
        const std::size_t kept = stillPictureCacheBytes();
        EXPECT_GE(kept, before + 400u * 300 * 4);
        // Asked again, or for less, it is not read again.
        EXPECT_EQ(still->picture(200, 100).data(0), small.data(0));
        const image::PixelBuffer whole = still->picture(1600, 1200);
        EXPECT_EQ(whole.width(), 1600);
        EXPECT_EQ(still->picture(500, 400).data(0), whole.data(0)) << "the whole read serves a smaller request";
        EXPECT_LE(stillPictureCacheBytes(), stillPictureCacheCapacity());
    }
    EXPECT_EQ(stillPictureCacheBytes(), before) << "a still no one holds keeps nothing";

    // A still whose file went, or now holds another picture, gives none.
    {
        const auto still = stillPicture(path, *header);
        quartersJPEG(folder, "photo.jpg", 800, 800, QImageIOHandler::TransformationNone);
        EXPECT_FALSE(still->picture(100, 75)) << "another picture";
        std::filesystem::remove(path);
        EXPECT_FALSE(still->picture(1600, 1200)) << "no file";
    }
    std::filesystem::remove_all(folder);
}

} // namespace stillPictureTests

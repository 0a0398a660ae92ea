#include "platform/av/StillPicture.h"

#include "base/Interruption.h"
#include "platform/av/StillImage.h"
#include "platform/av/tests/Fixtures.h"

#include <QImage>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// A read reduced in light is the whole read's blocks averaged in light:
// each of its pixels within a code of the mean, worked out here, of the
// block of the whole read it stands for, the blocks short of a whole one
// at the right and bottom of the upright picture whatever the turn. The
// picture is a fine checker of dark and light pixels (where a decoder's
// own reduction, averaging codes, comes out far darker) beside ramps, at a
// size eighths don't divide; a JPEG for each turn a phone writes, and a
// PNG, read whole and then reduced.
TEST(StillPicture, AReadReducedInLightIsTheWholeReadsBlocksAveragedInLight)
{
    const std::string folder = fx::temporaryFolder();
    auto picture = [](int width, int height) {
        QImage made(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int fine = (x + y) % 2 ? 235 : 15;
                made.setPixel(x, y, x < width / 2 ? qRgb(fine, fine, fine) : qRgb(x * 255 / width, y * 255 / height, 90));
            }
        return made;
    };
    auto lightOf = [](double code) {
        const double e = code / 255;
        return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
    };
    auto codeOf = [](double light) {
        return 255 * (light <= 0.0031308 ? 12.92 * light : 1.055 * std::pow(light, 1 / 2.4) - 0.055);
    };
    using T = QImageIOHandler;
    std::vector<std::string> paths;
    for (const auto turn : {T::TransformationNone, T::TransformationRotate90, T::TransformationRotate180,
                            T::TransformationRotate270, T::TransformationMirror, T::TransformationFlipAndRotate90}) {
        const std::string path = folder + "/turn" + std::to_string(int(turn)) + ".jpg";
        QImageWriter writer(QString::fromStdString(path));
        writer.setQuality(95);
        writer.setTransformation(turn);
        ASSERT_TRUE(writer.write(picture(806, 603))) << path;
        paths.push_back(path);
    }
    paths.push_back(folder + "/lossless.png");
    ASSERT_TRUE(picture(806, 603).save(QString::fromStdString(paths.back())));
    for (const std::string& path : paths) {
        const auto whole = readStillImage(path);
        ASSERT_TRUE(whole) << path;
        const image::PixelBuffer& w = *whole;
        for (int halvings = 1; halvings <= 3; ++halvings) {
            SCOPED_TRACE(path + " halved " + std::to_string(halvings) + " times");
            const int f = 1 << halvings;
            const auto reduced = readStillImageInLight(path, halvings);
            ASSERT_TRUE(reduced);
            ASSERT_EQ(reduced->width(), (w.width() + f - 1) / f);
            ASSERT_EQ(reduced->height(), (w.height() + f - 1) / f);
            EXPECT_EQ(reduced->format(), image::PixelFormat::rgba8);
            int wrong = 0;
            for (int by = 0; by < reduced->height(); by += 3)
                for (int bx = 0; bx < reduced->width(); bx += 3) {
                    double light[3] = {0, 0, 0};
                    int n = 0;
                    for (int y = by * f; y < std::min(w.height(), (by + 1) * f); ++y)
                        for (int x = bx * f; x < std::min(w.width(), (bx + 1) * f); ++x, ++n)
                            for (int c = 0; c < 3; ++c) light[c] += lightOf(w.row(0, y)[4 * x + c]);
                    const std::uint8_t* got = reduced->row(0, by) + 4 * bx;
                    for (int c = 0; c < 3; ++c)
                        if (std::abs(got[c] - codeOf(light[c] / n)) > 1.01 && wrong++ < 3)
                            ADD_FAILURE() << "at " << bx << ", " << by << " channel " << c << ": " << int(got[c])
                                          << " against " << codeOf(light[c] / n);
                }
            EXPECT_EQ(wrong, 0);
        }
    }
    // Lossless, the checker of codes 15 and 235 is the mean of their light,
    // code 173, where a decoder's reduction would give the codes' mean, 125.
    const auto png = readStillImageInLight(paths.back(), 2);
    ASSERT_TRUE(png);
    EXPECT_NEAR(qRed(at(*png, 0.25, 0.5)), codeOf((lightOf(15) + lightOf(235)) / 2), 1);
    // A photo cut short (an interrupted copy) is refused as a whole read
    // refuses it, not drawn with grey where its data is missing.
    const std::string cut = folder + "/cut.jpg";
    std::filesystem::copy_file(paths.front(), cut);
    fx::cutShort(cut, 0.6);
    ASSERT_FALSE(readStillImage(cut));
    const auto refused = readStillImageInLight(cut, 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().error, StillImageError::unreadable);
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
        const auto inLight = readStillImageInLight(c.path, 2);
        ASSERT_FALSE(inLight) << c.path;
        EXPECT_EQ(inLight.error().error, c.error) << c.path;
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

// A read no longer wanted (a preview frame the user has moved past) stops
// part way and keeps nothing: asked again without the question, the photo
// is read as it is.
TEST(StillPicture, AReadNoLongerWantedStopsPartWayAndKeepsNothing)
{
    const std::string folder = fx::temporaryFolder();
    const std::string path = quartersJPEG(folder, "photo.jpg", 1600, 1200, QImageIOHandler::TransformationNone);
    const auto header = readStillImageHeader(path);
    ASSERT_TRUE(header);
    const std::size_t before = stillPictureCacheBytes();
    const auto still = stillPicture(path, *header);
    for (const int side : {300, 1600}) { // a read reduced in light, a whole one
        SCOPED_TRACE(side);
        int asked = 0;
        {
            const InterruptionScope scope([&] { return ++asked < 3; });
            EXPECT_FALSE(still->picture(side, side * 3 / 4)) << "read to the end though no longer wanted";
            EXPECT_TRUE(scope.interrupted());
        }
        EXPECT_EQ(asked, 3) << "not asked between rows, or asked on after the answer";
        EXPECT_EQ(stillPictureCacheBytes(), before) << "a read stopped part way was kept";
    }
    const image::PixelBuffer read = still->picture(300, 225);
    ASSERT_TRUE(read);
    EXPECT_EQ(read.width(), 400);
    for (int q = 0; q < 4; ++q)
        EXPECT_TRUE(near(at(read, q % 2 ? 0.75 : 0.25, q / 2 ? 0.75 : 0.25), kQuarters[q], 3))
            << "quarter " << q << ": " << text(at(read, q % 2 ? 0.75 : 0.25, q / 2 ? 0.75 : 0.25));
    std::filesystem::remove_all(folder);
}

} // namespace stillPictureTests

#include "platform/av/Asset.h"
#include "platform/av/FrameSource.h"
#include "platform/av/tests/MediaFixture.h"
#include "platform/image/Image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>

namespace assetTests {

using namespace ravelmoss;
using namespace ravelmoss::av;
namespace fx = ravelmoss::av::fixtures;

namespace {

std::vector<char> readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const std::string& path, const std::vector<char>& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Replaces every occurrence of a four-character box type.
std::vector<char> replaceBox(std::vector<char> bytes, const char* from, const char* to)
{
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (std::equal(from, from + 4, bytes.begin() + std::ptrdiff_t(i)))
            std::copy(to, to + 4, bytes.begin() + std::ptrdiff_t(i));
    return bytes;
}

} // namespace

TEST(Asset, ReadsTracksSizesRatesAndFormats)
{
    auto asset = Asset::open(fx::library().path("plain"));
    ASSERT_TRUE(asset) << asset.error().message();
    auto video = (*asset)->tracks(MediaType::video);
    auto audio = (*asset)->tracks(MediaType::audio);
    ASSERT_EQ(video.size(), 1u);
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(video[0]->naturalSize, (Size{64, 36}));
    EXPECT_NEAR(video[0]->nominalFrameRate, 30.0, 1e-6);
    EXPECT_EQ(video[0]->timeRange.start, Time::zero());
    EXPECT_EQ(video[0]->timeRange.duration, Time(1, 1));
    EXPECT_EQ(video[0]->videoFormat.codec, "h264");
    EXPECT_EQ(video[0]->videoFormat.bitDepth, 8);
    EXPECT_EQ(video[0]->videoFormat.chromaSubsampling, 420);
    EXPECT_FALSE(video[0]->containsHDRVideo());
    EXPECT_EQ(video[0]->preferredTransform, AffineTransform{});
    EXPECT_EQ(audio[0]->audioFormat.sampleRate, 48000);
    EXPECT_EQ(audio[0]->audioFormat.channels, 2u);
    EXPECT_GT(audio[0]->timeRange.duration.seconds(), 0.9);
    EXPECT_EQ((*asset)->track(video[0]->trackID), video[0]);
    EXPECT_GE((*asset)->duration(), video[0]->timeRange.end());
}

TEST(Asset, TimeRangesFollowEditListsAndLateStarts)
{
    struct Case {
        const char* name;
        Time start;
        Time duration;
    } cases[] = {
        // 25 frames from frame 5 on; the leading frames of its GOP are hidden.
        {"trimmed", Time::zero(), Time(25, 30)},
        {"bframes", Time::zero(), Time(1, 1)},
        // The empty edit is stored in the movie's 1/1000 timescale.
        {"late", Time(333, 1000), Time(1, 1)},
        {"vfr", Time::zero(), Time(23 * 20 + 2 * 7 + 20, 600)},
    };
    for (const Case& c : cases) {
        auto asset = Asset::open(fx::library().path(c.name));
        ASSERT_TRUE(asset) << c.name;
        const AssetTrack* video = (*asset)->tracks(MediaType::video).at(0);
        EXPECT_NEAR(video->timeRange.start.seconds(), c.start.seconds(), 1e-3) << c.name;
        EXPECT_NEAR(video->timeRange.duration.seconds(), c.duration.seconds(), 1e-3) << c.name;
    }
}

TEST(Asset, ReadsColourDepthAndHighDynamicRange)
{
    struct Case {
        const char* name;
        int depth;
        int subsampling;
        bool hdr;
        Size size;
    } cases[] = {
        {"tenbit", 10, 420, false, {64, 36}},
        {"hlg", 10, 420, true, {64, 36}},
        {"odd", 8, 444, false, {63, 35}},
    };
    for (const Case& c : cases) {
        auto asset = Asset::open(fx::library().path(c.name));
        ASSERT_TRUE(asset) << c.name;
        const AssetTrack* video = (*asset)->tracks(MediaType::video).at(0);
        EXPECT_EQ(video->videoFormat.bitDepth, c.depth) << c.name;
        EXPECT_EQ(video->videoFormat.chromaSubsampling, c.subsampling) << c.name;
        EXPECT_EQ(video->containsHDRVideo(), c.hdr) << c.name;
        EXPECT_EQ(video->naturalSize, c.size) << c.name;
    }
    auto hlg = Asset::open(fx::library().path("hlg"));
    EXPECT_EQ((*hlg)->tracks(MediaType::video).at(0)->videoFormat.codec, "hevc");
}

TEST(Asset, ReadsEveryRotationAndMirrorCoefficientByCoefficient)
{
    const std::array<int, 4> transforms[] = {
        {1, 0, 0, 1}, {-1, 0, 0, 1}, {-1, 0, 0, -1}, {1, 0, 0, -1},
        {0, 1, 1, 0}, {0, 1, -1, 0}, {0, -1, -1, 0}, {0, -1, 1, 0},
    };
    auto& lib = fx::library();
    for (const auto& t : transforms) {
        fx::Movie movie;
        movie.frameCount = 2;
        movie.transform = t;
        const std::string name = "transform" + std::to_string(t[0]) + std::to_string(t[1]) + std::to_string(t[2]) + std::to_string(t[3]);
        auto asset = Asset::open(lib.add(name, movie));
        ASSERT_TRUE(asset) << name;
        const AffineTransform& got = (*asset)->tracks(MediaType::video).at(0)->preferredTransform;
        EXPECT_EQ(got.a, t[0]) << name;
        EXPECT_EQ(got.b, t[1]) << name;
        EXPECT_EQ(got.c, t[2]) << name;
        EXPECT_EQ(got.d, t[3]) << name;
        // The translation keeps the turned picture at the origin.
        const double x0 = std::min({0.0, got.a * 64, got.c * 36, got.a * 64 + got.c * 36}) + got.tx;
        const double y0 = std::min({0.0, got.b * 64, got.d * 36, got.b * 64 + got.d * 36}) + got.ty;
        EXPECT_EQ(x0, 0) << name;
        EXPECT_EQ(y0, 0) << name;
        EXPECT_EQ((*asset)->tracks(MediaType::video).at(0)->naturalSize, (Size{64, 36})) << name;
    }
}

// A track's matrix is read as one of the eight orientations, or as upright
// when it is none of them; each orientation's stored matrix reads back as it.
TEST(Asset, AMatrixReadsAsOneOfEightOrientationsOrUpright)
{
    using O = image::Orientation;
    const struct {
        double a, b, c, d;
        O orientation;
    } cases[] = {
        {1, 0, 0, 1, O::up},
        {0, 1, -1, 0, O::right},
        {0.0000001, 0.9999999, -1.0000001, 0, O::right}, // within rounding distance
        {0, -1, 1, 0, O::left},
        {-1, 0, 0, -1, O::down},
        {-1, 0, 0, 1, O::upMirrored},
        {1, 0, 0, -1, O::downMirrored},
        {0, 1, 1, 0, O::leftMirrored},   // transposed
        {0, -1, -1, 0, O::rightMirrored}, // anti-transposed
        {0.5, 0, 0, 0.5, O::up},          // 0.5 rounds to 1: the identity
        {0.7, 0.7, -0.7, 0.7, O::up},    // a 45° turn is no orientation
        {std::nan(""), 1, -1, 0, O::up},
        {-32768, 0, 0, 1, O::up},        // 0x80000000 in 16.16, as a crafted header holds
        {0, -32768, 1, 0, O::up},
    };
    for (const auto& c : cases)
        EXPECT_EQ(orientationOf({c.a, c.b, c.c, c.d, 0, 0}), c.orientation)
            << c.a << " " << c.b << " " << c.c << " " << c.d;
    for (int o = int(O::up); o <= int(O::left); ++o)
        EXPECT_EQ(orientationOf(storedTransformOf(O(o))), O(o)) << o;
}

TEST(Asset, RefusesBadInputWithTypedErrors)
{
    auto& lib = fx::library();
    const std::string folder = lib.folder;
    writeAll(folder + "/notes.mov", std::vector<char>(200, 'x'));
    auto plain = readAll(lib.path("plain"));
    writeAll(folder + "/half.mov", std::vector<char>(plain.begin(), plain.begin() + std::ptrdiff_t(plain.size() / 2)));
    writeAll(folder + "/empty.mov", {});
    // A video track whose codec nobody knows.
    writeAll(folder + "/unknowncodec.mov", replaceBox(plain, "avc1", "zzzz"));
    // A video track with no size in its description and no parameter sets to find one in.
    {
        auto bytes = readAll(lib.path("portrait"));
        for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
            if (std::equal("avc1", "avc1" + 4, bytes.begin() + std::ptrdiff_t(i))) {
                // width and height sit 28 bytes after the entry's type
                std::fill(bytes.begin() + std::ptrdiff_t(i + 28), bytes.begin() + std::ptrdiff_t(i + 32), 0);
            }
        }
        writeAll(folder + "/nosize.mov", replaceBox(bytes, "avcC", "xxxx"));
    }
    fx::Movie matroska;
    matroska.container = "matroska";
    matroska.frameCount = 3;
    lib.add("matroska", matroska, "mkv");

    struct Case {
        std::string path;
        AssetError error;
    } cases[] = {
        {folder + "/absent.mov", AssetError::missing},
        {folder, AssetError::notLocal},
        {folder + "/notes.mov", AssetError::notMedia},
        {folder + "/empty.mov", AssetError::notMedia},
        {folder + "/half.mov", AssetError::unreadable},
        {folder + "/unknowncodec.mov", AssetError::noDecoder},
        {folder + "/nosize.mov", AssetError::zeroSize},
        {lib.path("matroska"), AssetError::unsupportedContainer},
    };
    for (const Case& c : cases) {
        auto asset = Asset::open(c.path);
        ASSERT_FALSE(asset) << c.path;
        EXPECT_EQ(asset.error().error, c.error) << c.path << ": " << asset.error().message();
        EXPECT_EQ(asset.error().path, c.path);
    }
}

TEST(Asset, MessagesNameTheFile)
{
    EXPECT_EQ((AssetFailure{AssetError::missing, "/a/Beach.mov"}.message()), "\u201CBeach.mov\u201D can't be found.");
    EXPECT_EQ((AssetFailure{AssetError::noDecoder, "/a/b.mov"}.message()),
              "\u201C" "b.mov\u201D uses a codec Ravelmoss can't decode.");
    for (auto error : {AssetError::notLocal, AssetError::notMedia, AssetError::unsupportedContainer, AssetError::unreadable,
                       AssetError::zeroSize, AssetError::dolbyVisionWithoutBaseLayer}) {
        EXPECT_NE((AssetFailure{error, "/x/clip.mov"}.message().find("\u201C" "clip.mov\u201D")), std::string::npos);
    }
}

TEST(Asset, AcceptedTypesAreTheMovieAndSoundContainers)
{
    bool mov = false, mkv = false, m4a = false;
    for (const MediaFileType& type : Asset::audiovisualTypes()) {
        for (const std::string& extension : type.extensions) {
            mov |= extension == "mov" && type.isMovie;
            mkv |= extension == "mkv";
            m4a |= extension == "m4a" && type.isAudio;
        }
    }
    EXPECT_TRUE(mov);
    EXPECT_FALSE(mkv);
    EXPECT_TRUE(m4a);
}

// Dolby Vision whose base layer is a standard picture (profile 8.4 over HLG)
// opens; one without (profile 5) is refused rather than shown in wrong colours.
TEST(Asset, RefusesDolbyVisionWithoutAStandardBaseLayer)
{
    struct Case {
        const char* name;
        int profile, compatibility;
        bool opens;
    } cases[] = {{"dolby5", 5, 0, false}, {"dolby84", 8, 4, true}};
    for (const Case& c : cases) {
        fx::Movie movie;
        movie.encoder = "libx265";
        movie.pixelFormat = "yuv420p10le";
        movie.primaries = "bt2020";
        movie.transfer = "arib-std-b67";
        movie.matrix = "bt2020nc";
        movie.frameCount = 2;
        const std::string& path = fx::library().add(c.name, movie);
        ASSERT_EQ(fx::declareDolbyVision(path, c.profile, c.compatibility), "");
        auto asset = Asset::open(path);
        EXPECT_EQ(asset.ok(), c.opens) << c.name;
        if (!asset.ok()) {
            EXPECT_EQ(asset.error().error, AssetError::dolbyVisionWithoutBaseLayer) << c.name;
        }
    }
}

// A file that goes away after opening fails to decode with a typed error.
TEST(Asset, AFileThatVanishesAfterOpeningFailsToDecode)
{
    const std::string path = fx::library().folder + "/vanishing.mov";
    std::filesystem::copy_file(fx::library().path("plain"), path, std::filesystem::copy_options::overwrite_existing);
    auto asset = Asset::open(path);
    ASSERT_TRUE(asset);
    std::filesystem::remove(path);
    FrameSource source;
    auto frame = source.frame(*asset, (*asset)->tracks(MediaType::video).at(0)->trackID, Time::zero());
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error(), FrameSourceError::unreadable);
}

// A movie cut short is refused as damaged wherever its index sits: at the
// end the index is lost with the tail; at the front it survives and points
// at samples the file no longer has. Cut within its last sound chunk alone,
// with every picture still there, it opens with its pictures, its sound
// left out as damaged.
TEST(Asset, AMovieCutShortIsRefusedWhereverItsIndexSits)
{
    const std::string folder = fx::temporaryFolder();
    for (bool indexFirst : {true, false}) {
        fx::Movie movie;
        movie.frameCount = 120; // 4 s
        movie.audio = true;
        movie.indexFirst = indexFirst;
        const std::string whole = folder + "/whole.mp4";
        movie.container = "mp4";
        ASSERT_EQ(fx::write(whole, movie), "");
        ASSERT_TRUE(Asset::open(whole)) << "the whole file opens (index first: " << indexFirst << ")";
        for (double fraction : {0.1, 0.5, 0.99}) {
            const std::string cut = folder + "/cut.mp4";
            std::filesystem::copy_file(whole, cut, std::filesystem::copy_options::overwrite_existing);
            fx::cutShort(cut, fraction);
            auto asset = Asset::open(cut);
            if (indexFirst && fraction == 0.99) {
                ASSERT_TRUE(asset) << "cut in its last sound chunk";
                EXPECT_EQ((*asset)->tracks(MediaType::video).size(), 1u);
                EXPECT_TRUE((*asset)->tracks(MediaType::audio).empty());
                EXPECT_EQ((*asset)->soundLeftOut(), AssetError::unreadable);
                continue;
            }
            ASSERT_FALSE(asset) << "index first: " << indexFirst << ", cut at " << fraction << ", opened lasting "
                                << (*asset)->duration().seconds() << " s";
            EXPECT_EQ(asset.error().error, AssetError::unreadable) << indexFirst << " " << fraction;
        }
    }
    std::filesystem::remove_all(folder);
}

// A file cut short after it was opened (its index read whole, or not yet)
// fails to give the frames it lost, rather than handing on the last frame
// it still has in their place.
TEST(Asset, AFileCutShortAfterOpeningFailsWhereItsFramesAreGone)
{
    const std::string folder = fx::temporaryFolder();
    // Grainy pictures, so that the frames cut off lie well beyond what the
    // demuxer had read ahead before the cut.
    fx::Movie movie;
    movie.grain = true;
    movie.frameCount = 120;
    movie.indexFirst = true;
    const std::string whole = folder + "/whole.mov";
    ASSERT_EQ(fx::write(whole, movie), "");

    for (bool decodedBefore : {true, false}) {
        const std::string path = folder + "/source.mov";
        std::filesystem::copy_file(whole, path, std::filesystem::copy_options::overwrite_existing);
        auto asset = Asset::open(path);
        ASSERT_TRUE(asset);
        const std::int32_t track = (*asset)->tracks(MediaType::video).at(0)->trackID;
        FrameSource source(FrameSource::Use::reading);
        if (decodedBefore) {
            ASSERT_TRUE(source.frame(*asset, track, Time::zero()));
        }
        fx::cutShort(path, 0.5);
        auto late = source.frame(*asset, track, Time(7, 2)); // 3.5 s: beyond the bytes left
        ASSERT_FALSE(late) << (decodedBefore ? "decoded before the cut" : "first decoded after the cut")
                           << ": a frame shown from " << late->presentation.start.seconds() << " s came back";
        EXPECT_EQ(late.error(), FrameSourceError::unreadable);
    }
    std::filesystem::remove_all(folder);
}

// Pixels that are not square (HDV's 1440 × 1080 at 4:3, anamorphic DV) are
// shown at the width their aspect gives: the track's natural size says so,
// and every frame comes out of the frame source stretched to it, so that
// whatever places it sees the picture as it is meant to be seen. The corner
// marker, 16 stored pixels wide, shows the picture is stretched rather than
// padded or cut.
TEST(Asset, NonSquarePixelsAreShownAtTheirDisplayWidth)
{
    struct Case {
        int width, height, num, den;
        double naturalWidth; // width × num / den
    } cases[] = {
        {48, 36, 4, 3, 64}, {64, 36, 1, 2, 32}, {40, 30, 0, 0, 40}, {40, 30, 1, 1, 40}, {36, 36, 3, 2, 54},
    };
    const std::string folder = fx::temporaryFolder();
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
            std::to_string(c.num) + ":" + std::to_string(c.den);
        fx::Movie movie;
        movie.width = c.width;
        movie.height = c.height;
        movie.frameCount = 3;
        movie.flatLuma = 100;
        movie.cornerMarker = true;
        movie.sampleAspectNum = c.num;
        movie.sampleAspectDen = c.den;
        const std::string path = folder + "/aspect.mov";
        ASSERT_EQ(fx::write(path, movie), "") << name;
        auto asset = Asset::open(path);
        ASSERT_TRUE(asset) << name;
        const AssetTrack& track = *(*asset)->tracks(MediaType::video).at(0);
        EXPECT_EQ(track.naturalSize, (Size{c.naturalWidth, double(c.height)})) << name;

        FrameSource source;
        auto frame = source.frame(*asset, track.trackID, Time(1, 30));
        ASSERT_TRUE(frame) << name;
        const image::PixelBuffer& picture = frame->buffer;
        EXPECT_EQ(picture.width(), int(c.naturalWidth)) << name;
        EXPECT_EQ(picture.height(), c.height) << name;
        // The marker's right edge lies at 16 stored pixels, stretched.
        const double edge = 16.0 * c.naturalWidth / c.width;
        const std::uint8_t* row = picture.row(0, 4);
        EXPECT_GT(row[int(edge) - 3], 200) << name << ": inside the marker";
        EXPECT_NEAR(row[int(edge) + 3], 100, 8) << name << ": beside the marker";
        EXPECT_NEAR(picture.row(0, picture.height() - 2)[picture.width() - 2], 100, 8) << name << ": far corner";
    }
    std::filesystem::remove_all(folder);
}

// A track whose every sample is unreadable (its sample size table damaged,
// each sample a byte of something else) opens, for its header is whole,
// but gives no picture anywhere: that is damage, told apart from a time
// where a track has no picture, so that nothing reads it as a gap.
TEST(Asset, ATrackWhoseEverySampleIsUnreadableIsDamagedNotEmpty)
{
    const std::string folder = fx::temporaryFolder();
    fx::Movie movie;
    movie.container = "mp4";
    movie.frameCount = 30;
    const std::string path = folder + "/broken.mp4";
    ASSERT_EQ(fx::write(path, movie), "");
    const auto size = std::filesystem::file_size(path);
    ASSERT_EQ(fx::breakSampleSizes(path), "");
    ASSERT_EQ(std::filesystem::file_size(path), size);
    auto asset = Asset::open(path);
    ASSERT_TRUE(asset) << asset.error().message();
    const std::int32_t track = (*asset)->tracks(MediaType::video).at(0)->trackID;
    for (FrameSource::Use use : {FrameSource::Use::reading, FrameSource::Use::scrubbing}) {
        FrameSource source(use);
        for (const Time& at : {Time::zero(), Time(1, 2), Time(29, 30)}) {
            auto frame = source.frame(*asset, track, at);
            ASSERT_FALSE(frame) << at.seconds() << " s: a picture came back";
            EXPECT_EQ(frame.error(), FrameSourceError::unreadable) << at.seconds() << " s";
        }
    }
    // Read from its start until a picture comes out, it gives none; the
    // whole movie gives one.
    auto yielded = FrameSource::yieldsAPicture(*asset, track);
    ASSERT_FALSE(yielded);
    EXPECT_EQ(yielded.error(), FrameSourceError::unreadable);
    const std::string whole = folder + "/whole.mp4";
    ASSERT_EQ(fx::write(whole, movie), "");
    auto wholeAsset = Asset::open(whole);
    ASSERT_TRUE(wholeAsset);
    EXPECT_TRUE(FrameSource::yieldsAPicture(*wholeAsset, (*wholeAsset)->tracks(MediaType::video).at(0)->trackID));
    std::filesystem::remove_all(folder);
}

} // namespace assetTests

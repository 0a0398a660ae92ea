/*
 * Writes short movies and sound files with AssetWriter, reads them back and compares container,
 * pictures, sound, timing and file-system effects with what was asked. Many tests fill in a Movie,
 * often starting from sdrMovie, and pass it to write(), which adds the inputs, starts the session,
 * feeds each input from its own queue, waits for both and finishes the file. Tests that need odd
 * timing or several writers at once call the writer directly. Each test works in its own temporary
 * folder, and several also check that no ".writing" file is left there.
 */
#include "platform/av/AssetWriter.h"

#include "base/testing/Deadline.h"
#include "platform/av/Asset.h"
#include "platform/av/AudioDecoder.h"
#include "platform/av/AudioMixRenderer.h"
#include "platform/foundation/MediaBudget.h"
#include "platform/av/tests/AudioFixtures.h"
#include "platform/av/tests/WriterFixtures.h"
#include "platform/av/internal/MoveIntoPlace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <future>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace ravelmoss::av {
namespace writerTests {
namespace {

using image::PixelBuffer;
using image::PixelFormat;
using testing::TemporaryFolder;

// Both even, so that the half-size chroma planes divide exactly.
constexpr int kWidth = 64;
constexpr int kHeight = 36;

// The colour of frame i: each frame tells its index.
std::array<uint8_t, 3> frameColour(int i) { return {uint8_t(20 + i * 6), uint8_t(220 - i * 5), 90}; }

// Fills every pixel with one colour and an alpha of 1. The tags say how the numbers are to be
// read; the values themselves are stored as given.
PixelBuffer halfFloatPicture(float r, float g, float b, image::ColorTags tags = {})
{
    auto picture = PixelBuffer::allocate(kWidth, kHeight, PixelFormat::rgbaHalf, tags);
    auto half = [](float v) {
        // Exact for the multiples of 1/1024 used here.
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        // Zero has no normal exponent: the arithmetic below would give it -112 and a meaningless
        // pattern.
        if (v == 0)
            return uint16_t(0);
        // Moves the exponent from the float's bias of 127 to the half's 15 and keeps the top ten
        // mantissa bits, cutting off the rest. 0.5 has exponent 126, which becomes 14, so the
        // result is 0x3800. The sign is dropped, so values must be zero or positive and within the
        // normal half range.
        int exponent = int((bits >> 23) & 0xff) - 127 + 15;
        return uint16_t((exponent << 10) | ((bits >> 13) & 0x3ff));
    };
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(picture.row(0, y));
        for (int x = 0; x < kWidth; ++x) {
            row[4 * x] = half(r);
            row[4 * x + 1] = half(g);
            row[4 * x + 2] = half(b);
            row[4 * x + 3] = half(1.0f);
        }
    }
    return picture;
}

// Stereo audio with a click every 0.1 s, on top of a quiet tone, so that
// alignment can be measured to the sample.
std::vector<float> clickTrack(int64_t frames, bool invertRight = true)
{
    // Interleaved stereo whatever the file's channel count will be.
    std::vector<float> samples(size_t(frames) * 2);
    for (int64_t f = 0; f < frames; ++f) {
        float v = float(0.1 * std::sin(2 * M_PI * 440.0 * double(f) / 48000.0));
        // The click is a single 48-frame cycle, 1 ms long, at the head of every 4800 frames.
        if (f % 4800 < 48)
            v += float(0.6 * std::sin(2 * M_PI * double(f % 4800) / 48.0));
        samples[size_t(2 * f)] = v;
        // An inverted right channel makes swapped sides visible: they would correlate negatively
        // with the input.
        samples[size_t(2 * f + 1)] = invertRight ? -v : v;
    }
    return samples;
}

// What write() needs to know about one file. A track whose settings are empty is left out;
// `picture` must be set when there is video. Sound is given as stereo even when the audio settings
// ask for mono.
struct Movie {
    FileType type = FileType::quickTimeMovie;
    std::optional<VideoSettings> video;
    std::optional<AudioSettings> audio;
    int frames = 30;
    int fps = 30;
    double firstFrame = 0;           // seconds
    std::function<PixelBuffer(int)> picture;
    std::vector<float> samples;      // interleaved stereo at 48 kHz
    // Called from the video pump after each frame; return false to stop.
    std::function<bool(int, AssetWriter&)> afterFrame;
};

// Writes through the pumps, as the exporter does: each input pulled on its
// own queue while it is ready.
Result<Ok, AssetWriterError> write(const std::string& path, const Movie& movie)
{
    // The writer lives in this result, so every early return below also lets the writer go.
    auto made = AssetWriter::make(path, movie.type);
    if (!made)
        return fail(made.error());
    AssetWriter& writer = *made.value();
    // Null stands for a track the movie doesn't have; the pumps below are set up accordingly.
    AssetWriterInput* video = nullptr;
    AssetWriterInput* audio = nullptr;
    if (movie.video) {
        auto added = writer.addInput(*movie.video);
        if (!added)
            return fail(added.error());
        video = added.value();
    }
    if (movie.audio) {
        auto added = writer.addInput(*movie.audio);
        if (!added)
            return fail(added.error());
        audio = added.value();
    }
    auto started = writer.startWriting();
    if (!started)
        return started;
    writer.startSession(Time::zero());
    // Each promise is set exactly once: by its pump on the way out, or at once when there is no
    // such track, so that the waits below are the same in every case.
    std::promise<void> videoDone, audioDone;
    if (video) {
        // The block captures this function's locals by reference, so the function has to wait for
        // the promise before it returns. The frame counter lives in the block itself and carries
        // on from one call to the next.
        video->requestMediaDataWhenReady("WriterTests.video", [&, i = 0]() mutable {
            while (video->isReadyForMoreMediaData()) {
                // The hook runs with index i before picture i is appended, so at that moment
                // pictures 0 to i - 1 have been handed over.
                bool go = i < movie.frames && (!movie.afterFrame || movie.afterFrame(i, writer));
                // Picture i is shown at firstFrame + i / fps. A refused append ends the pump just
                // as the last frame does; the reason then comes from finishWriting.
                if (!go || !video->append(movie.picture(i),
                                          Time::fromSeconds(movie.firstFrame, 600000) + Time(i, movie.fps))) {
                    video->markAsFinished();
                    videoDone.set_value();
                    return;
                }
                ++i;
            }
        });
    } else {
        videoDone.set_value();
    }
    if (audio) {
        audio->requestMediaDataWhenReady("WriterTests.audio", [&, at = int64_t(0)]() mutable {
            // Counted in frames, two samples each.
            const int64_t total = int64_t(movie.samples.size() / 2);
            while (audio->isReadyForMoreMediaData()) {
                // Tenth-of-a-second buffers, the last one shorter: 48517 frames make ten of 4800
                // and one of 517. Zero left means the sound is done.
                int64_t n = std::min<int64_t>(4800, total - at);
                AudioBuffer buffer{2, at, {}};
                if (n > 0)
                    buffer.samples.assign(movie.samples.begin() + at * 2, movie.samples.begin() + (at + n) * 2);
                if (n <= 0 || !audio->append(buffer)) {
                    audio->markAsFinished();
                    audioDone.set_value();
                    return;
                }
                // Moves on only after the buffer was accepted; `at` is also the start frame
                // stamped on the next buffer.
                at += n;
            }
        });
    } else {
        audioDone.set_value();
    }
    // Both tracks must be complete before the session is ended and the file finished.
    ravelmoss::testing::waitFor(videoDone.get_future(), "the video input to take every picture");
    ravelmoss::testing::waitFor(audioDone.get_future(), "the audio input to take every sample");
    // The end of the last picture's display time, not its start: 30 frames at 30 fps end at 1 s. A
    // sound-only movie uses the same default figures.
    writer.endSession(Time::fromSeconds(movie.firstFrame, 600000) + Time(movie.frames, movie.fps));
    return writer.finishWriting();
}

// The one-second starting point that tests then alter: 30 pictures at 30 fps beside 48000 frames
// of sound, so both tracks end together.
Movie sdrMovie(FileType type)
{
    Movie movie;
    movie.type = type;
    movie.video = VideoSettings{VideoCodec::h264, kWidth, kHeight, 2000000, 30, 30, VideoProfile::h264High, {}, {}};
    movie.audio = AudioSettings{48000, 2, 256000};
    movie.picture = [](int i) {
        auto c = frameColour(i);
        return testing::solidPicture(kWidth, kHeight, c[0], c[1], c[2]);
    };
    movie.samples = clickTrack(48000);
    return movie;
}

// Looks at the names directly in the folder, not in subfolders; one with ".writing" in it counts
// as a file left unfinished.
bool onlyFinishedFiles(const TemporaryFolder& folder)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        if (entry.path().filename().string().find(".writing") != std::string::npos)
            return false;
    return true;
}

TEST(AssetWriter, WritesH264AndHEVCMoviesThatProbeAsAsked)
{
    // The text fields hold the names FFmpeg reports, since they are compared with what probe
    // returns.
    struct Case {
        const char* name;
        FileType type;
        bool hdr;
        std::optional<VideoColorProperties> tags;
        const char* format;
        const char* codec;
        const char* profile;
        const char* pixelFormat;
        const char* primaries;
        const char* transfer;
        const char* matrix;
    };
    const Case cases[] = {
        {"mov h264 untagged", FileType::quickTimeMovie, false, std::nullopt, "mov,mp4,m4a,3gp,3g2,mj2", "h264",
         "High", "yuv420p", "unknown", "unknown", "unknown"},
        {"mp4 h264 bt709", FileType::mpeg4, false, VideoColorProperties::bt709(), "mov,mp4,m4a,3gp,3g2,mj2", "h264",
         "High", "yuv420p", "bt709", "bt709", "bt709"},
        {"mov hevc hlg", FileType::quickTimeMovie, true, VideoColorProperties::hlg(), "mov,mp4,m4a,3gp,3g2,mj2",
         "hevc", "Main 10", "yuv420p10le", "bt2020", "arib-std-b67", "bt2020nc"},
        {"mp4 hevc hlg", FileType::mpeg4, true, VideoColorProperties::hlg(), "mov,mp4,m4a,3gp,3g2,mj2", "hevc",
         "Main 10", "yuv420p10le", "bt2020", "arib-std-b67", "bt2020nc"},
    };
    TemporaryFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Movie movie = sdrMovie(c.type);
        movie.video->colorProperties = c.tags;
        // The HDR cases swap codec, profile and pictures together: a ten-bit profile is fed
        // half-float pictures whose red rises by 1/64 a frame, which half floats hold exactly.
        if (c.hdr) {
            movie.video->codec = VideoCodec::hevc;
            movie.video->profile = VideoProfile::hevcMain10;
            movie.picture = [](int i) { return halfFloatPicture(float(i) / 64.0f, 0.5f, 0.25f); };
        }
        std::string path = folder.file(std::string(c.name) + (c.type == FileType::mpeg4 ? ".mp4" : ".mov"));
        auto written = write(path, movie);
        ASSERT_TRUE(written.ok()) << describe(written.error());
        auto p = testing::probe(path);
        ASSERT_TRUE(p.opened);
        // FFmpeg reads .mov and .mp4 with one demuxer, so both file types report the same list of
        // names.
        EXPECT_EQ(p.format, c.format);
        const auto* v = p.first("video");
        const auto* a = p.first("audio");
        ASSERT_TRUE(v && a);
        EXPECT_EQ(v->codec, c.codec);
        EXPECT_EQ(v->profile, c.profile);
        EXPECT_EQ(v->pixelFormat, c.pixelFormat);
        EXPECT_EQ(v->width, kWidth);
        EXPECT_EQ(v->height, kHeight);
        EXPECT_EQ(v->packets, 30);
        EXPECT_EQ(v->primaries, c.primaries);
        EXPECT_EQ(v->transfer, c.transfer);
        EXPECT_EQ(v->matrix, c.matrix);
        EXPECT_NEAR(v->duration, 1.0, 1e-3);
        // Looser than the track's own check: one AAC frame of 1024 samples is already 21 ms.
        EXPECT_NEAR(p.duration, 1.0, 0.03);
        EXPECT_EQ(a->codec, "aac");
        EXPECT_EQ(a->sampleRate, 48000);
        EXPECT_EQ(a->channels, 2);
        // The encoder only aims at the bit rate, so a quarter either way is allowed.
        EXPECT_NEAR(double(a->bitRate), 256000.0, 64000.0);
    }
    EXPECT_TRUE(onlyFinishedFiles(folder));
}

TEST(AssetWriter, PicturesReadBackAsWrittenWithinCodecTolerance)
{
    TemporaryFolder folder;
    std::string path = folder.file("frames.mov");
    Movie movie = sdrMovie(FileType::quickTimeMovie);
    // Twice the usual rate, to keep the coding error within the four codes allowed below.
    movie.video->averageBitRate = 4000000;
    ASSERT_TRUE(write(path, movie).ok());
    auto pictures = testing::decodePictures(path);
    ASSERT_EQ(pictures.size(), 30u);
    auto keys = testing::probe(path).first("video")->keyPackets;
    ASSERT_FALSE(keys.empty());
    // The first packet has to be a key frame, or a player couldn't start at the beginning.
    EXPECT_EQ(keys.front(), 0);
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(pictures[size_t(i)].time, i / 30.0, 1e-6);
        // Red changes by 6 from one frame to the next and the tolerance is 4, so a picture that is
        // one place off fails.
        auto expected = frameColour(i);
        // The centre and two points near opposite corners, so that a shifted or cropped picture
        // shows as well.
        for (auto [x, y] : {std::pair{32, 18}, std::pair{4, 4}, std::pair{60, 32}}) {
            auto got = pictures[size_t(i)].at(x, y);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(got[size_t(k)], expected[size_t(k)], 4) << "channel " << k << " at " << x << "," << y;
        }
    }
}

TEST(AssetWriter, HLGPicturesUseTheBT2020Matrix)
{
    TemporaryFolder folder;
    std::string path = folder.file("hlg.mov");
    Movie movie = sdrMovie(FileType::quickTimeMovie);
    movie.video = VideoSettings{VideoCodec::hevc, kWidth, kHeight, 4000000, 30, 30, VideoProfile::hevcMain10,
                                VideoColorProperties::hlg(), {}};
    movie.audio.reset();
    movie.frames = 5;
    // Values already encoded for the file: HLG signal in BT.2020 primaries.
    image::ColorTags encoded = image::ColorTags::hlg();
    // No matrix and full range mark the numbers as finished RGB signal. The writer then has only
    // the step to limited-range YCbCr left to do.
    encoded.matrix = image::YCbCrMatrix::unspecified;
    encoded.range = image::ColorRange::full;
    movie.picture = [encoded](int) { return halfFloatPicture(0.75f, 0.25f, 0.5f, encoded); };
    ASSERT_TRUE(write(path, movie).ok());
    auto pictures = testing::decodePictures(path);
    ASSERT_EQ(pictures.size(), 5u);
    auto got = pictures[2].at(32, 18);
    // The signal values times 255: 0.75 gives 191, 0.25 gives 64 and 0.5 gives 128.
    EXPECT_NEAR(got[0], 191, 3);
    EXPECT_NEAR(got[1], 64, 3);
    EXPECT_NEAR(got[2], 128, 3);
    // Limited-range 10-bit luma of BT.2020: 64 + 876 × (0.2627·R + 0.6780·G + 0.0593·B).
    double y = 0.2627 * 0.75 + 0.6780 * 0.25 + 0.0593 * 0.5;
    // y is 0.396, so the code should be near 411. BT.709's weights would give about 392, well
    // outside the tolerance.
    EXPECT_NEAR(pictures[2].luma[size_t(18 * kWidth + 32)], 64 + 876 * y, 3);
}

// The HLG signal of a linear working-space colour (sRGB primaries, 1.0 = a
// 75% signal), worked out with BT.2087's BT.709-to-BT.2020 matrix and the
// BT.2100 HLG OETF.
std::array<double, 3> hlgSignal(double r, double g, double b)
{
    // Each row adds up to 1, so greys and white pass through the change of primaries unchanged.
    const double wide[3] = {0.6274 * r + 0.3293 * g + 0.0433 * b, 0.0691 * r + 0.9195 * g + 0.0114 * b,
                            0.0164 * r + 0.0880 * g + 0.8956 * b};
    std::array<double, 3> out{};
    for (int c = 0; c < 3; ++c) {
        // The factor sets the level: linear 1.0 becomes 0.265, and the curve below turns that into
        // 0.17883277 × ln(2.895) + 0.55991073 = 0.75.
        double e = std::clamp(wide[c] * 0.2650, 0.0, 1.0);
        // Square root for the dark part, logarithm above it. The two meet at 1/12, where both give
        // 0.5.
        out[size_t(c)] = e <= 1.0 / 12 ? std::sqrt(3 * e) : 0.17883277 * std::log(12 * e - 0.28466892) + 0.55991073;
    }
    return out;
}

// The exporter hands over BGRA (SDR) or extended-linear half float (HLG);
// either path, the GPU's or the CPU's, must give the file's matrix and range,
// and so must every picture of a movie whose first pictures time both paths
// and whose later ones take the faster.
TEST(AssetWriter, RGBPicturesAreWrittenWithTheFilesMatrixOnBothPaths)
{
    // The same linear colour the HDR pictures below are filled with. Its channels differ widely,
    // so a wrong matrix moves the result visibly.
    const std::array<double, 3> hlg = hlgSignal(0.05, 1.0, 0.5);
    const double hlgLuma = 0.2627 * hlg[0] + 0.6780 * hlg[1] + 0.0593 * hlg[2];
    struct Case {
        const char* name;
        PictureConversion path;
        bool hdr;
    };
    const Case cases[] = {
        {"bgra to h264 bt709 on the gpu", PictureConversion::gpu, false},
        {"bgra to h264 bt709 on the cpu", PictureConversion::cpu, false},
        {"linear half float to hevc hlg on the gpu", PictureConversion::gpu, true},
        {"linear half float to hevc hlg on the cpu", PictureConversion::cpu, true},
        {"bgra to h264 bt709, the faster path", PictureConversion::automatic, false},
        {"linear half float to hevc hlg, the faster path", PictureConversion::automatic, true},
    };
    TemporaryFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Movie movie = sdrMovie(FileType::quickTimeMovie);
        movie.audio.reset();
        movie.frames = 8;
        if (c.hdr) {
            movie.video = VideoSettings{VideoCodec::hevc, kWidth, kHeight, 4000000, 30, 30, VideoProfile::hevcMain10,
                                        VideoColorProperties::hlg(), {}};
            // Linear light in BT.709 primaries, unlike the ready-made signal of the HLG test
            // above: here the writer has to convert primaries and transfer curve as well as the
            // matrix.
            image::ColorTags linear{image::ColorPrimaries::bt709, image::TransferFunction::linear,
                                    image::YCbCrMatrix::unspecified, image::ColorRange::full};
            movie.picture = [linear](int) { return halfFloatPicture(0.05f, 1.0f, 0.5f, linear); };
        } else {
            movie.video->colorProperties = VideoColorProperties::bt709();
            movie.picture = [](int) {
                auto p = testing::solidPicture(kWidth, kHeight, 200, 60, 90);
                // solidPicture allocates without tags, so they are set here to state how the bytes
                // are meant.
                p.setTags(image::ColorTags::sRGB());
                return p;
            };
        }
        // Each case fixes the conversion path or leaves the choice to the writer; the expected
        // numbers don't depend on it.
        movie.video->pictureConversion = c.path;
        std::string file = folder.file(std::string(c.name) + ".mov");
        ASSERT_TRUE(write(file, movie).ok());
        auto pictures = testing::decodePictures(file);
        ASSERT_EQ(pictures.size(), 8u);
        // Every picture is checked, since with the automatic choice different pictures may have
        // taken different paths.
        for (size_t i = 0; i < pictures.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& picture = pictures[i];
            for (auto [x, y] : {std::pair{32, 18}, std::pair{2, 2}, std::pair{61, 33}}) {
                auto got = picture.at(x, y);
                // The stored code pins down the matrix the writer used. For the SDR colour the
                // weighted sum is 91.9, so 16 + 219 × 91.9 / 255 gives 95.
                const double luma = picture.luma[size_t(y * kWidth + x)];
                if (c.hdr) {
                    for (int k = 0; k < 3; ++k)
                        EXPECT_NEAR(got[size_t(k)], 255 * hlg[size_t(k)], 3) << "channel " << k;
                    // Limited-range 10-bit luma with BT.2020's weights.
                    EXPECT_NEAR(luma, 64 + 876 * hlgLuma, 3);
                } else {
                    EXPECT_NEAR(got[0], 200, 3);
                    EXPECT_NEAR(got[1], 60, 3);
                    EXPECT_NEAR(got[2], 90, 3);
                    // BT.709's weights (BT.601's would give 106).
                    EXPECT_NEAR(luma, 16 + 219 * (0.2126 * 200 + 0.7152 * 60 + 0.0722 * 90) / 255, 2);
                }
            }
        }
    }
}

TEST(AssetWriter, KeyFramesComeAtMostOneIntervalApart)
{
    TemporaryFolder folder;
    std::string path = folder.file("keys.mp4");
    Movie movie = sdrMovie(FileType::mpeg4);
    movie.audio.reset();
    movie.frames = 75;
    // With 75 frames, keys no more than 25 apart need at least three: one at 0, one by 25 and one
    // by 50.
    movie.video->maxKeyFrameInterval = 25;
    ASSERT_TRUE(write(path, movie).ok());
    auto keys = testing::probe(path).first("video")->keyPackets;
    ASSERT_GE(keys.size(), 3u);
    EXPECT_EQ(keys.front(), 0);
    for (size_t k = 1; k < keys.size(); ++k)
        EXPECT_LE(keys[k] - keys[k - 1], 25);
    // The stretch after the last key frame has to keep to the limit too; the loop above sees only
    // gaps between keys.
    EXPECT_LE(75 - keys.back(), 25);
}

// Each of x264's frame threads holds its own pictures (some 25 MB at
// 1080p): the encoder takes no more of them than the machine has cores,
// where x264 alone would take one and a half a core. What it took is in
// the settings it writes into the stream.
TEST(AssetWriter, H264EncodesWithAtMostOneFrameThreadACore)
{
    TemporaryFolder folder;
    const std::string path = folder.file("threads.mp4");
    Movie movie = sdrMovie(FileType::mpeg4);
    movie.audio.reset();
    movie.frames = 4;
    // Tall enough that x264 would not cut its threads for the height.
    movie.video->width = 640;
    movie.video->height = 360;
    // The pictures have to follow the new size, since sdrMovie's own are 64×36.
    movie.picture = [](int i) {
        auto c = frameColour(i);
        return testing::solidPicture(640, 360, c[0], c[1], c[2]);
    };
    ASSERT_TRUE(write(path, movie).ok());
    std::ifstream file(path, std::ios::binary);
    // The settings are plain text inside the coded stream, so the whole file is searched as bytes
    // and no parser is needed.
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The leading space matters: without it the search could also stop at "lookahead_threads=".
    const std::size_t at = bytes.find(" threads=");
    ASSERT_NE(at, std::string::npos) << "x264's settings are in the stream";
    // Nine is the length of " threads="; atoi stops at the first character after the digits.
    const int threads = std::atoi(bytes.c_str() + at + 9);
    EXPECT_GE(threads, 1);
    EXPECT_LE(threads, foundation::MediaBudget::shared().cores);
}

// x264 asks for huge pages, which can be very slow to fault in fresh: while
// it encodes the process takes ordinary pages, and afterwards it has back
// whatever it had asked for itself (the flag is the whole process's, and a
// child inherits it).
TEST(AssetWriter, H264TakesOrdinaryPagesOnlyWhileItEncodes)
{
    TemporaryFolder folder;
    // Both starting states are needed. From 0 alone, a writer that always switched the flag off
    // afterwards would pass too.
    for (int before : {0, 1}) {
        ASSERT_EQ(prctl(PR_SET_THP_DISABLE, before, 0, 0, 0), 0);
        Movie movie = sdrMovie(FileType::mpeg4);
        movie.audio.reset();
        movie.frames = 2;
        // Set on the video queue and read here, hence atomic. It stays at -1 if the hook never
        // runs.
        std::atomic<int> during = -1;
        movie.afterFrame = [&during](int, AssetWriter&) {
            // The last call comes with index 1, after the first picture has gone to the writer, so
            // the value kept is one taken during encoding.
            during = prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0);
            return true;
        };
        ASSERT_TRUE(write(folder.file("pages.mp4"), movie).ok());
        EXPECT_EQ(during, 1) << "asked for huge pages before: " << before;
        EXPECT_EQ(prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0), before);
    }
    (void)prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0);
}

// Backwards copies hand over decoded YCbCr with the source's tags and the
// source's own (irregular) frame times; HDR exports hand over 10-bit P010.
TEST(AssetWriter, YCbCrPicturesKeepTheirCodesTagsAndTiming)
{
    // `format` and `codec` go to the writer; `profileName` and `primaries` are what probe should
    // report back.
    struct Case {
        const char* name;
        PixelFormat format;
        VideoCodec codec;
        VideoProfile profile;
        std::optional<VideoColorProperties> tags;
        const char* profileName;
        const char* primaries;
        int width; // 80: rows padded past the picture in both planes
    };
    const Case cases[] = {
        {"nv12 to H.264 High", PixelFormat::nv12, VideoCodec::h264, VideoProfile::h264High,
         VideoColorProperties::bt709(), "High", "bt709", kWidth},
        {"padded nv12 to H.264 High", PixelFormat::nv12, VideoCodec::h264, VideoProfile::h264High,
         VideoColorProperties::bt709(), "High", "bt709", 80},
        {"nv12 to HEVC Main", PixelFormat::nv12, VideoCodec::hevc, VideoProfile::hevcMain,
         VideoColorProperties::bt709(), "Main", "bt709", kWidth},
        {"p010 to HEVC Main 10", PixelFormat::p010, VideoCodec::hevc, VideoProfile::hevcMain10,
         VideoColorProperties::hlg(), "Main 10", "bt2020", kWidth},
    };
    // Phone footage: frames 33 ms apart, with one stretch at 16 ms.
    const std::vector<Time> times = {Time(0, 600),   Time(20, 600),  Time(40, 600),  Time(50, 600),
                                     Time(60, 600),  Time(80, 600),  Time(100, 600), Time(120, 600)};
    // 8-bit chroma codes, distinct so that Cb and Cr can't trade places unseen.
    constexpr int cb = 110, cr = 150;
    TemporaryFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = folder.file(std::string(c.name) + ".mov");
        auto writer = std::move(AssetWriter::make(path, FileType::quickTimeMovie)).value();
        // The writer is driven by hand because write() spaces its pictures evenly, and these times
        // are uneven.
        auto* input = writer->addInput(VideoSettings{c.codec, c.width, kHeight, 2000000, 30, 30, c.profile,
                                                     c.tags, {}})
                          .value();
        ASSERT_TRUE(writer->startWriting().ok());
        const bool deep = c.format == PixelFormat::p010;
        for (size_t i = 0; i < times.size(); ++i) {
            auto picture = PixelBuffer::allocate(c.width, kHeight, c.format, deep ? image::ColorTags::hlg()
                                                                                   : image::ColorTags::bt709());
            // Runs from 100 to 170 over the eight pictures. Steps of 10 against a tolerance of 2
            // tell neighbours apart.
            int luma = 100 + int(i) * 10; // 8-bit code; 10-bit is four times it
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < c.width; ++x) {
                    // P010 keeps its ten bits at the top of each 16-bit word: luma 100 becomes 400
                    // and is stored as 400 << 6 = 25600.
                    if (deep)
                        reinterpret_cast<uint16_t*>(picture.row(0, y))[x] = uint16_t((luma * 4) << 6);
                    else
                        picture.row(0, y)[x] = uint8_t(luma);
                }
            // Chroma has half the rows but the full count of samples across, because Cb and Cr
            // alternate: even positions are Cb, odd ones Cr.
            for (int y = 0; y < kHeight / 2; ++y)
                for (int x = 0; x < c.width; ++x) {
                    const int code = x % 2 ? cr : cb;
                    if (deep)
                        reinterpret_cast<uint16_t*>(picture.row(1, y))[x] = uint16_t((code * 4) << 6);
                    else
                        picture.row(1, y)[x] = uint8_t(code);
                }
            ASSERT_TRUE(input->append(picture, times[i]));
        }
        // The last picture starts at 120/600, so this gives it a duration of 20/600; the track's
        // length is checked against it below.
        writer->endSession(Time(140, 600));
        ASSERT_TRUE(writer->finishWriting().ok());

        auto p = testing::probe(path);
        ASSERT_TRUE(p.first("video"));
        EXPECT_EQ(p.first("video")->profile, c.profileName);
        EXPECT_EQ(p.first("video")->primaries, c.primaries);
        EXPECT_NEAR(p.first("video")->duration, 140.0 / 600.0, 1e-3);
        auto pictures = testing::decodePictures(path);
        ASSERT_EQ(pictures.size(), times.size());
        // R = Y + kr Cr, B = Y + kb Cb (BT.709 or BT.2020), limited range.
        const double kr = deep ? 1.4746 : 1.5748, kb = deep ? 1.8814 : 1.8556;
        for (size_t i = 0; i < times.size(); ++i) {
            EXPECT_NEAR(pictures[i].time, times[i].seconds(), 1e-4) << i;
            const int luma = 100 + int(i) * 10;
            // Brings ten-bit codes back to the 8-bit scale, so that one expectation serves every
            // case.
            double code = pictures[i].luma[size_t(18 * c.width + 32)] / (deep ? 4.0 : 1.0);
            EXPECT_NEAR(code, luma, 2) << i;
            const double y = (luma - 16) / 219.0;
            // Near the right edge: column 72 in the 80-wide case, where a mistake about row
            // padding would show.
            const auto rgb = pictures[i].at(c.width - 8, 18);
            // For the first BT.709 picture y is 84 / 219 = 0.384, so red should be near 137 and
            // blue near 60. With Cb and Cr swapped, red would fall to about 65.
            EXPECT_NEAR(rgb[0], 255 * (y + kr * (cr - 128) / 224.0), 4) << i;
            EXPECT_NEAR(rgb[2], 255 * (y + kb * (cb - 128) / 224.0), 4) << i;
        }
    }
}

TEST(AssetWriter, FullRangePicturesAreWrittenInTheLimitedRangeTheFileStates)
{
    TemporaryFolder folder;
    std::string path = folder.file("full.mov");
    auto writer = std::move(AssetWriter::make(path, FileType::quickTimeMovie)).value();
    auto* input = writer->addInput(VideoSettings{VideoCodec::h264, kWidth, kHeight, 2000000, 30, 30, {}, {}, {}}).value();
    ASSERT_TRUE(writer->startWriting().ok());
    // BT.709 tags with only the range changed, so that the range is all there is to convert.
    image::ColorTags full = image::ColorTags::bt709();
    full.range = image::ColorRange::full;
    for (int i = 0; i < 3; ++i) {
        auto picture = PixelBuffer::allocate(kWidth, kHeight, PixelFormat::yuv420p, full);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                picture.row(0, y)[x] = x < kWidth / 2 ? 255 : 0;
        // Both chroma planes are half size and hold 128, which is neutral, so only luma carries
        // the picture.
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < kHeight / 2; ++y)
                std::memset(picture.row(p, y), 128, kWidth / 2);
        ASSERT_TRUE(input->append(picture, Time(i, 30)));
    }
    ASSERT_TRUE(writer->finishWriting().ok());
    auto pictures = testing::decodePictures(path);
    ASSERT_EQ(pictures.size(), 3u);
    // Full-range 255 has to arrive as 235 and 0 as 16. Columns 8 and 56 lie well away from the
    // edge at column 32, where coding blurs the step.
    EXPECT_NEAR(pictures[1].luma[size_t(18 * kWidth + 8)], 235, 2);
    EXPECT_NEAR(pictures[1].luma[size_t(18 * kWidth + 56)], 16, 2);
}

TEST(AssetWriter, GreyMattePicturesKeepTheirValues)
{
    TemporaryFolder folder;
    std::string path = folder.file("matte.mov");
    Movie movie;
    movie.video = VideoSettings{VideoCodec::h264, kWidth, kHeight, 1000000, 30, 30, {}, {}, {}};
    movie.frames = 4;
    movie.picture = [](int) {
        // White on the left, black on the right, in a single plane without chroma.
        auto p = PixelBuffer::allocate(kWidth, kHeight, PixelFormat::grey8);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                p.row(0, y)[x] = x < kWidth / 2 ? 255 : 0;
        return p;
    };
    ASSERT_TRUE(write(path, movie).ok());
    auto pictures = testing::decodePictures(path);
    ASSERT_EQ(pictures.size(), 4u);
    // All three channels must agree with the grey value, so a colour cast fails as well as a wrong
    // level.
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(pictures[1].at(8, 18)[size_t(k)], 255, 3);
        EXPECT_NEAR(pictures[1].at(56, 18)[size_t(k)], 0, 3);
    }
}

TEST(AssetWriter, SoundReadsBackAlignedToTheSample)
{
    struct Case {
        const char* name;
        FileType type;
        int channels;
        int64_t bitRate;
        int64_t frames;
    };
    // The first file's 48517 frames run 517 past the 1 s session end that write() sets, yet all of
    // them are expected back. The second is a mono file of 0.625 s.
    const Case cases[] = {{"movie.mov", FileType::quickTimeMovie, 2, 256000, 48000 + 517},
                          {"voice.m4a", FileType::m4a, 1, 128000, 30000}};
    TemporaryFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Movie movie;
        movie.type = c.type;
        movie.audio = AudioSettings{48000, c.channels, c.bitRate};
        // For the mono file both sides are equal: an inverted right channel would cancel the left
        // when the two are mixed to one.
        movie.samples = clickTrack(c.frames, c.channels == 2);
        std::string path = folder.file(c.name);
        ASSERT_TRUE(write(path, movie).ok());
        auto p = testing::probe(path);
        ASSERT_TRUE(p.first("audio"));
        EXPECT_EQ(p.first("audio")->channels, c.channels);
        EXPECT_NEAR(double(p.first("audio")->bitRate), double(c.bitRate), double(c.bitRate) / 4);
        // Decoded to two channels in both cases, so the loop below can compare the mono file side
        // by side with the stereo input.
        auto decoded = AudioDecoder::decodeAll(path, 2);
        ASSERT_TRUE(decoded.ok());
        const auto& back = decoded.value();
        EXPECT_EQ(back.start, 0);
        EXPECT_EQ(back.frames(), c.frames) << "the encoder's priming and padding are trimmed";
        // The clicks line up at lag 0, on both sides.
        for (int channel : {0, 1}) {
            int64_t bestLag = 0;
            double best = -1;
            // Searches two AAC frames either way. The frames summed, 4800 to 23999, stay inside
            // even the shorter file at every lag: 2752 at the lowest, 26047 at the highest.
            for (int64_t lag = -2048; lag <= 2048; ++lag) {
                double sum = 0;
                for (int64_t f = 4800; f < 4800 * 5; ++f)
                    sum += double(movie.samples[size_t(2 * f + channel)]) * back.samples[size_t(2 * (f + lag) + channel)];
                if (sum > best) {
                    best = sum;
                    bestLag = lag;
                }
            }
            EXPECT_EQ(bestLag, 0) << "channel " << channel;
        }
    }
}

// A sound written to start at its first sample keeps a late start as an
// empty edit, however late (24 days: more 48 kHz frames than 32 bits hold):
// nothing of the time before is encoded, and the sound is heard from its own
// frame. Less than an AAC frame late, the edit list trims part of the
// encoder's priming instead, to the same effect.
TEST(AssetWriter, ASoundThatStartsLateKeepsItsStartAsAnEmptyEdit)
{
    TemporaryFolder folder;
    constexpr int64_t kTone = 9600; // 0.2 s of a 1 kHz sine at half scale
    // Less than an AAC frame, half a second, and 24 days. The last is 99,532,800,000 frames, where
    // 32 bits end near 4.3 billion.
    const int64_t leads[] = {480, 24000, int64_t(24) * 24 * 3600 * 48000};
    for (const int64_t lead : leads) {
        SCOPED_TRACE(lead);
        const std::string path = folder.file("late " + std::to_string(lead) + ".m4a");
        auto made = AssetWriter::make(path, FileType::m4a);
        ASSERT_TRUE(made.ok());
        AssetWriter& writer = *made.value();
        AudioSettings settings{48000, 1, 128000};
        // Makes the file begin with the first buffer's own position instead of encoding silence up
        // to it.
        settings.startsAtFirstSample = true;
        auto input = writer.addInput(settings);
        ASSERT_TRUE(input.ok());
        ASSERT_TRUE(writer.startWriting().ok());
        writer.startSession(Time::zero());
        std::vector<float> tone(kTone);
        for (int64_t f = 0; f < kTone; ++f)
            tone[size_t(f)] = float(0.5 * std::sin(2 * M_PI * 1000.0 * double(f) / 48000.0));
        // The lead is only the buffer's start frame; no samples are supplied for the time before
        // it.
        ASSERT_TRUE(input.value()->append(AudioBuffer{1, lead, tone}));
        ASSERT_TRUE(writer.finishWriting().ok()) << writer.errorDescription();
        // The tone takes about 3200 bytes at 128 kbit/s, which leaves plenty for the container but
        // nothing for an encoded lead-in of days.
        EXPECT_LT(std::filesystem::file_size(path), 20000u) << "the lead-in is not encoded";

        auto asset = Asset::open(path);
        ASSERT_TRUE(asset.ok());
        const TimeRange range = (*asset)->tracks(MediaType::audio).at(0)->timeRange;
        // From the priming's presented part on (an AAC frame at most).
        EXPECT_LE(audioFrame(range.start), lead);
        // The track may begin up to 1024 frames before the sound, but never after it.
        EXPECT_GE(audioFrame(range.start), lead - 1024);
        auto decoder = AudioDecoder::open(path, -1, 1);
        ASSERT_TRUE(decoder.ok());
        // Listening starts a tenth of a second ahead, or at frame 0 when the lead is shorter than
        // that, as with 480.
        const int64_t before = std::min<int64_t>(lead, 4800);
        ASSERT_TRUE(decoder.value()->seek(lead - before).ok());
        std::vector<float> heard;
        // An error becomes -1 and so fails the same comparison as a short read.
        ASSERT_EQ(decoder.value()->read(heard, before + kTone).valueOr(-1), before + kTone);
        // 64 frames around each edge of the tone are left out of both level checks, because lossy
        // coding smears a sudden start or stop.
        EXPECT_LT(testing::rms(heard, 1, 0, 0, before - 64), 0.01) << "silence up to the sound";
        EXPECT_NEAR(testing::rms(heard, 1, 0, before + 64, before + kTone - 64), 0.5 / M_SQRT2, 0.02);
        // The sine passes a quarter of full scale 4 frames in.
        int64_t onset = 0;
        // At 1 kHz a cycle is 48 frames; the half-scale sine reaches 0.25 at 30 degrees, a twelfth
        // of a cycle, which is 4 frames. If the tone is missing, the search runs to the end and
        // the check fails.
        while (onset < int64_t(heard.size()) && std::fabs(heard[size_t(onset)]) < 0.25f)
            ++onset;
        EXPECT_NEAR(double(onset - before), 4.0, 3.0);
    }
}

TEST(AssetWriter, LateFirstPictureStillStartsTheTrackAtZeroAndTransformIsKept)
{
    TemporaryFolder folder;
    std::string path = folder.file("late.mov");
    Movie movie = sdrMovie(FileType::quickTimeMovie);
    movie.audio.reset();
    movie.frames = 15;
    // Fifteen pictures from 0.5 s on end at 1 s, the duration expected of the whole file.
    movie.firstFrame = 0.5;
    movie.video->transform = AffineTransform{0, 1, -1, 0, kHeight, 0}; // a quarter turn, as phones store portrait
    ASSERT_TRUE(write(path, movie).ok());
    auto p = testing::probe(path);
    const auto* v = p.first("video");
    ASSERT_TRUE(v);
    EXPECT_NEAR(v->start, 0.5, 1e-3); // an empty edit before the first picture
    EXPECT_NEAR(p.duration, 1.0, 0.02);
    EXPECT_TRUE(v->hasDisplayMatrix);
    // Only the size of the turn is compared, since its sign depends on which direction counts as
    // positive.
    EXPECT_NEAR(std::abs(v->rotation), 90.0, 1e-6);
    auto pictures = testing::decodePictures(path);
    ASSERT_EQ(pictures.size(), 15u);
    EXPECT_NEAR(pictures[0].time, 0.5, 1e-6);
}

TEST(AssetWriter, CancellingMidWriteLeavesTheOldFileAndNoPartialFile)
{
    TemporaryFolder folder;
    std::string path = folder.file("movie.mov");
    // The temporary stream closes at the end of the statement, so the old content is on disk
    // before the writer starts.
    std::ofstream(path) << "the old movie";
    Movie movie = sdrMovie(FileType::quickTimeMovie);
    movie.frames = 60;
    // Two seconds, to match the 60 pictures.
    movie.samples = clickTrack(96000);
    // Cancelled from another thread while the sound goes on being written;
    // joined before the writer can be let go.
    movie.afterFrame = [&](int i, AssetWriter& writer) {
        // Pictures 0 to 19 are in by now. Cancelling twice in a row must do no more than
        // cancelling once.
        if (i == 20)
            std::thread([&writer] { writer.cancelWriting(); writer.cancelWriting(); }).join();
        return true;
    };
    auto written = write(path, movie);
    ASSERT_FALSE(written.ok());
    // write() still runs through to finishWriting, and that is where the cancel has to be
    // reported.
    EXPECT_EQ(written.error(), AssetWriterError::cancelled);
    std::ifstream in(path);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "the old movie");
    EXPECT_TRUE(onlyFinishedFiles(folder));
}

TEST(AssetWriter, RefusesUnsupportedSettingsAndUnwritableDestinations)
{
    TemporaryFolder folder;
    // A fresh writer for every setting, so that one refusal can't influence the next. The writer
    // itself is made without complaint; addInput has to refuse.
    auto movieWriter = [&](FileType type) { return std::move(AssetWriter::make(folder.file("x.mov"), type)).value(); };
    VideoSettings good{VideoCodec::h264, kWidth, kHeight, 1000000, 30, 30, {}, {}, {}};
    struct VideoCase {
        const char* name;
        FileType type;
        VideoSettings settings;
    };
    VideoSettings odd = good;
    // 63 columns can't be halved for the chroma planes.
    odd.width = 63;
    VideoSettings mismatched = good;
    mismatched.codec = VideoCodec::hevc;
    mismatched.profile = VideoProfile::h264High;
    VideoSettings empty = good;
    empty.height = 0;
    const VideoCase videoCases[] = {{"video in a sound file", FileType::m4a, good},
                                    {"odd width", FileType::quickTimeMovie, odd},
                                    {"profile of another codec", FileType::mpeg4, mismatched},
                                    {"no height", FileType::quickTimeMovie, empty}};
    for (const auto& c : videoCases) {
        auto writer = movieWriter(c.type);
        auto added = writer->addInput(c.settings);
        ASSERT_FALSE(added.ok()) << c.name;
        EXPECT_EQ(added.error(), AssetWriterError::unsupportedSetting) << c.name;
    }
    // One case each for the sample rate, the number of channels and a negative bit rate.
    for (AudioSettings bad : {AudioSettings{44100, 2, 0}, AudioSettings{48000, 3, 0}, AudioSettings{48000, 2, -5}}) {
        auto writer = movieWriter(FileType::quickTimeMovie);
        EXPECT_EQ(writer->addInput(bad).error(), AssetWriterError::unsupportedSetting);
    }
    // A writer without any input has nothing to write and must refuse to start.
    EXPECT_EQ(movieWriter(FileType::quickTimeMovie)->startWriting().error(), AssetWriterError::unsupportedSetting);

    // A folder that doesn't exist, and a name taken by a folder.
    Movie movie = sdrMovie(FileType::quickTimeMovie);
    // write() passes on the error of whichever step failed, so the test doesn't fix when the
    // destination is found unwritable.
    EXPECT_EQ(write(folder.file("missing/movie.mov"), movie).error(), AssetWriterError::destinationUnwritable);
    std::filesystem::create_directory(folder.file("taken.mov"));
    // The folder that holds the name must survive, which the next check confirms.
    EXPECT_EQ(write(folder.file("taken.mov"), movie).error(), AssetWriterError::destinationUnwritable);
    EXPECT_TRUE(std::filesystem::is_directory(folder.file("taken.mov")));
    EXPECT_TRUE(onlyFinishedFiles(folder));
    EXPECT_EQ(describe(AssetWriterError::diskFull), "The movie couldn't be saved because the disk is full.");
}

// A written movie is a file like any other the user saves: a new one gets the
// mode the user's umask gives new files, so that other users and services can
// read an exported movie; a replaced one keeps the mode it had.
TEST(AssetWriter, WrittenFilesGetTheUmasksModeOrKeepTheReplacedFilesMode)
{
    struct Case {
        const char* name;
        mode_t umask;
        std::optional<mode_t> existing; // the replaced file's mode
        mode_t expected;
    };
    // New files get 0666 less the umask's bits: 022 leaves 0644, 027 leaves 0640 and 002 leaves
    // 0664. In the replaced cases the umask would give something else, 0600 or 0666, so the kept
    // mode stands out.
    const Case cases[] = {
        {"new file, umask 022", 022, std::nullopt, 0644},
        {"new file, umask 027", 027, std::nullopt, 0640},
        {"new file, umask 002", 002, std::nullopt, 0664},
        {"replaced file, stricter umask", 077, 0644, 0644},
        {"replaced file, looser umask", 000, 0604, 0604},
    };
    TemporaryFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = folder.file(std::string(c.name) + ".mov");
        if (c.existing) {
            std::ofstream(path) << "the old movie";
            // Set explicitly, because the mode given at creation depends on the umask the test
            // happens to run under.
            ASSERT_EQ(::chmod(path.c_str(), *c.existing), 0);
        }
        Movie movie = sdrMovie(FileType::quickTimeMovie);
        movie.frames = 3;
        movie.samples = clickTrack(4800);
        // The umask belongs to the whole process, so it is changed only around the write and put
        // back before an assertion can leave the test.
        const mode_t saved = ::umask(c.umask);
        auto written = write(path, movie);
        ::umask(saved);
        ASSERT_TRUE(written.ok()) << describe(written.error());
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // The mask drops the file-type bits and keeps the permissions with the set-id and sticky
        // bits.
        EXPECT_EQ(info.st_mode & 07777, c.expected) << std::oct << (info.st_mode & 07777);
        // The old text is 13 bytes, so the size shows that a movie really took its place.
        EXPECT_GT(info.st_size, 1000);
    }
    EXPECT_TRUE(onlyFinishedFiles(folder));
}

TEST(AssetWriter, FullDiskFailsWithoutTouchingTheOldFile)
{
    TemporaryFolder folder;
    std::string path = folder.file("movie.mov");
    std::ofstream(path) << "the old movie";
    // The process may write no file larger than 64 KiB: the disk is "full"
    // part way through this movie.
    std::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write beyond the limit fails with an error code instead of the
    // signal ending the process.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit tiny = saved;
    // Only the soft limit is lowered; it can be raised again afterwards without special rights as
    // long as the hard one stays.
    tiny.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    Movie movie = sdrMovie(FileType::quickTimeMovie);
    movie.frames = 90;
    // Three seconds at 8 Mbit/s aim at about 3 MB, far beyond 64 KiB.
    movie.video->averageBitRate = 8000000;
    movie.video->width = 320;
    movie.video->height = 180;
    movie.picture = [](int i) {
        // Noise compresses badly: the file grows fast.
        auto p = PixelBuffer::allocate(320, 180, PixelFormat::bgra8);
        // A seed for each frame, so that no picture repeats the one before, and every run produces
        // the same bytes.
        uint32_t seed = uint32_t(i * 7919 + 1);
        for (int y = 0; y < 180; ++y)
            for (int x = 0; x < 320 * 4; ++x) {
                // Unsigned arithmetic wraps at 32 bits, which the generator relies on. The top
                // byte is used because the low bits of such a sequence repeat after a short
                // period.
                seed = seed * 1664525u + 1013904223u;
                p.row(0, y)[x] = uint8_t(seed >> 24);
            }
        return p;
    };
    auto written = write(path, movie);
    // Lifted before the assertions: one of them could end the test early and leave the limit in
    // force for the tests after it.
    setrlimit(RLIMIT_FSIZE, &saved);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), AssetWriterError::diskFull);
    std::ifstream in(path);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "the old movie");
    EXPECT_TRUE(onlyFinishedFiles(folder));
}

// Two writers that may not replace a file, both aimed at a name already
// taken (two recordings started in the same second): each finished file
// takes a free name of its own, and the file that was there stays as it was,
// also where the file system refuses the no-replace rename.
TEST(AssetWriter, AWriterThatMayNotReplaceTakesTheNextFreeName)
{
    // Switches the refusal on for one round and off again in the destructor, which runs even when
    // an assertion leaves the test early.
    struct Refusing {
        explicit Refusing(bool refuse) { refuseNoReplaceRenameForTesting(refuse); }
        ~Refusing() { refuseNoReplaceRenameForTesting(false); }
    };
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "no-replace rename refused" : "no-replace rename");
        const Refusing refusing(refused);
        TemporaryFolder folder;
        const std::string path = folder.file("Voice.m4a");
        std::ofstream(path) << "the first recording";
        std::unique_ptr<AssetWriter> writers[2];
        // Different lengths, so that the decoded files show which recording ended up under which
        // name.
        const int64_t lengths[2] = {24000, 9600}; // 0.5 s and 0.2 s
        for (auto& writer : writers) {
            auto made = AssetWriter::make(path, FileType::m4a);
            ASSERT_TRUE(made.ok());
            writer = std::move(made.value());
            // Both writers are told this before they start, and both keep aiming at the name
            // already taken.
            writer->setReplacesExistingFile(false);
        }
        std::vector<AssetWriterInput*> inputs;
        // Both writers are started before either gets sound, so the two recordings are in progress
        // at the same time.
        for (auto& writer : writers) {
            auto input = writer->addInput(AudioSettings{48000, 1, 128000});
            ASSERT_TRUE(input.ok());
            inputs.push_back(input.value());
            ASSERT_TRUE(writer->startWriting().ok());
            writer->startSession(Time::zero());
        }
        for (int i = 0; i < 2; ++i) {
            AudioBuffer buffer{1, 0, std::vector<float>(size_t(lengths[i]), 0.25f)};
            ASSERT_TRUE(inputs[size_t(i)]->append(buffer));
        }
        // Finished in order: the first finds "Voice.m4a" taken and becomes "Voice 2.m4a", the
        // second finds both taken and becomes "Voice 3.m4a".
        for (auto& writer : writers)
            ASSERT_TRUE(writer->finishWriting().ok()) << writer->errorDescription();
        EXPECT_EQ(writers[0]->path(), folder.file("Voice 2.m4a"));
        EXPECT_EQ(writers[1]->path(), folder.file("Voice 3.m4a"));
        std::ifstream in(path);
        EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(in)), {}) == "the first recording")
            << "the file that was there is replaced";
        for (int i = 0; i < 2; ++i) {
            // Opened through path(), which after finishing has to name the file actually written,
            // not the one asked for.
            auto decoded = AudioDecoder::decodeAll(writers[i]->path(), 1);
            ASSERT_TRUE(decoded.ok()) << writers[i]->path();
            EXPECT_EQ(decoded.value().frames(), lengths[i]) << "each file holds its own recording";
        }
        EXPECT_TRUE(onlyFinishedFiles(folder));
        // The old recording and the two new ones, with nothing else left over.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 3);
    }
}

} // namespace
} // namespace writerTests
} // namespace ravelmoss::av

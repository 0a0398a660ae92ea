/*
 * Writes short movies and WAV files into temporary folders, reads them back through AssetReader
 * and compares pictures, samples, times and final status with values worked out beforehand. A test
 * opens an Asset, makes a reader, adds an output, starts reading, then pulls frames or sound until
 * the output returns nothing; the status then tells a finished read from a failed or cancelled
 * one. Composition tests put the movie on track 1, which the shared instruction names as its
 * source, and let small compositors draw or pass on each frame. Movie colours follow from the
 * frame index, so picture and timestamp can be checked separately.
 */
#include "platform/av/AssetReader.h"
#include "platform/av/AssetWriter.h"
#include "platform/av/PooledMemory.h"
#include "platform/av/tests/AudioFixtures.h"
#include "platform/av/tests/MediaFixture.h"
#include "platform/av/tests/WriterFixtures.h"
#include "platform/foundation/SerialQueue.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace ravelmoss::av {
namespace readerTests {
namespace {

using image::PixelBuffer;
using image::PixelFormat;
using testing::TemporaryFolder;

// Small enough to encode quickly. The tests sample the picture at its centre, column 32 of row 18,
// and videoOverFirstSecond renders at this same size.
constexpr int kWidth = 64;
constexpr int kHeight = 36;

// Red climbs by 6 and green falls by 5 per frame, both more than the tolerance of 4 used on BGRA
// pixels, so an exact neighbour in the wrong place is out of range. Frames 0 to 29 run from (20,
// 220, 90) to (194, 75, 90). The casts wrap modulo 256 beyond that: red at frame 40 is 260, stored
// as 4, so longer movies no longer have steadily changing colours.
std::array<uint8_t, 3> frameColour(int i) { return {uint8_t(20 + i * 6), uint8_t(220 - i * 5), 90}; }

// A 30-frame, 30 fps H.264 movie whose frame i has colour frameColour(i).
void writeMovie(const std::string& path, int frames = 30)
{
    auto writer = std::move(AssetWriter::make(path, FileType::quickTimeMovie)).value();
    auto* input =
        writer->addInput(VideoSettings{VideoCodec::h264, kWidth, kHeight, 4000000, 30, 30, {}, {}, {}}).value();
    // A failed ASSERT in a helper returns from the helper alone. The calling test is marked as
    // failed but runs on, and meets the incomplete file when it opens it.
    ASSERT_TRUE(writer->startWriting().ok());
    for (int i = 0; i < frames; ++i) {
        auto c = frameColour(i);
        ASSERT_TRUE(input->append(testing::solidPicture(kWidth, kHeight, c[0], c[1], c[2]), Time(i, 30)));
    }
    // The end lies one frame after the last picture's start: with 30 frames the last starts at
    // 29/30 s and the session ends at 30/30 s, the full second that firstSecondOf places on its
    // track.
    writer->endSession(Time(frames, 30));
    ASSERT_TRUE(writer->finishWriting().ok());
}

// Uses EXPECT because ASSERT needs a function that returns void. A failure therefore comes back as
// null, and callers must check for it before they use the asset.
std::shared_ptr<const Asset> open(const std::string& path)
{
    auto asset = Asset::open(path);
    EXPECT_TRUE(asset.ok());
    return asset.ok() ? asset.value() : nullptr;
}

// Takes a BGRA pixel, four bytes wide, and returns it as red, green, blue, the order of
// frameColour, so that the two arrays compare index by index. The buffer must be bgra8; alpha is
// dropped.
std::array<int, 3> bgraAt(const PixelBuffer& p, int x, int y)
{
    const uint8_t* px = p.row(0, y) + 4 * x;
    return {px[2], px[1], px[0]};
}

TEST(AssetReader, ReadsWrittenFramesBackInOrderAndFormat)
{
    TemporaryFolder folder;
    std::string path = folder.file("frames.mov");
    writeMovie(path);
    auto asset = open(path);
    ASSERT_TRUE(asset);
    auto videoTrack = asset->tracks(MediaType::video).front()->trackID;
    for (PixelFormat format : {PixelFormat::bgra8, PixelFormat::nv12, PixelFormat::p010}) {
        SCOPED_TRACE(int(format));
        // Each format gets a fresh reader over the same asset, since every pass reads the movie
        // from its start to the end.
        auto reader = AssetReader::make(asset);
        auto* output = reader->addOutput(AssetReaderOutput::track(asset, videoTrack, format)).value();
        ASSERT_TRUE(reader->startReading().ok());
        int i = 0;
        while (auto frame = output->copyNextVideoFrame()) {
            // Stops the test at the first surplus frame, so a reader that never ends can't keep
            // the loop running. Too few frames are caught by the count after the loop.
            ASSERT_LT(i, 30);
            EXPECT_EQ(frame->presentation.start, Time(i, 30));
            EXPECT_EQ(frame->buffer.format(), format);
            auto c = frameColour(i);
            if (format == PixelFormat::bgra8) {
                auto got = bgraAt(frame->buffer, 32, 18);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(got[size_t(k)], c[size_t(k)], 4) << "frame " << i;
            } else {
                // Luma of BT.709, limited range.
                double y = 16 + 219 * (0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]) / 255.0;
                // Brings both formats to the 8-bit scale. NV12 stores luma in bytes; P010 stores a
                // 10-bit code in the high bits of a 16-bit word, so dividing by 256 leaves the
                // 8-bit value with its fraction. Frame 0, colour (20, 220, 90), has an expected
                // luma of about 160.4; a P010 code of 641 is stored as 41024 and reads as 160.25.
                double code = format == PixelFormat::nv12
                                  ? frame->buffer.row(0, 18)[32]
                                  : reinterpret_cast<const uint16_t*>(frame->buffer.row(0, 18))[32] / 256.0;
                EXPECT_NEAR(code, y, 3) << "frame " << i;
            }
            ++i;
        }
        EXPECT_EQ(i, 30);
        // Running out of frames is not proof of success, as a failed or cancelled read also ends
        // with no frame. The status tells them apart.
        EXPECT_EQ(reader->status(), AssetReaderStatus::completed);
    }
}

TEST(AssetReader, ReadsATimeRangeAndResetsToAnother)
{
    TemporaryFolder folder;
    std::string path = folder.file("frames.mov");
    writeMovie(path);
    auto asset = open(path);
    ASSERT_TRUE(asset);
    auto reader = AssetReader::make(asset);
    // Start and duration, not start and end: 0.5 s plus 0.3 s ends at 0.8 s. At 30 fps that is
    // frame 15 up to but not including frame 24, which starts exactly at the end.
    reader->setTimeRange(TimeRange{Time(1, 2), Time(3, 10)});
    auto* output =
        reader->addOutput(AssetReaderOutput::track(asset, asset->tracks(MediaType::video).front()->trackID,
                                                   PixelFormat::bgra8))
            .value();
    ASSERT_TRUE(reader->startReading().ok());
    // Drains the output and returns the frame numbers its timestamps stand for at 30 fps. It can
    // be called again after a reset, because it keeps no state between calls.
    auto indexes = [&] {
        std::vector<int64_t> seen;
        while (auto frame = output->copyNextVideoFrame())
            seen.push_back(frame->presentation.start.convertScale(30).value());
        return seen;
    };
    EXPECT_EQ(indexes(), (std::vector<int64_t>{15, 16, 17, 18, 19, 20, 21, 22, 23}));
    EXPECT_EQ(reader->status(), AssetReaderStatus::completed);
    // Half-way into frame 2: that frame overlaps the range's start and comes first.
    output->resetForReadingTimeRange(TimeRange{Time(5, 60), Time(1, 10)});
    // The range runs from 5/60 to 11/60 s. Frame 5 starts at 10/60 and belongs to it; frame 6
    // starts at 12/60 and does not. The reset comes after the reader has completed and goes back
    // in time, so a finished output must be able to start over.
    EXPECT_EQ(indexes(), (std::vector<int64_t>{2, 3, 4, 5}));
}

TEST(AssetReader, AudioTrackSamplesAreExactInFloatAndSixteenBit)
{
    TemporaryFolder folder;
    std::string path = folder.file("ramp.wav");
    // A sawtooth between -0.5 and just under 0.5 that climbs twice as fast in the second channel,
    // so shifted frames or swapped channels show up. At frame 4800 the first channel is (800 -
    // 1000) / 2000 = -0.1 and the second (1600 - 1000) / 2000 = 0.3.
    auto value = [](int64_t f, int c) { return double((f * (c + 1)) % 2000 - 1000) / 2000.0; };
    testing::writeWav(path, 48000, 2, 24000, value);
    auto asset = open(path);
    ASSERT_TRUE(asset);
    auto trackID = asset->tracks(MediaType::audio).front()->trackID;
    for (SampleFormat format : {SampleFormat::float32, SampleFormat::int16}) {
        auto reader = AssetReader::make(asset);
        reader->setTimeRange(TimeRange{Time(1, 10), Time(1, 4)});
        auto* output = reader->addOutput(AssetReaderOutput::track(asset, trackID, PCMFormat{48000, 2, format})).value();
        ASSERT_TRUE(reader->startReading().ok());
        // The range starts at 0.1 s, which is frame 4800 at 48 kHz, and its 0.25 s hold 12000
        // frames. Each block must start where the one before it ended, so a gap or an overlap
        // fails at the block where it occurs.
        int64_t expectedStart = 4800;
        while (auto samples = output->copyNextAudioSamples()) {
            EXPECT_EQ(samples->start, expectedStart);
            for (int64_t i = 0; i < samples->frames(); ++i)
                for (int c = 0; c < 2; ++c) {
                    // Samples are interleaved: frame i of channel c lies at 2 * i + c. Sixteen-bit
                    // values are scaled back to the float range, where one step is about 0.00003,
                    // so the tolerance of 0.0001 allows roughly three steps.
                    double v = format == SampleFormat::float32
                                   ? samples->floatSamples[size_t(2 * i + c)]
                                   : samples->int16Samples[size_t(2 * i + c)] / 32767.0;
                    ASSERT_NEAR(v, value(samples->start + i, c), 1e-4) << "frame " << samples->start + i;
                }
            expectedStart += samples->frames();
        }
        EXPECT_EQ(expectedStart, 4800 + 12000);
        EXPECT_EQ(reader->status(), AssetReaderStatus::completed);
    }
}

TEST(AssetReader, AudioMixOfACompositionAtSpeedTwoKeepsPitchAndHalvesLength)
{
    TemporaryFolder folder;
    std::string path = folder.file("tone.wav");
    testing::writeWav(path, 48000, 1, 96000, testing::tone(1000, 0.5, 48000));
    auto asset = open(path);
    ASSERT_TRUE(asset);
    auto composition = std::make_shared<MutableComposition>();
    auto* track = composition->addMutableTrack(MediaType::audio, 8);
    auto sourceID = asset->tracks(MediaType::audio).front()->trackID;
    ASSERT_TRUE(track->insertTimeRange(TimeRange{Time::zero(), Time(2, 1)}, asset, sourceID, Time::zero()).ok());
    // Squeezes two seconds of source into one second of the track, hence speed two. Plain
    // resampling would raise the 1000 Hz tone to 2000 Hz, which the frequency check below would
    // catch.
    ASSERT_TRUE(track->scaleTimeRange(TimeRange{Time::zero(), Time(2, 1)}, Time(1, 1)).ok());
    AudioMix mix;
    // The 8 is the ID given to the composition track above; it ties these parameters to that track
    // and is the same ID that the output lists.
    mix.inputParameters.emplace_back(8);
    // The ramp is laid out on the composition's shortened timeline: it starts at 0.5 s, frame
    // 24000, and reaches silence at 1 s, frame 48000. The windows measured below follow from these
    // frames.
    mix.inputParameters[0].setVolumeRamp(1.0f, 0.0f, TimeRange{Time(1, 2), Time(1, 2)});

    auto reader = AssetReader::make(std::shared_ptr<const MutableComposition>(composition));
    auto* output =
        reader->addOutput(AssetReaderOutput::audioMix(composition, {8}, mix, PCMFormat{48000, 2, SampleFormat::float32}))
            .value();
    ASSERT_TRUE(reader->startReading().ok());
    std::vector<float> all;
    while (auto samples = output->copyNextAudioSamples())
        all.insert(all.end(), samples->floatSamples.begin(), samples->floatSamples.end());
    // The mono source is read as interleaved stereo, so the number of frames is half the number of
    // values.
    EXPECT_EQ(all.size() / 2, 48000u); // two seconds of sound in one
    EXPECT_NEAR(testing::measuredFrequency(all, 2, 0, 2400, 21600), 1000.0, 5.0);
    // The RMS of a sine is its amplitude over the square root of two, here about 0.354. The middle
    // window is centred on frame 36000, where the gain is one half. The last window begins at a
    // gain of 500 / 24000, about 0.02, so its RMS stays below 0.01.
    const double full = 0.5 / M_SQRT2;
    EXPECT_NEAR(testing::rms(all, 2, 0, 2400, 21600), full, 0.05);       // before the ramp: 1
    EXPECT_NEAR(testing::rms(all, 2, 0, 35760, 36240), full * 0.5, 0.05); // its middle
    EXPECT_NEAR(testing::rms(all, 2, 0, 47500, 48000), 0.0, 0.02);        // its end
}

// Draws every frame in one colour, or fails when asked to.
class SolidCompositor : public VideoCompositing {
public:
    explicit SolidCompositor(bool failing) : failing_(failing) {}
    image::PixelFormat requiredPixelBufferFormatForRenderContext() const override { return PixelFormat::bgra8; }
    void startVideoCompositionRequest(std::shared_ptr<AsynchronousVideoCompositionRequest> request) override
    {
        // Finishes the request with an error instead of a picture; the reader is expected to end
        // as failed, with compositorFailed as its error.
        if (failing_)
            return request->finishWithError({"SolidCompositor", 7});
        auto out = request->renderContext().newPixelBuffer();
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                uint8_t* p = out.row(0, y) + 4 * x;
                // Bytes are in BGRA order, as required above: red 210, green 120, blue 30, opaque.
                p[0] = 30, p[1] = 120, p[2] = 210, p[3] = 255;
            }
        request->finishWithComposedVideoFrame(out);
    }
    // Nothing to cancel: each request is finished before startVideoCompositionRequest returns.
    void cancelAllPendingVideoCompositionRequests() override {}

private:
    bool failing_;
};

struct WholeInstruction : VideoCompositionInstruction {
    TimeRange range;
    TimeRange timeRange() const override { return range; }
    // Must match the ID of the composition track that holds the movie. HandingOnCompositor asks
    // its request for the frame of this same track.
    std::optional<std::vector<std::int32_t>> requiredSourceTrackIDs() const override { return std::vector<int32_t>{1}; }
};

// The first second of the movie at `path` on composition track 1; null when
// the movie can't be opened or placed.
std::shared_ptr<MutableComposition> firstSecondOf(const std::string& path)
{
    auto asset = open(path);
    if (!asset)
        return nullptr;
    auto composition = std::make_shared<MutableComposition>();
    const bool placed = composition->addMutableTrack(MediaType::video, 1)
                            ->insertTimeRange(TimeRange{Time::zero(), Time(1, 1)}, asset,
                                              asset->tracks(MediaType::video).front()->trackID, Time::zero())
                            .ok();
    return placed ? composition : nullptr;
}

// A video composition of the test movie's size over that second, its frames
// drawn by the compositor that `factory` makes.
template <typename Factory>
std::shared_ptr<MutableVideoComposition> videoOverFirstSecond(Time frameDuration, Factory factory)
{
    auto video = std::make_shared<MutableVideoComposition>();
    video->renderWidth = kWidth;
    video->renderHeight = kHeight;
    video->frameDuration = frameDuration;
    auto instruction = std::make_shared<WholeInstruction>();
    // The single instruction spans the whole second that firstSecondOf fills, so no output frame
    // falls outside it.
    instruction->range = TimeRange{Time::zero(), Time(1, 1)};
    video->instructions = {instruction};
    // The video composition holds a way to make compositors, not a compositor, so one video
    // composition can serve several readers in turn.
    video->customVideoCompositorFactory = std::move(factory);
    return video;
}

TEST(AssetReader, VideoCompositionFramesComeFromTheCompositorAndCancelStopsThem)
{
    TemporaryFolder folder;
    std::string path = folder.file("frames.mov");
    writeMovie(path);
    auto composition = firstSecondOf(path);
    ASSERT_TRUE(composition);
    for (bool failing : {false, true}) {
        auto video =
            videoOverFirstSecond(Time(1, 24), [failing] { return std::make_shared<SolidCompositor>(failing); });

        auto reader = AssetReader::make(std::shared_ptr<const MutableComposition>(composition));
        auto* output =
            reader->addOutput(AssetReaderOutput::videoComposition(composition, video, PixelFormat::nv12)).value();
        ASSERT_TRUE(reader->startReading().ok());
        if (failing) {
            // The very first request fails, so no frame comes out and the read ends there.
            EXPECT_FALSE(output->copyNextVideoFrame());
            EXPECT_EQ(reader->status(), AssetReaderStatus::failed);
            EXPECT_EQ(reader->error(), AssetReaderError::compositorFailed);
            continue;
        }
        int frames = 0;
        while (auto frame = output->copyNextVideoFrame()) {
            EXPECT_EQ(frame->presentation, (TimeRange{Time(frames, 24), Time(1, 24)}));
            EXPECT_EQ(frame->buffer.format(), PixelFormat::nv12);
            // BGR (210, 120, 30) in BT.709 luma.
            EXPECT_NEAR(frame->buffer.row(0, 10)[10], 16 + 219 * (0.2126 * 210 + 0.7152 * 120 + 0.0722 * 30) / 255, 2);
            if (++frames == 10) {
                // Cancels from another thread, and joins it so that the cancel has returned before
                // the next frame is asked for. The second at 24 fps holds 24 frames; a count of
                // exactly 10 shows that none was handed out afterwards.
                std::thread([&] { reader->cancelReading(); }).join();
            }
        }
        EXPECT_EQ(frames, 10);
        EXPECT_EQ(reader->status(), AssetReaderStatus::cancelled);
        // Cancelling a second time must be harmless and leave the error as cancelled.
        reader->cancelReading();
        EXPECT_EQ(reader->error(), AssetReaderError::cancelled);
    }
}

// Paints every frame with its index at 24 fps in the blue channel, on a
// queue of its own, as the movie's compositor finishes off the caller's thread.
class IndexingCompositor : public VideoCompositing {
public:
    image::PixelFormat requiredPixelBufferFormatForRenderContext() const override { return PixelFormat::bgra8; }
    void startVideoCompositionRequest(std::shared_ptr<AsynchronousVideoCompositionRequest> request) override
    {
        // The lambda holds the request by shared pointer, which keeps it alive after this method
        // has returned and until the picture is drawn.
        queue_.async([request] {
            auto out = request->renderContext().newPixelBuffer();
            // The index comes from the time the request asks for, not from a running count, so a
            // picture drawn for an old range carries its old number. One second at 24 fps gives 0
            // to 23, well within a byte.
            const auto index = std::uint8_t(request->compositionTime().convertScale(24).value());
            for (int y = 0; y < out.height(); ++y)
                for (int x = 0; x < out.width(); ++x) {
                    uint8_t* p = out.row(0, y) + 4 * x;
                    p[0] = index, p[1] = 0, p[2] = 0, p[3] = 255;
                }
            request->finishWithComposedVideoFrame(out);
        });
    }
    // Queued requests are still drawn and finished after a cancel. Pictures of an abandoned range
    // can thus arrive late, which is the case the test below needs.
    void cancelAllPendingVideoCompositionRequests() override {}

private:
    foundation::SerialQueue queue_{"IndexingCompositor"};
};

TEST(AssetReader, CompositionFramesAskedAheadNeverLeakIntoANewRange)
{
    TemporaryFolder folder;
    std::string path = folder.file("frames.mov");
    writeMovie(path);
    auto composition = firstSecondOf(path);
    ASSERT_TRUE(composition);
    auto video = videoOverFirstSecond(Time(1, 24), [] { return std::make_shared<IndexingCompositor>(); });

    auto reader = AssetReader::make(std::shared_ptr<const MutableComposition>(composition));
    // Six frames, of which the test takes two before it resets, leaving others to be drawn ahead.
    reader->setTimeRange(TimeRange{Time::zero(), Time(6, 24)});
    auto* output = reader->addOutput(AssetReaderOutput::videoComposition(composition, video, PixelFormat::bgra8)).value();
    ASSERT_TRUE(reader->startReading().ok());
    // The picture and the time of each frame, until `count` or the end.
    auto read = [&](int count) {
        std::vector<std::pair<int, int64_t>> seen;
        while (int(seen.size()) < count) {
            auto frame = output->copyNextVideoFrame();
            if (!frame)
                break;
            // Pairs the blue byte of pixel (5, 5), the index that was drawn, with the index from
            // the timestamp. A stale picture under a new time would show as unequal numbers, such
            // as {2, 12}.
            seen.emplace_back(frame->buffer.row(0, 5)[4 * 5], frame->presentation.start.convertScale(24).value());
        }
        return seen;
    };
    using Seen = std::vector<std::pair<int, int64_t>>;
    EXPECT_EQ(read(2), (Seen{{0, 0}, {1, 1}}));
    // Frames 2 to 4 are drawing meanwhile; the new range has none of them.
    output->resetForReadingTimeRange(TimeRange{Time(12, 24), Time(3, 24)});
    // Asks for more frames than the range holds, so the result also shows that reading stops at
    // its end: 12/24 s plus three frames gives 12, 13 and 14.
    EXPECT_EQ(read(10), (Seen{{12, 12}, {13, 13}, {14, 14}}));
    // Goes back to times inside the first range, whose frames may have been drawn before the first
    // reset.
    output->resetForReadingTimeRange(TimeRange{Time(3, 24), Time(2, 24)});
    EXPECT_EQ(read(10), (Seen{{3, 3}, {4, 4}}));
}

// Hands each source frame on as it was decoded, as the movie's compositor
// does for a plain cut.
class HandingOnCompositor : public VideoCompositing {
public:
    image::PixelFormat requiredPixelBufferFormatForRenderContext() const override { return PixelFormat::bgra8; }
    // Declares that NV12 output is accepted too, although the format required for drawing is BGRA.
    bool rendersInto(image::PixelFormat format) const override { return format == PixelFormat::nv12; }
    void startVideoCompositionRequest(std::shared_ptr<AsynchronousVideoCompositionRequest> request) override
    {
        // No new buffer is drawn: the source picture itself is the result, so its format is the
        // one it was decoded in.
        request->finishWithComposedVideoFrame(request->sourceFrameByTrackID(1));
    }
    void cancelAllPendingVideoCompositionRequests() override {}
};

TEST(AssetReader, PlanarFramesAreHandedOnUnpackedOnlyWhenTheConsumerTakesThem)
{
    TemporaryFolder folder;
    std::string path = folder.file("frames.mov");
    writeMovie(path);
    auto composition = firstSecondOf(path);
    ASSERT_TRUE(composition);
    // The frame duration equals the movie's own, so output frame i shows source frame i and its
    // colour can be predicted.
    auto video = videoOverFirstSecond(Time(1, 30), [] { return std::make_shared<HandingOnCompositor>(); });

    for (bool handsOn : {false, true}) {
        SCOPED_TRACE(handsOn ? "handed on" : "repacked");
        auto reader = AssetReader::make(std::shared_ptr<const MutableComposition>(composition));
        auto* output =
            reader->addOutput(AssetReaderOutput::videoComposition(composition, video, PixelFormat::nv12)).value();
        // The output is asked for NV12 both times. With this set, the consumer also takes planar
        // 4:2:0 as it is; without it, frames must arrive in the format asked for.
        output->setHandsOnPlanarFourTwoZero(handsOn);
        ASSERT_TRUE(reader->startReading().ok());
        int i = 0;
        while (auto frame = output->copyNextVideoFrame()) {
            ASSERT_LT(i, 30);
            EXPECT_EQ(frame->presentation.start, Time(i, 30));
            EXPECT_EQ(frame->buffer.format(), handsOn ? PixelFormat::yuv420p : PixelFormat::nv12);
            // The same picture either way: BT.709 luma of frame i's colour.
            auto c = frameColour(i);
            // Plane 0 is 8-bit luma in both formats, so the same read serves either one; they
            // differ in how chroma is laid out.
            EXPECT_NEAR(frame->buffer.row(0, 18)[32],
                        16 + 219 * (0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]) / 255.0, 3)
                << "frame " << i;
            ++i;
        }
        EXPECT_EQ(i, 30);
        EXPECT_EQ(reader->status(), AssetReaderStatus::completed);
    }
}

// An export reads the movie once, forward: the decoded frames it keeps per
// track are the last few, not a player's cache of dozens that would sit
// beside the encoder's pictures.
TEST(AssetReader, ACompositionReadKeepsOnlyTheLastFewDecodedFrames)
{
    fixtures::Movie movie;
    movie.width = 640;
    movie.height = 360;
    movie.frameCount = 60;
    auto asset = open(fixtures::library().add("reader-360p", movie));
    ASSERT_TRUE(asset);
    auto composition = std::make_shared<MutableComposition>();
    ASSERT_TRUE(composition->addMutableTrack(MediaType::video, 1)
                    ->insertTimeRange(TimeRange{Time::zero(), Time(2, 1)}, asset,
                                      asset->tracks(MediaType::video).front()->trackID, Time::zero()));
    auto video = std::make_shared<MutableVideoComposition>();
    video->renderWidth = movie.width;
    video->renderHeight = movie.height;
    video->frameDuration = Time(1, 30);
    auto instruction = std::make_shared<WholeInstruction>();
    instruction->range = TimeRange{Time::zero(), Time(2, 1)};
    video->instructions = {instruction};
    video->customVideoCompositorFactory = [] { return std::make_shared<HandingOnCompositor>(); };

    PooledMemory::releaseIdle();
    // Measured after idle memory is released and before the reader exists, so that frames held by
    // earlier work don't count against this read.
    const std::size_t heldBefore = PooledMemory::now().usedFrameBytes;
    // An 8-bit 4:2:0 picture takes one and a half bytes per pixel: 640 * 360 * 3 / 2 = 345,600
    // bytes.
    const std::size_t pictureBytes = std::size_t(movie.width) * movie.height * 3 / 2;
    auto reader = AssetReader::make(std::shared_ptr<const MutableComposition>(composition));
    auto* output = reader->addOutput(AssetReaderOutput::videoComposition(composition, video, PixelFormat::nv12)).value();
    // Lets decoded pictures through without repacking, so what is measured is the pictures kept,
    // in the size computed above.
    output->setHandsOnPlanarFourTwoZero(true);
    ASSERT_TRUE(reader->startReading().ok());
    int frames = 0;
    std::size_t most = 0;
    while (auto frame = output->copyNextVideoFrame()) {
        ++frames;
        // Lets go of the consumer's own frame before measuring, leaving what the reader and its
        // decoder still hold.
        frame.reset();
        most = std::max(most, PooledMemory::now().usedFrameBytes - heldBefore);
    }
    EXPECT_EQ(frames, 60);
    EXPECT_EQ(reader->status(), AssetReaderStatus::completed);
    // The decoder's reference and in-flight pictures, those drawing ahead,
    // and the few kept.
    EXPECT_LT(most, 24 * pictureBytes) << most / pictureBytes << " pictures held";
}

TEST(AssetReader, RefusesOutputsItCannotGiveAndFailsOnADamagedFile)
{
    TemporaryFolder folder;
    std::string path = folder.file("frames.mov");
    writeMovie(path, 60);
    auto asset = open(path);
    ASSERT_TRUE(asset);
    auto videoID = asset->tracks(MediaType::video).front()->trackID;
    {
        auto reader = AssetReader::make(asset);
        // One reader takes all three refusals in turn: a pixel format it can't give, sound asked
        // of a video track, and a track ID that the asset doesn't have.
        EXPECT_EQ(reader->addOutput(AssetReaderOutput::track(asset, videoID, PixelFormat::rgbaHalf)).error(),
                  AssetReaderError::unsupportedOutput);
        EXPECT_EQ(reader->addOutput(AssetReaderOutput::track(asset, videoID, PCMFormat{})).error(),
                  AssetReaderError::unsupportedOutput);
        EXPECT_EQ(reader->addOutput(AssetReaderOutput::track(asset, 999, PixelFormat::bgra8)).error(),
                  AssetReaderError::unsupportedOutput);
    }
    // The file loses its second half after it was opened.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    auto reader = AssetReader::make(asset);
    auto* output = reader->addOutput(AssetReaderOutput::track(asset, videoID, PixelFormat::bgra8)).value();
    // With half the file gone, the read may fail at the start or after some frames. The test
    // accepts either, but both must end as failed and unreadable, not as a shorter movie that
    // completed.
    auto started = reader->startReading();
    int frames = 0;
    if (started.ok())
        while (output->copyNextVideoFrame())
            ++frames;
    EXPECT_LT(frames, 60);
    EXPECT_EQ(reader->status(), AssetReaderStatus::failed);
    EXPECT_EQ(reader->error(), AssetReaderError::unreadable);
}

} // namespace
} // namespace readerTests
} // namespace ravelmoss::av

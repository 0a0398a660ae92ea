/*
 * Checks audio decoding, sample conversion, time stretching, volume automation and mixing by what
 * comes out of them. Most tests write a sound of known content into a temporary folder, run it
 * through the code under test, and judge the result by its frequency, its RMS level or a
 * sample-by-sample comparison. Positions and lengths of decoded and mixed sound count frames at 48
 * kHz, while samples are interleaved, so an index is frame times channels plus channel. Each test
 * makes its own folder and files, so the tests need no particular order.
 */
#include "platform/av/AssetWriter.h"
#include "platform/av/AudioDecoder.h"
#include "platform/av/AudioFormat.h"
#include "platform/av/AudioMix.h"
#include "platform/av/AudioMixRenderer.h"
#include "platform/av/TimeStretch.h"
#include "platform/av/tests/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ravelmoss::av {
namespace audioTests {
namespace {

using testing::measuredFrequency;
using testing::rms;
using testing::TemporaryFolder;
using testing::tone;
using testing::writeWav;

// About 0.354. Level checks multiply this by the gain they expect, so it holds just for tones made
// with amplitude 0.5.
constexpr double kToneRMS = 0.5 / M_SQRT2; // a sine of amplitude 0.5

TEST(AudioDecoder, ResamplesTo48kHzAndKeepsPitchAndLevel)
{
    struct Case {
        int rate;
        int channels;
        int outChannels;
    };
    // Covers rates above and below each other's ratio to 48 kHz, one rate that needs no
    // resampling, and each way of mapping mono and stereo except stereo kept at 48 kHz.
    const Case cases[] = {{44100, 2, 2}, {48000, 1, 2}, {22050, 1, 1}, {44100, 2, 1}, {32000, 2, 2}};
    TemporaryFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " → " +
                     std::to_string(c.outChannels) + " channels");
        std::string path = folder.file("tone.wav");
        // Passing the rate as the frame count makes every file one second long, which is why 48000
        // frames are expected back whatever the source rate.
        writeWav(path, c.rate, c.channels, c.rate, tone(1000, 0.5, c.rate));
        auto decoded = AudioDecoder::decodeAll(path, c.outChannels);
        ASSERT_TRUE(decoded.ok());
        const AudioBuffer& b = decoded.value();
        EXPECT_EQ(b.channels, c.outChannels);
        EXPECT_EQ(b.start, 0);
        EXPECT_NEAR(double(b.frames()), 48000.0, 2.0);
        for (int ch = 0; ch < c.outChannels; ++ch) {
            // The window leaves out 50 ms at each end, where a resampler has no full surroundings
            // to work from. It spans 43200 frames, 900 whole cycles of 1 kHz, so a partial cycle
            // does not skew the RMS.
            EXPECT_NEAR(measuredFrequency(b.samples, b.channels, ch, 2400, 45600), 1000.0, 0.5);
            // Mono plays at full level on both sides; stereo to mono averages.
            EXPECT_NEAR(rms(b.samples, b.channels, ch, 2400, 45600), kToneRMS, 0.005);
        }
    }
}

TEST(AudioDecoder, SeeksToTheExactSample)
{
    TemporaryFolder folder;
    std::string path = folder.file("ramp.wav");
    // Every sample's value tells its index modulo 1000.
    auto value = [](int64_t f) { return double(f % 1000 - 500) / 1000.0; };
    // The file is already mono at 48 kHz, so neither resampling nor mixing alters the values.
    // Frame 12345, for example, holds (345 - 500) / 1000 = -0.155.
    writeWav(path, 48000, 1, 96000, [&](int64_t f, int) { return value(f); });
    auto opened = AudioDecoder::open(path, -1, 1);
    ASSERT_TRUE(opened.ok());
    AudioDecoder& decoder = *opened.value();
    // The targets jump forward and backward so that no seek can lean on where the last read
    // stopped. 95990 leaves 10 frames before the end, so that read must come back short with 10
    // instead of 100.
    for (int64_t target : {int64_t(12345), int64_t(0), int64_t(95990), int64_t(47000), int64_t(1)}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(decoder.seek(target).ok());
        std::vector<float> samples;
        auto got = decoder.read(samples, 100);
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(got.value(), std::min<int64_t>(100, 96000 - target));
        // Neighbouring frames differ by 0.001, ten times the tolerance, so landing one frame off
        // fails, while 16-bit rounding passes.
        for (int64_t i = 0; i < got.value(); ++i)
            ASSERT_NEAR(samples[size_t(i)], value(target + i), 1e-4) << "frame " << target + i;
        EXPECT_EQ(decoder.position(), target + got.value());
    }
    // Seeking past the end succeeds, and the read after it gives zero frames instead of an error.
    // The fallback of -1 keeps a failed read from passing as an empty one.
    ASSERT_TRUE(decoder.seek(200000).ok());
    std::vector<float> past;
    EXPECT_EQ(decoder.read(past, 100).valueOr(-1), 0);
}

TEST(AudioDecoder, RefusesWhatIsNotSound)
{
    TemporaryFolder folder;
    std::string text = folder.file("notes.wav");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the decoder opens it.
    std::ofstream(text) << "this is not a sound file\n";
    EXPECT_EQ(AudioDecoder::open(folder.file("missing.wav"), -1, 2).error(), AudioDecodeError::unreadable);
    EXPECT_EQ(AudioDecoder::open(text, -1, 2).error(), AudioDecodeError::unreadable);
    std::string wav = folder.file("tone.wav");
    writeWav(wav, 48000, 1, 4800, tone(1000, 0.5, 48000));
    // The file is readable but has a single track, so asking for index 3 must give a different
    // error from the two above.
    EXPECT_EQ(AudioDecoder::open(wav, 3, 2).error(), AudioDecodeError::noAudioTrack);
}

TEST(PCMFormat, SixteenBitConversionRoundsAndClips)
{
    // The scale is 32767 and halves round away from zero: 0.5 gives 16383.5, hence 16384. Since -1
    // gives -32767, -32768 is reached just by clipping, as -7 shows. NaN needs its own handling
    // because converting it to an integer is undefined in C++.
    const std::vector<float> in = {0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 1.5f, -7.0f, NAN};
    const std::vector<int16_t> expected = {0, 16384, -16384, 32767, -32767, 32767, -32768, 0};
    EXPECT_EQ(toInt16(in), expected);
    // 0.5 becomes 16384, which is 0x4000, stored low byte first.
    auto bytes = encodePCM(std::vector<float>{0.5f}, SampleFormat::int16);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x00, 0x40}));
    // Stereo to mono averages each frame, (0.2 + 0.6) / 2 = 0.4, so it cannot exceed the louder
    // channel; mono to stereo copies the sample at full level.
    EXPECT_EQ(convertChannels(std::vector<float>{0.2f, 0.6f, -1.0f, 1.0f}, 2, 1), (std::vector<float>{0.4f, 0.0f}));
    EXPECT_EQ(convertChannels(std::vector<float>{0.25f}, 1, 2), (std::vector<float>{0.25f, 0.25f}));
}

TEST(TimeStretch, ChangesLengthAndKeepsPitch)
{
    const double speeds[] = {2.0, 0.5, 4.0, 1.0};
    std::vector<float> input(48000 * 2);
    for (size_t f = 0; f < 48000; ++f)
        input[2 * f] = input[2 * f + 1] = float(0.5 * std::sin(2 * M_PI * 1000.0 * double(f) / 48000.0));
    for (double speed : speeds) {
        SCOPED_TRACE(speed);
        // The ratio is output length over input length, the inverse of speed: at speed 2 it is 0.5
        // and 48000 frames become 24000.
        auto out = TimeStretch::stretch(input, 2, 1.0 / speed);
        auto frames = int64_t(out.size() / 2);
        EXPECT_EQ(frames, std::llround(48000.0 / speed));
        // Measures the middle four fifths, scaled to the output's length: at speed 4 there are
        // 12000 frames, and 1200 are left out at each end.
        int64_t margin = frames / 10;
        EXPECT_NEAR(measuredFrequency(out, 2, 0, margin, frames - margin), 1000.0, 5.0);
        EXPECT_NEAR(rms(out, 2, 1, margin, frames - margin), kToneRMS, 0.05);
    }
    EXPECT_DOUBLE_EQ(TimeStretch(2, 100.0).ratio(), 10.0);   // slower than a tenth is clamped
    EXPECT_DOUBLE_EQ(TimeStretch(2, 0.001).ratio(), 0.05);   // faster than 20 is clamped
}

TEST(AudioMix, VolumeIsOneBeforeTheFirstSettingAndHeldAfterTheLast)
{
    AudioMixInputParameters p(8);
    // A TimeRange is a start and a duration, so this ramp runs from 1 s to 3 s and the later one
    // from 6 s to 7 s.
    p.setVolumeRamp(0.0f, 1.0f, TimeRange{Time(1, 1), Time(2, 1)});
    p.setVolume(0.25f, Time(5, 1));
    p.setVolumeRamp(0.8f, 0.2f, TimeRange{Time(6, 1), Time(1, 1)});
    struct Case {
        Time at;
        float volume;
    };
    // The cases probe before, at the edges of, inside and between the settings. At 2 s the first
    // ramp is halfway, giving 0.5; at 4 s its end value of 1 still holds; at 5.5 s the setting
    // made at 5 s does.
    const Case cases[] = {
        {Time(0, 1), 1.0f},  {Time(999, 1000), 1.0f}, {Time(1, 1), 0.0f}, {Time(2, 1), 0.5f},
        {Time(3, 1), 1.0f},  {Time(4, 1), 1.0f},      {Time(5, 1), 0.25f}, {Time(11, 2), 0.25f},
        {Time(13, 2), 0.5f}, {Time(7, 1), 0.2f},      {Time(100, 1), 0.2f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(p.volumeAt(c.at), c.volume, 1e-6) << c.at.description();
        float v = 0;
        // The same curve is asked for by frame instead of by time, and both routes must agree.
        p.volumes(audioFrame(c.at), 1, &v);
        EXPECT_NEAR(v, c.volume, 1e-4) << c.at.description();
    }
    // A later setting at the same time replaces the earlier one.
    p.setVolume(0.75f, Time(5, 1));
    EXPECT_NEAR(p.volumeAt(Time(5, 1)), 0.75f, 1e-6);
    // The two ramps and the one setting at 5 s: the replacement must not add a fourth entry.
    EXPECT_EQ(p.settings().size(), 3u);
    EXPECT_NEAR(AudioMixInputParameters(9).volumeAt(Time(3, 1)), 1.0f, 0);
}

// Gives each mixing test a fresh two-second stereo tone and a way to place pieces of it in
// seconds. GoogleTest builds a new fixture object per test, so the folder and its files go when
// that test ends.
class AudioMixRendering : public ::testing::Test {
protected:
    void SetUp() override
    {
        tonePath = folder.file("tone.wav");
        writeWav(tonePath, 48000, 2, 96000, tone(1000, 0.5, 48000));
    }
    // Source and target durations are separate: when they differ, the segment is played at source
    // over target speed, so 2 s placed in 1 s runs at double speed.
    AudioTrackSegment segment(double sourceStart, double sourceDuration, double targetStart, double targetDuration)
    {
        auto t = [](double s) { return Time::fromSeconds(s, 48000); };
        return {tonePath, -1, {t(sourceStart), t(sourceDuration)}, {t(targetStart), t(targetDuration)}, nullptr};
    }
    TemporaryFolder folder;
    std::string tonePath;
};

TEST_F(AudioMixRendering, ScaledSegmentAtSpeedTwoKeepsPitchAndHalvesLength)
{
    AudioMixRenderer renderer({{8, {segment(0, 2, 0, 1)}}}, {}, 2);
    // Renders 1.2 s, beyond the segment's end at 1 s, so that the silence after it can be measured
    // too.
    auto mixed = renderer.render(57600);
    ASSERT_TRUE(mixed.ok());
    const auto& s = mixed.value().samples;
    EXPECT_NEAR(measuredFrequency(s, 2, 0, 2400, 45600), 1000.0, 5.0);
    EXPECT_NEAR(rms(s, 2, 0, 2400, 45600), kToneRMS, 0.05);
    EXPECT_LT(rms(s, 2, 0, 48500, 57600), 0.01); // the sound ends at 1 s
}

TEST_F(AudioMixRendering, VolumeRampMeasuredAtItsEndsAndMiddle)
{
    AudioMix mix;
    mix.inputParameters.emplace_back(8);
    mix.inputParameters[0].setVolumeRamp(1.0f, 0.0f, TimeRange{Time(1, 2), Time(1, 1)});
    AudioMixRenderer renderer({{8, {segment(0, 2, 0, 2)}}}, mix, 2);
    auto mixed = renderer.render(96000);
    ASSERT_TRUE(mixed.ok());
    const auto& s = mixed.value().samples;
    // The window is 10 ms, ten cycles of the tone, around the given time. Centring it at 0.505 s
    // makes it begin exactly where the ramp does, at 0.5 s, and 1.495 s makes it finish where the
    // ramp ends, at 1.5 s.
    auto window = [&](double at) { return rms(s, 2, 1, int64_t(at * 48000) - 240, int64_t(at * 48000) + 240); };
    EXPECT_NEAR(window(0.25), kToneRMS, 0.005);       // volume 1 before the first setting
    EXPECT_NEAR(window(0.505), kToneRMS, 0.01);       // start of the ramp
    EXPECT_NEAR(window(1.0), kToneRMS * 0.5, 0.005);  // middle
    EXPECT_NEAR(window(1.495), 0.0, 0.005);           // end
    EXPECT_NEAR(window(1.75), 0.0, 1e-6);             // held after it
}

TEST_F(AudioMixRendering, SumsTracksSkipsGapsAndSeeksExactly)
{
    AudioMix mix;
    mix.inputParameters.emplace_back(9);
    mix.inputParameters[0].setVolume(0.5f, Time::zero());
    // Track 8 plays until 0.5 s, is empty until 0.75 s, then plays until 1.25 s; track 9 plays at
    // half volume until 1 s. The windows below stay clear of these boundaries.
    std::vector<AudioMixTrack> tracks = {
        {8, {segment(0, 0.5, 0, 0.5), AudioTrackSegment{{}, -1, {}, {Time(1, 2), Time(1, 4)}, nullptr}, segment(0.5, 0.5, 0.75, 0.5)}},
        {9, {segment(0, 1, 0, 1)}},
    };
    AudioMixRenderer whole(tracks, mix, 2);
    auto all = whole.render(60000);
    ASSERT_TRUE(all.ok());
    const auto& s = all.value().samples;
    // A cycle is 48 frames and both tracks start at source frame 0, so amplitudes add: 0.5 + 0.25
    // = 0.75, which is 1.5 times the single tone and below full scale.
    EXPECT_NEAR(rms(s, 2, 0, 1000, 23000), kToneRMS * 1.5, 0.005); // both tracks in phase
    EXPECT_NEAR(rms(s, 2, 0, 25000, 35000), kToneRMS * 0.5, 0.005); // track 8 in its gap
    EXPECT_NEAR(rms(s, 2, 0, 49000, 59000), kToneRMS, 0.005);      // track 8 alone at 0.75 s + 0.25 s

    // A fresh renderer starts at frame 40000 without rendering what precedes it. That point is
    // 4000 frames into track 8's last segment, so the seek must land inside both tracks' sources.
    AudioMixRenderer seeking(tracks, mix, 1);
    seeking.seek(40000);
    auto part = seeking.render(1000);
    ASSERT_TRUE(part.ok());
    EXPECT_EQ(part.value().start, 40000);
    for (int64_t i = 0; i < 1000; ++i) {
        // This renderer is mono, so each of its samples should be the average of the stereo
        // render's two channels.
        float expected = 0.5f * (s[size_t((40000 + i) * 2)] + s[size_t((40000 + i) * 2 + 1)]);
        ASSERT_NEAR(part.value().samples[size_t(i)], expected, 1e-6) << i;
    }
}

TEST_F(AudioMixRendering, MissingSourceFailsTheRender)
{
    AudioTrackSegment missing = segment(0, 1, 0, 1);
    missing.path = folder.file("gone.wav");
    // The absent file shows up as an error from render, carrying the decoder's own code, not as
    // silence in the mix.
    AudioMixRenderer renderer({{8, {missing}}}, {}, 2);
    auto mixed = renderer.render(4800);
    ASSERT_FALSE(mixed.ok());
    EXPECT_EQ(mixed.error(), AudioDecodeError::unreadable);
}

} // namespace
} // namespace audioTests
} // namespace ravelmoss::av

namespace ravelmoss::av {
namespace audioTests {
namespace {

// AAC needs the frame before the one asked for and skips its encoder's
// priming: a seek anywhere, the start included, gives what reading from the
// start gives (within a few 16-bit steps, -66 dB: the decoder's state after
// a few frames of preroll is not bit for bit the same).
TEST(AudioDecoder, SeeksInAACAsExactlyAsItReadsFromTheStart)
{
    TemporaryFolder folder;
    std::string path = folder.file("tone.m4a");
    {
        // The enclosing block ends the writer's life before the file is read back.
        auto writer = std::move(AssetWriter::make(path, FileType::m4a)).value();
        auto* input = writer->addInput(AudioSettings{48000, 2, 256000}).value();
        ASSERT_TRUE(writer->startWriting().ok());
        AudioBuffer tone{2, 0, std::vector<float>(96000 * 2)};
        // The pitch climbs from 300 Hz to about 1260 Hz, so no two stretches are alike. A steady
        // tone would repeat every few frames and could hide a seek that landed whole cycles away.
        for (size_t f = 0; f < 96000; ++f)
            tone.samples[2 * f] = tone.samples[2 * f + 1] =
                float(0.4 * std::sin(2 * M_PI * (300.0 + double(f) / 200.0) * double(f) / 48000.0));
        ASSERT_TRUE(input->append(tone));
        ASSERT_TRUE(writer->finishWriting().ok());
    }
    auto whole = AudioDecoder::decodeAll(path, 2);
    ASSERT_TRUE(whole.ok());
    // AAC codes 1024 frames at a time and 96000 is not a multiple of that, so an exact count shows
    // that both the priming and the padding of the last packet are dropped.
    ASSERT_EQ(whole.value().frames(), 96000);
    auto opened = AudioDecoder::open(path, -1, 2);
    ASSERT_TRUE(opened.ok());
    // Covers the start, a point inside the first 1024 frames, exactly one AAC frame in, the
    // middle, and 95000, where 1000 frames remain of the 2000 asked for.
    for (int64_t target : {int64_t(0), int64_t(100), int64_t(1024), int64_t(30000), int64_t(95000)}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(opened.value()->seek(target).ok());
        std::vector<float> part;
        auto got = opened.value()->read(part, 2000);
        ASSERT_TRUE(got.ok());
        ASSERT_EQ(got.value(), std::min<int64_t>(2000, 96000 - target));
        // Counts interleaved samples, two per frame, so the matching place in the whole decode is
        // target * 2 + i.
        for (int64_t i = 0; i < got.value() * 2; ++i)
            ASSERT_NEAR(part[size_t(i)], whole.value().samples[size_t(target * 2 + i)], 5e-4) << i;
    }
}

} // namespace
} // namespace audioTests
} // namespace ravelmoss::av

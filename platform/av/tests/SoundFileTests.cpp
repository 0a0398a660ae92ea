#include "platform/av/Asset.h"
#include "platform/av/AudioDecoder.h"
#include "platform/av/AudioMixRenderer.h"
#include "platform/av/tests/AudioFixtures.h"
#include "platform/av/tests/Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

namespace ravelmoss::av {
namespace soundFileTests {
namespace {

namespace fx = fixtures;
using testing::measuredFrequency;
using testing::rms;
using testing::TemporaryFolder;

constexpr double kToneRMS = 0.5 / M_SQRT2; // the fixture's sine, amplitude 0.5

struct Format {
    const char* name;
    const char* encoder;
    const char* container;
    const char* extension;
    int sampleRate;
    bool lossless;
};

// The sound files people bring, as their usual encoders write them.
const Format kFormats[] = {
    {"ADTS", "aac", "adts", "aac", 48000, false},
    {"MP3", "libmp3lame", "mp3", "mp3", 44100, false},
    {"FLAC", "flac", "flac", "flac", 48000, true},
    {"WAV", "pcm_s16le", "wav", "wav", 48000, true},
    {"M4A", "aac", "ipod", "m4a", 48000, false},
    {"Ogg Vorbis", "libvorbis", "ogg", "ogg", 44100, false},
    {"Opus", "libopus", "opus", "opus", 48000, false},
    // The sound tracks of the movies and Apple files people bring, whose
    // sample tables time each packet as long as its sound lasts, the
    // encoder's priming and the sound's end trimmed within them.
    {"M4A at 44.1 kHz", "aac", "ipod", "m4a", 44100, false},
    {"ALAC in M4A", "alac", "ipod", "m4a", 44100, false},
    {"ALAC in CAF", "alac", "caf", "caf", 44100, false},
    {"MP3 in MOV", "libmp3lame", "mov", "mov", 44100, false},
    {"PCM in MOV", "pcm_s16le", "mov", "mov", 48000, true},
    {"Opus in MP4", "libopus", "mp4", "mp4", 48000, false},
};

const Format& format(const std::string& name)
{
    for (const Format& f : kFormats)
        if (name == f.name)
            return f;
    throw std::logic_error("no sound format " + name);
}

std::string writeSound(const TemporaryFolder& folder, const Format& format, double seconds, const std::string& stem = "sound")
{
    fx::Sound sound;
    sound.encoder = format.encoder;
    sound.container = format.container;
    sound.sampleRate = format.sampleRate;
    sound.frames = std::llround(seconds * format.sampleRate);
    const std::string path = folder.file(stem + "." + format.extension);
    EXPECT_EQ(fx::writeSound(path, sound), "") << format.name;
    return path;
}

double peak(const std::vector<float>& samples)
{
    double most = 0;
    for (float s : samples)
        most = std::max(most, double(std::fabs(s)));
    return most;
}

// Every kind of sound file reads whole, passes the import's check (long or
// short), and a seek to its first sample, or a hundred samples in, gives
// what reading from the start gives. Raw ADTS has no index and no start time: its seek aimed
// before 0 and failed, so every export that used such music from its start
// failed.
TEST(SoundFiles, EveryKindReadsWholeAndSeeksToItsFirstSamples)
{
    TemporaryFolder folder;
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.name);
        EXPECT_TRUE(AudioDecoder::verify(writeSound(folder, format, 30.0, "long"), -1).ok()) << "30 s";
        const std::string path = writeSound(folder, format, 2.0);
        EXPECT_TRUE(AudioDecoder::verify(path, -1).ok());
        auto whole = AudioDecoder::decodeAll(path, 2);
        ASSERT_TRUE(whole.ok()) << describe(whole.error());
        const AudioBuffer& all = whole.value();
        // AAC in ADTS keeps its encoder's priming: up to a few frames more.
        EXPECT_NEAR(double(all.frames()), 96000.0, 4096.0);
        EXPECT_NEAR(measuredFrequency(all.samples, 2, 0, 24000, 72000), 1000.0, 0.5);
        EXPECT_NEAR(rms(all.samples, 2, 1, 24000, 72000), kToneRMS, 0.01);
        if (format.lossless) {
            for (int64_t f : {0, 1, 12, 100, 47999})
                EXPECT_NEAR(all.samples[size_t(2 * f)], 0.5 * std::sin(2 * M_PI * 1000.0 * double(f) / 48000.0), 1e-3)
                    << "frame " << f;
        }

        auto opened = AudioDecoder::open(path, -1, 2);
        ASSERT_TRUE(opened.ok());
        AudioDecoder& decoder = *opened.value();
        // An MP3's first sample lies after its encoder's delay: the stream's
        // own time starts there.
        for (int64_t target : {all.start, all.start + 100}) {
            SCOPED_TRACE(target);
            auto sought = decoder.seek(target);
            ASSERT_TRUE(sought.ok()) << describe(sought.error());
            std::vector<float> part;
            auto got = decoder.read(part, 2000);
            ASSERT_TRUE(got.ok()) << describe(got.error());
            ASSERT_EQ(got.value(), 2000);
            EXPECT_EQ(decoder.position(), target + 2000);
            const int64_t from = target - all.start;
            for (int64_t i = 0; i < 2000 * 2; ++i)
                ASSERT_NEAR(part[size_t(i)], all.samples[size_t(from * 2 + i)], 5e-4) << "sample " << i;
        }
    }
}

// A file cut short keeps a header that states its whole length (an MP3's
// frame count, a FLAC stream's sample count); its sound runs dry long before
// that. Reading it to the end fails as damaged, and so does the import's
// check, instead of the missing part passing for silence.
TEST(SoundFiles, ASoundCutShortOfItsStatedLengthIsDamaged)
{
    TemporaryFolder folder;
    for (const char* name : {"MP3", "FLAC"}) {
        const Format& format = soundFileTests::format(name);
        const std::string whole = writeSound(folder, format, 8.0, "whole");
        for (double fraction : {0.25, 0.75}) {
            SCOPED_TRACE(std::string(format.name) + " cut to " + std::to_string(fraction));
            const std::string cut = folder.file(std::string("cut.") + format.extension);
            std::filesystem::copy_file(whole, cut, std::filesystem::copy_options::overwrite_existing);
            fx::cutShort(cut, fraction);
            auto asset = Asset::open(cut);
            ASSERT_TRUE(asset.ok()); // its header reads; only the sound tells
            EXPECT_NEAR((*asset)->duration().seconds(), 8.0, 0.1) << "the header's length";
            auto decoded = AudioDecoder::decodeAll(cut, 2);
            ASSERT_FALSE(decoded.ok()) << "read as " << decoded->frames() / 48000.0 << " s of sound";
            EXPECT_EQ(decoded.error(), AudioDecodeError::damaged);
            auto checked = AudioDecoder::verify(cut, -1);
            ASSERT_FALSE(checked.ok());
            EXPECT_EQ(checked.error(), AudioDecodeError::damaged);
        }
    }
}

// Packets that the demuxer hands on but none of which decodes are a damaged
// track, not an empty one: with a stated length (M4A) or without (ADTS).
TEST(SoundFiles, ASoundWhosePacketsAllFailToDecodeIsDamaged)
{
    TemporaryFolder folder;
    for (const std::string name : {"ADTS", "M4A"}) {
        SCOPED_TRACE(name);
        const Format& format = soundFileTests::format(name);
        const std::string path = writeSound(folder, format, 2.0);
        ASSERT_EQ(fx::spoilPackets(path), "");

        auto asset = Asset::open(path);
        ASSERT_TRUE(asset.ok()); // the container is whole
        const int stream = (*asset)->streamIndex((*asset)->tracks(MediaType::audio).at(0)->trackID);
        auto opened = AudioDecoder::open(path, stream, 2);
        ASSERT_TRUE(opened.ok());
        std::vector<float> samples;
        Result<int64_t, AudioDecodeError> got = int64_t(0);
        do
            got = opened.value()->read(samples, 48000);
        while (got.ok() && got.value() > 0);
        ASSERT_FALSE(got.ok()) << "read as " << samples.size() / 2 << " frames, peak " << peak(samples);
        EXPECT_EQ(got.error(), AudioDecodeError::damaged);
        EXPECT_FALSE(AudioDecoder::verify(path, stream).ok());
        // Nor is the file's best sound stream one that gives nothing.
        EXPECT_FALSE(AudioDecoder::decodeAll(path, 2).ok());
    }
}

// Folding 5.1 or 7.1 down to stereo (or mono) adds the centre and the rears
// to each side: a sine at -1.2 dBFS on every channel must stay below full
// scale, where the unscaled fold-down came out nearly square. A stereo file
// keeps its level.
TEST(SoundFiles, SurroundFoldsDownWithoutClippingStereoKeepsItsLevel)
{
    TemporaryFolder folder;
    const double amplitude = std::pow(10.0, -1.2 / 20.0); // 0.871
    for (int channels : {6, 8, 2}) {
        fx::Sound sound;
        sound.encoder = "pcm_s16le";
        sound.container = "wav";
        sound.channels = channels;
        sound.sample = [&](long long f, int) { return amplitude * std::sin(2 * M_PI * 1000.0 * double(f) / 48000.0); };
        const std::string path = folder.file(std::to_string(channels) + ".wav");
        ASSERT_EQ(fx::writeSound(path, sound), "");
        for (int out : {2, 1}) {
            SCOPED_TRACE(std::to_string(channels) + " channels to " + std::to_string(out));
            auto decoded = AudioDecoder::decodeAll(path, out);
            ASSERT_TRUE(decoded.ok());
            const double loudest = peak(decoded->samples);
            EXPECT_LT(loudest, 1.0);
            int64_t atFullScale = 0;
            for (float s : decoded->samples)
                atFullScale += std::fabs(s) >= 1.0f;
            EXPECT_EQ(atFullScale, 0);
            if (channels == 2)
                EXPECT_NEAR(loudest, amplitude, 0.005); // stereo as it stands, mono as the average
            else
                EXPECT_GT(loudest, 0.5); // quieter, not lost
        }
    }
}

// An M4A whose edit list starts with an empty edit of 2^31 - 1 ms (24 days):
// reading from time 0 hands out silence in the pieces asked for, not one
// array as long as the gap, and positions stay exact past 2^31 frames.
TEST(SoundFiles, ASoundThatStartsDaysLateReadsSilenceInPieces)
{
    TemporaryFolder folder;
    fx::Sound sound;
    sound.encoder = "aac";
    sound.container = "ipod";
    sound.frames = 48000;
    sound.startTicks = 2147483647LL * 48; // 2^31 - 1 ms at 48 kHz
    const std::string path = folder.file("late.m4a");
    ASSERT_EQ(fx::writeSound(path, sound), "");
    auto asset = Asset::open(path);
    ASSERT_TRUE(asset.ok());
    const int64_t first = audioFrame((*asset)->tracks(MediaType::audio).at(0)->timeRange.start);
    ASSERT_GT(first, int64_t(1) << 36) << "the empty edit was written";

    auto opened = AudioDecoder::open(path, -1, 2);
    ASSERT_TRUE(opened.ok());
    AudioDecoder& decoder = *opened.value();
    ASSERT_TRUE(decoder.seek(0).ok());
    std::vector<float> start;
    ASSERT_EQ(decoder.read(start, 4800).valueOr(-1), 4800);
    EXPECT_EQ(peak(start), 0.0);
    EXPECT_EQ(decoder.position(), 4800);

    ASSERT_TRUE(decoder.seek(first - 100).ok());
    std::vector<float> around;
    ASSERT_EQ(decoder.read(around, 100 + 9600).valueOr(-1), 100 + 9600);
    EXPECT_EQ(peak({around.begin(), around.begin() + 200}), 0.0) << "silence up to the first sample";
    EXPECT_NEAR(rms(around, 2, 0, 100 + 4800, 100 + 9600), kToneRMS, 0.02) << "then the sound";
    EXPECT_EQ(decoder.position(), first + 9600);
}

// Sound whose header states no length: FLAC, MP3 and WAV as encoders write
// them into a pipe (no sample count, no Xing header, sizes of 0xFFFFFFFF),
// and raw ADTS, which never states one. A length guessed from the bit rate
// made 3 s of variable-rate sound last 7 or 8 s, and a FLAC stream without
// its sample count lasted 0 s. Opened, each lasts as long as the sound it
// holds, which reading it whole gives.
TEST(SoundFiles, ASoundWhoseHeaderStatesNoLengthLastsAsLongAsItsSound)
{
    TemporaryFolder folder;
    const struct {
        const char* name;
        const char* encoder;
        const char* container;
        const char* extension;
        int rate;
        bool piped;
        int quality;
    } cases[] = {
        {"FLAC written to a pipe", "flac", "flac", "flac", 44100, true, -1},
        {"raw ADTS", "aac", "adts", "aac", 48000, false, -1},
        {"MP3 at a variable rate without a Xing header", "libmp3lame", "mp3", "mp3", 44100, true, 2},
        {"MP3 at a set rate without a Xing header", "libmp3lame", "mp3", "mp3", 44100, true, -1},
        {"WAV written to a pipe", "pcm_s16le", "wav", "wav", 48000, true, -1},
        {"Ogg Vorbis written to a pipe", "libvorbis", "ogg", "ogg", 44100, true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fx::Sound sound;
        sound.encoder = c.encoder;
        sound.container = c.container;
        sound.sampleRate = c.rate;
        sound.frames = 3LL * c.rate;
        sound.piped = c.piped;
        sound.quality = c.quality;
        sound.sample = [rate = c.rate](long long f, int) { return fx::quietThenNoise(f, rate); };
        const std::string path = folder.file(std::string("sound.") + c.extension);
        ASSERT_EQ(fx::writeSound(path, sound), "");

        auto asset = Asset::open(path);
        ASSERT_TRUE(asset.ok()) << asset.error().message();
        const AssetTrack& track = *(*asset)->tracks(MediaType::audio).at(0);
        auto whole = AudioDecoder::decodeAll(path, 1);
        ASSERT_TRUE(whole.ok()) << describe(whole.error());
        // Encoders add their priming and padding: the sound read is a little
        // longer than the three seconds given, and what the file holds.
        ASSERT_NEAR(double(whole->frames()), 3.0 * 48000, 0.1 * 48000);
        const int64_t soundEnd = whole->start + whole->frames();
        EXPECT_NEAR(double(audioFrame(track.timeRange.end())), double(soundEnd), 48.0)
            << "lasts " << track.timeRange.duration.seconds() << " s; its sound " << double(soundEnd) / 48000 << " s";
        EXPECT_EQ(audioFrame((*asset)->duration()), audioFrame(track.timeRange.end()));
        EXPECT_TRUE(AudioDecoder::verify(path, -1).ok());
    }
}

// A sound file that holds no sound at all (a FLAC stream written to a pipe,
// its header and not one frame) is damaged: it can't be opened as a sound of
// 0 s.
TEST(SoundFiles, ASoundFileWithoutASingleFrameIsRefused)
{
    TemporaryFolder folder;
    fx::Sound sound;
    sound.piped = true;
    sound.frames = 0;
    const std::string path = folder.file("empty.flac");
    ASSERT_EQ(fx::writeSound(path, sound), "");
    auto asset = Asset::open(path);
    ASSERT_FALSE(asset.ok()) << "opened lasting " << (*asset)->duration().seconds() << " s";
    EXPECT_EQ(asset.error().message(), "\u201C" "empty.flac\u201D is damaged or incomplete and can't be read.");
}

// A sound track whose edit list holds only an empty edit presents none of
// its samples: nothing of it is ever heard, and a reader finds nothing to
// decode. A movie holding one opens with its pictures and no sound, so that
// every reader and the export agree that it has none; a sound file holding
// nothing else is damaged.
TEST(SoundFiles, ASoundTrackWhoseEditListPresentsNothingIsNoSound)
{
    TemporaryFolder folder;
    fx::Movie movie;
    movie.audio = true;
    const std::string moviePath = folder.file("movie.mov");
    ASSERT_EQ(fx::write(moviePath, movie), "");
    const std::string soundPath = writeSound(folder, format("M4A"), 2.0);
    for (const std::string& path : {moviePath, soundPath}) {
        SCOPED_TRACE(path);
        auto whole = Asset::open(path);
        ASSERT_TRUE(whole.ok());
        ASSERT_EQ((*whole)->tracks(MediaType::audio).size(), 1u) << "written with sound";
        ASSERT_EQ(fx::hideSound(path), "");
    }

    auto opened = Asset::open(moviePath);
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    EXPECT_EQ((*opened)->tracks(MediaType::video).size(), 1u);
    EXPECT_TRUE((*opened)->tracks(MediaType::audio).empty())
        << "a sound track starting at " << (*opened)->tracks(MediaType::audio).at(0)->timeRange.start.seconds()
        << " s that no reader can read";

    auto refused = Asset::open(soundPath);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "\u201Csound.m4a\u201D is damaged or incomplete and can't be read.");
}

// A header that states a rate no recording has (2^30 samples a second, or 1)
// is damaged: refused when the file is opened, before any resampler is built
// for it. Sound at 1 Hz resampled to 48 kHz became 48,000 samples for each
// one read: a 10 KB file held the import for seconds and gigabytes. The
// highest and lowest real rates still open.
TEST(SoundFiles, SampleRatesNoRecordingHasAreRefusedWhenOpened)
{
    TemporaryFolder folder;
    const struct {
        uint32_t rate;
        bool opens;
    } cases[] = {{1, false},      {999, false},      {1000, true},        {4000, true},
                 {8000, true},   {192000, true},    {768000, true},      {1000000, false},
                 {1073741824, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        const std::string path = folder.file("rate.wav");
        // The plain 44-byte header of 16-bit mono PCM, stating the rate.
        testing::writeWav(path, int(c.rate), 1, 4800, [](int64_t f, int) { return 0.25 * std::sin(double(f) * 0.3); });
        auto asset = Asset::open(path);
        auto decoder = AudioDecoder::open(path, -1, 2);
        EXPECT_EQ(asset.ok(), c.opens);
        EXPECT_EQ(decoder.ok(), c.opens);
        if (c.opens) {
            EXPECT_TRUE(AudioDecoder::verify(path, -1).ok());
            continue;
        }
        ASSERT_FALSE(asset.ok());
        EXPECT_EQ(asset.error().message(), "\u201Crate.wav\u201D is damaged or incomplete and can't be read.");
        ASSERT_FALSE(decoder.ok());
        EXPECT_EQ(decoder.error(), AudioDecodeError::unreadable);
    }
}

// FLAC states the rate again in each frame header, and the decoder takes it
// from there: a stream whose STREAMINFO states 44,101 Hz but whose frames
// from the twentieth on state 1 Hz opens, reads its first twenty frames, and
// then reads as damaged, at once, rather than as more than an hour of sound
// for each frame, resampled 48,000 times over (gigabytes, a minute). Written
// to a pipe, it states no length, and the length found from its packets
// counts those frames as hours: the import's check reads there too.
TEST(SoundFiles, FramesThatStateARateNoRecordingHasAreDamaged)
{
    TemporaryFolder folder;
    for (const bool piped : {false, true}) {
        SCOPED_TRACE(piped ? "written to a pipe" : "written to a file");
        fx::Sound sound;
        sound.sampleRate = 44101; // stated in Hz in every frame header
        sound.channels = 1;
        sound.frames = 4 * 44101;
        sound.piped = piped;
        const std::string path = folder.file("restated.flac");
        ASSERT_EQ(fx::writeSound(path, sound), "");
        ASSERT_EQ(fx::restateFlacFrameRates(path, 20, 1), "");
        auto asset = Asset::open(path);
        ASSERT_TRUE(asset.ok()); // its header states 44,101 Hz

        auto opened = AudioDecoder::open(path, -1, 1);
        ASSERT_TRUE(opened.ok());
        std::vector<float> samples;
        Result<int64_t, AudioDecodeError> got = int64_t(0);
        do
            got = opened.value()->read(samples, 48000);
        while (got.ok() && got.value() > 0 && samples.size() < 10 * 48000);
        ASSERT_FALSE(got.ok()) << "read " << samples.size() / 48000.0 << " s of sound";
        EXPECT_EQ(got.error(), AudioDecodeError::damaged);
        // The encoder's blocks of 4,608 samples (105 ms at this rate).
        const double goodFrames = 20 * 4608 * 48000.0 / 44101;
        EXPECT_NEAR(double(samples.size()), goodFrames, 4800) << "the sound before";
        EXPECT_NEAR(rms(samples, 1, 0, 4800, 48000), kToneRMS, 0.01);

        const int64_t end = audioFrame((*asset)->tracks(MediaType::audio).at(0)->timeRange.end());
        auto checked = AudioDecoder::verify(path, -1, end);
        ASSERT_FALSE(checked.ok()) << "passed, lasting " << double(end) / 48000 << " s";
        EXPECT_EQ(checked.error(), AudioDecodeError::damaged);
    }
}

// Cut short after it was opened, a file whose header guesses its length from
// its size (raw ADTS, WAV) states the shorter length when opened again: only
// the file's lost bytes tell that the mix's sound is gone. A segment that
// runs past the end of a whole file still plays silence there. Playback
// hears the lost sound as silence and goes on with the other tracks.
TEST(SoundFiles, TheMixFailsOnAFileCutShortSinceItWasOpened)
{
    TemporaryFolder folder;
    const std::string other = folder.file("other.wav");
    testing::writeWav(other, 48000, 2, 4 * 48000, testing::tone(1000, 0.5, 48000));
    for (const std::string name : {"WAV", "ADTS"}) {
        SCOPED_TRACE(name);
        std::string path;
        std::function<void()> cutInHalf;
        if (name == "WAV") {
            // A plain 44-byte header, cut between two frames, so that what
            // is left reads cleanly to its end.
            path = folder.file("sound.wav");
            testing::writeWav(path, 48000, 2, 4 * 48000, testing::tone(1000, 0.5, 48000));
            cutInHalf = [&] { std::filesystem::resize_file(path, 44 + 2 * 48000 * 4); };
        } else {
            path = writeSound(folder, format(name), 4.0);
            cutInHalf = [&] { fx::cutShort(path, 0.5); };
        }
        auto asset = Asset::open(path);
        ASSERT_TRUE(asset.ok());
        const auto t = [](double s) { return Time::fromSeconds(s, 48000); };
        // Six seconds of a four-second file: the last two are silence.
        AudioTrackSegment segment{path, -1, {t(0), t(6)}, {t(0), t(6)}, *asset};
        {
            AudioMixRenderer whole({{8, {segment}}}, {}, 2);
            auto mixed = whole.render(6 * 48000);
            ASSERT_TRUE(mixed.ok()) << describe(mixed.error());
            EXPECT_NEAR(rms(mixed->samples, 2, 0, 48000, 3 * 48000), kToneRMS, 0.01);
            EXPECT_EQ(rms(mixed->samples, 2, 0, int64_t(4.2 * 48000), 6 * 48000), 0.0);
        }
        cutInHalf();
        AudioMixRenderer cut({{8, {segment}}}, {}, 2);
        auto mixed = cut.render(6 * 48000);
        ASSERT_FALSE(mixed.ok()) << "mixed with " << rms(mixed->samples, 2, 0, 3 * 48000, 4 * 48000)
                                 << " RMS over its fourth second";
        EXPECT_EQ(mixed.error(), AudioDecodeError::damaged);
        EXPECT_EQ(cut.failedPath(), path);

        AudioTrackSegment otherSegment{other, -1, {t(0), t(4)}, {t(0), t(4)}, nullptr};
        AudioMixRenderer playing({{8, {segment}}, {9, {otherSegment}}}, {}, 2);
        playing.hearUnreadableSourcesAsSilence();
        auto heard = playing.render(6 * 48000);
        ASSERT_TRUE(heard.ok());
        EXPECT_NEAR(rms(heard->samples, 2, 0, 3 * 48000, 4 * 48000), kToneRMS, 0.01) << "the other track alone";
        EXPECT_EQ(playing.position(), 6 * 48000);
        EXPECT_EQ(playing.failedPath(), path);
    }
}

} // namespace
} // namespace soundFileTests
} // namespace ravelmoss::av

#include "platform/av/Asset.h"
#include "platform/av/AssetReader.h"
#include "platform/av/AudioDecoder.h"
#include "platform/av/AudioMixRenderer.h"
#include "platform/av/Composition.h"
#include "platform/av/tests/AudioFixtures.h"
#include "platform/av/tests/DamageFixtures.h"
#include "platform/av/tests/Fixtures.h"
#include "platform/av/tests/HeardWhole.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace ravelmoss::av {
namespace damagedPacketTests {
namespace {

namespace fx = fixtures;
using testing::hearWhole;
using testing::largestDifference;
using testing::ReadThrough;
using testing::rms;
using testing::TemporaryFolder;

// The sound of the fixtures: 1.79 s of fx::writeSound's 1 kHz sine.
constexpr double kSeconds = 1.79;

fx::Sound adts(double seconds = kSeconds)
{
    fx::Sound sound;
    sound.encoder = "aac";
    sound.container = "adts";
    sound.frames = std::llround(seconds * 48000);
    return sound;
}

fx::Sound flac(bool piped)
{
    fx::Sound sound;
    sound.sampleRate = 44100; // resampled on reading
    sound.channels = 1;
    sound.frames = std::llround(kSeconds * 44100);
    sound.piped = piped;
    return sound;
}

double rmsOver(const AudioBuffer& buffer, int64_t from, int64_t to)
{
    return rms(buffer.samples, buffer.channels, 0, from - buffer.start, to - buffer.start);
}

int64_t at48k(int64_t samples, int rate) { return samples * 48000 / rate; }

// Sound that resumes at a sample of 44.1 kHz starts the resampler on a
// sample that lies between two of 48 kHz: up to half of one away from where
// the whole file's reading has it, 0.033 of the sine's amplitude of 0.5. A
// packet's sound out of its place by a packet or even a millisecond differs
// by 0.5 or more.
constexpr double kAfterTolerance = 0.05;

// The import's check of a sound file: its sound read at the start and over
// the last second of the length its header states or its packets give.
bool importCheck(const std::string& path)
{
    auto asset = Asset::open(path);
    if (!asset.ok())
        return false;
    const AssetTrack& track = *(*asset)->tracks(MediaType::audio).at(0);
    const int64_t end = audioFrame(track.timeRange.end());
    return AudioDecoder::verify(path, (*asset)->streamIndex(track.trackID), end).ok();
}

// One damaged packet, or a few together, in the middle of a sound: the
// decoder reports it (AAC when the frame is decoded, FLAC when its header is
// read), and the packet is heard as silence of its length, the sound after
// it at its own time, as players play it. Each reading compared with the
// whole file's: the same length, the same sound before and after the damage
// to the sample, silence over the damaged span. The whole sound failed as
// damaged, so that its waveform, captions, voice isolation and every export
// failed.
TEST(DamagedPackets, AreHeardAsSilenceOfTheirLengthWithTheSoundAfterAtItsTime)
{
    TemporaryFolder folder;
    const struct {
        const char* name;
        const char* extension;
        fx::Sound sound;
        std::function<std::string(const std::string&)> damage;
        // The damaged span in samples of the file's rate.
        int64_t from, to;
    } cases[] = {
        {"ADTS, one packet's payload zeroed", "aac", adts(),
         [](const std::string& p) { return fx::spoilAdtsFrames(p, 40, 1); }, 40 * 1024, 41 * 1024},
        {"ADTS, one byte changed at the start of a packet's payload", "aac", adts(),
         [](const std::string& p) { return fx::setAdtsPayloadByte(p, 40, 0xFF); }, 40 * 1024, 41 * 1024},
        // The packet's sound decodes; the bytes after it, an element no
        // stereo stream has, are refused when the decoder is asked for more.
        {"ADTS, bytes after a packet's sound that can't be decoded", "aac", adts(),
         [](const std::string& p) { return fx::appendToAdtsFrame(p, 40, {0x40, 0, 0, 0}); }, 41 * 1024, 41 * 1024},
        {"ADTS, three packets together", "aac", adts(),
         [](const std::string& p) { return fx::spoilAdtsFrames(p, 40, 3); }, 40 * 1024, 43 * 1024},
        // The encoder's FLAC frames hold 4,608 samples.
        {"FLAC, a frame in the middle stating an impossible channel layout", "flac", flac(false),
         [](const std::string& p) { return fx::restateFlacChannels(p, 9, 11); }, 9 * 4608, 10 * 4608},
        // Refused whole; or read for the 191 samples it states, the rest of
        // its data refused.
        {"FLAC written to a pipe, its first frame stating an odd block size past the largest its stream has",
         "flac", flac(true), [](const std::string& p) { return fx::restateFlacBlockSize(p, 0, 4609); }, 0, 4608},
        {"FLAC written to a pipe, its first frame stating an odd block size shorter than its data", "flac",
         flac(true), [](const std::string& p) { return fx::restateFlacBlockSize(p, 0, 191); }, 191, 4608},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string whole = folder.file(std::string("whole.") + c.extension);
        const std::string damaged = folder.file(std::string("damaged.") + c.extension);
        ASSERT_EQ(fx::writeSound(whole, c.sound), "");
        std::filesystem::copy_file(whole, damaged, std::filesystem::copy_options::overwrite_existing);
        ASSERT_EQ(c.damage(damaged), "");

        auto reference = AudioDecoder::decodeAll(whole, 2);
        ASSERT_TRUE(reference.ok());
        auto decoded = AudioDecoder::decodeAll(damaged, 2);
        if (!decoded.ok()) {
            ADD_FAILURE() << describe(decoded.error());
            continue;
        }
        const AudioBuffer& heard = decoded.value();
        const int64_t end = reference->start + reference->frames();
        EXPECT_EQ(heard.start, reference->start);
        EXPECT_NEAR(double(heard.start + heard.frames()), double(end), 2.0) << "the sound's end";

        const int rate = c.sound.sampleRate;
        const int64_t from = at48k(c.from, rate), to = at48k(c.to, rate);
        // The resampler's filter reaches a few dozen samples across each edge;
        // an AAC frame decoded after the gap overlaps the one before it.
        const int64_t settle = 2048;
        EXPECT_LT(rmsOver(heard, from + 48, to - 48), 1e-3) << "over the damaged span";
        EXPECT_LT(largestDifference(heard, *reference, reference->start, from - 48), 1e-3) << "before";
        EXPECT_LT(largestDifference(heard, *reference, to + settle, end), kAfterTolerance) << "after";

        // The import's check passes, as it did.
        EXPECT_TRUE(importCheck(damaged));
    }
}

// FFmpeg's FLAC parser takes a second frame whose header can't be read into
// the first's packet and stamps that packet with the second frame's time:
// the file's sound starts there (so its asset says), the first frame heard
// in the second's place, as a player plays it. From the third frame on, the
// sound is at its time and its end where it was.
TEST(DamagedPackets, AFlacWhoseSecondFrameStatesAnImpossibleLayoutReadsOnAtItsTime)
{
    TemporaryFolder folder;
    const std::string whole = folder.file("whole.flac"), damaged = folder.file("damaged.flac");
    ASSERT_EQ(fx::writeSound(whole, flac(false)), "");
    std::filesystem::copy_file(whole, damaged);
    ASSERT_EQ(fx::restateFlacChannels(damaged, 1, 11), "");

    auto reference = AudioDecoder::decodeAll(whole, 2);
    ASSERT_TRUE(reference.ok());
    auto decoded = AudioDecoder::decodeAll(damaged, 2);
    ASSERT_TRUE(decoded.ok()) << describe(decoded.error());
    const int64_t end = reference->start + reference->frames();
    EXPECT_NEAR(double(decoded->start + decoded->frames()), double(end), 2.0) << "the sound's end";
    EXPECT_LT(largestDifference(*decoded, *reference, at48k(2 * 4608, 44100) + 2048, end), kAfterTolerance)
        << "the third frame on";
    EXPECT_NEAR(rmsOver(*decoded, decoded->start, decoded->start + 4800), 0.5 / M_SQRT2, 0.01) << "the first frame";
    EXPECT_TRUE(importCheck(damaged));
}

// A seek near a damaged packet lands exactly: into its span, the silence up
// to the next packet's time and then the sound; just past it (the damaged
// packet among those decoded first to settle the decoder), what reading the
// whole file gives there.
TEST(DamagedPackets, SeeksAcrossADamagedPacketLandExactly)
{
    TemporaryFolder folder;
    const std::string path = folder.file("damaged.aac");
    ASSERT_EQ(fx::writeSound(path, adts()), "");
    ASSERT_EQ(fx::spoilAdtsFrames(path, 40, 1), "");
    auto all = AudioDecoder::decodeAll(path, 2);
    ASSERT_TRUE(all.ok()) << describe(all.error());
    const int64_t spanEnd = 41 * 1024;
    ASSERT_LT(rmsOver(*all, 40 * 1024, spanEnd), 1e-4);

    auto opened = AudioDecoder::open(path, -1, 2);
    ASSERT_TRUE(opened.ok());
    AudioDecoder& decoder = *opened.value();
    for (const int64_t target : {int64_t(40 * 1024 + 500), spanEnd + 100, spanEnd + 2000, int64_t(20000)}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(decoder.seek(target).ok());
        std::vector<float> part;
        auto got = decoder.read(part, 4000);
        ASSERT_TRUE(got.ok()) << describe(got.error());
        ASSERT_EQ(got.value(), 4000);
        EXPECT_EQ(decoder.position(), target + 4000);
        for (int64_t i = 0; i < 4000; ++i)
            ASSERT_NEAR(part[size_t(2 * i)], all->samples[size_t(2 * (target + i - all->start))], 5e-4)
                << "frame " << i;
    }
}

// Where nothing can be decoded to the end, the sound there is lost: damage,
// as a file cut short is: two or more damaged packets with nothing
// decodable after them. The last packet alone damaged is a file whose
// writing stopped within it: the sound ends where that packet begins, as
// players end it. Damage in the middle, however long, is silence with the
// sound after it (LongDamage in SoundTimeTests). The import's check reads
// the start and the last second: it finds a damaged end, and so does every
// reading.
TEST(DamagedPackets, NothingDecodableToTheEndIsDamage)
{
    TemporaryFolder folder;
    // Packets of 1,024 samples (21.3 ms) from `first` (from the end when
    // negative), `count` of them (to the end when 0).
    const struct {
        const char* name;
        int first, count;
        bool reads;
        bool passesImport;
    } cases[] = {
        {"1.5 s of packets in the middle", 40, 70, true, true},
        {"0.9 s of packets in the middle", 40, 42, true, true},
        {"everything after 1 s", 47, 0, false, false},
        {"the last 0.3 s", -14, 0, false, false},
        {"the last two packets", -2, 0, false, false},
        {"the last packet", -1, 0, true, true},
    };
    const std::string whole = folder.file("whole.aac");
    ASSERT_EQ(fx::writeSound(whole, adts(3.0)), "");
    auto reference = AudioDecoder::decodeAll(whole, 2);
    ASSERT_TRUE(reference.ok());
    const int packets = int(reference->frames() / 1024);
    ASSERT_EQ(reference->frames(), packets * 1024);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file("damaged.aac");
        std::filesystem::copy_file(whole, path, std::filesystem::copy_options::overwrite_existing);
        const int first = c.first < 0 ? packets + c.first : c.first;
        ASSERT_EQ(fx::spoilAdtsFrames(path, size_t(first), size_t(c.count ? c.count : packets - first)), "");
        auto decoded = AudioDecoder::decodeAll(path, 2);
        ASSERT_EQ(decoded.ok(), c.reads) << (decoded.ok() ? "read whole" : describe(decoded.error()));
        if (decoded.ok()) {
            // A damaged tail is left out; one in the middle is silence.
            const int lost = c.count ? 0 : packets - first;
            EXPECT_EQ(decoded->frames(), reference->frames() - lost * 1024);
        } else {
            EXPECT_EQ(decoded.error(), AudioDecodeError::damaged);
        }
        EXPECT_EQ(importCheck(path), c.passesImport);
    }

    // A FLAC file whose second half is noise stays damaged, whether or not
    // its header states its length.
    for (const bool piped : {false, true}) {
        SCOPED_TRACE(piped ? "FLAC written to a pipe, noise from its middle" : "FLAC, noise from its middle");
        const std::string path = folder.file("noise.flac");
        ASSERT_EQ(fx::writeSound(path, flac(piped)), "");
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        const auto size = std::filesystem::file_size(path);
        file.seekp(std::streamoff(size / 2));
        uint32_t x = 12345;
        for (auto i = size / 2; i < size; ++i) {
            x = x * 1664525u + 1013904223u;
            file.put(char(x >> 24));
        }
        file.close();
        auto decoded = AudioDecoder::decodeAll(path, 2);
        ASSERT_FALSE(decoded.ok()) << "read as " << decoded->frames() / 48000.0 << " s";
        EXPECT_EQ(decoded.error(), AudioDecodeError::damaged);
        EXPECT_FALSE(importCheck(path));
    }
}

// A sound whose file states no length of its own (raw ADTS, FLAC written to
// a pipe) lasts as long as its data: cut short, even within a packet, it
// ends where its last whole packet ends, and reads and imports so, as
// players play it. Cut short of a length it states, it stays damaged
// (SoundFiles.ASoundCutShortOfItsStatedLengthIsDamaged).
TEST(DamagedPackets, ASoundThatStatesNoLengthCutWithinAPacketEndsWhereItsDataDoes)
{
    TemporaryFolder folder;
    const struct {
        const char* name;
        fx::Sound sound;
        const char* extension;
        double keep; // of the file's bytes
    } cases[] = {
        {"ADTS without its last 50 bytes", adts(3.0), "aac", -50},
        {"ADTS cut in half", adts(3.0), "aac", 0.5},
        {"FLAC written to a pipe, cut in half", flac(true), "flac", 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string whole = folder.file(std::string("whole.") + c.extension);
        ASSERT_EQ(fx::writeSound(whole, c.sound), "");
        auto reference = AudioDecoder::decodeAll(whole, 2);
        ASSERT_TRUE(reference.ok());
        const std::string cut = folder.file(std::string("cut.") + c.extension);
        std::filesystem::copy_file(whole, cut, std::filesystem::copy_options::overwrite_existing);
        const auto size = std::filesystem::file_size(cut);
        std::filesystem::resize_file(cut, c.keep < 0 ? size - std::uintmax_t(-c.keep) : std::uintmax_t(double(size) * c.keep));

        auto decoded = AudioDecoder::decodeAll(cut, 2);
        ASSERT_TRUE(decoded.ok()) << describe(decoded.error());
        // What is there is the whole file's sound, sample for sample, ending
        // no later than the bytes do. Not much earlier either, though FLAC's
        // parser hands the last few frames before a cut over as one packet,
        // which decodes only in its first frame.
        const double kept = c.keep < 0 ? 1.0 : c.keep;
        EXPECT_LT(decoded->frames(), double(reference->frames()) * kept + 1000);
        EXPECT_GT(decoded->frames(), double(reference->frames()) * kept * 0.5);
        // The resampler's last few samples end the sound early rather than lead on.
        EXPECT_LT(largestDifference(*decoded, *reference, decoded->start, decoded->start + decoded->frames() - 100), 1e-4);
        EXPECT_TRUE(importCheck(cut)) << "refused at import";
    }
}

// An export reads its sound through the composition's audio mix, voice
// isolation through the asset's sound track: a project holding a sound with
// a damaged packet exports with a gap there, and the sound is isolated so,
// the rest of the sound at its time; so does one whose sound is lost for
// more than a second in the middle (a MOV's AAC packets zeroed for 1.1 s),
// whose every export failed naming it.
TEST(DamagedPackets, TheExportsMixAndTheTracksReadingHearTheGapAndTheSoundAfterAtItsTime)
{
    TemporaryFolder folder;
    fx::Sound mov;
    mov.encoder = "aac";
    mov.container = "mov";
    mov.frames = 7 * 48000;
    const struct {
        const char* name;
        const char* extension;
        fx::Sound sound;
        std::function<std::string(const std::string&)> damage;
        // The damaged span, in packets of 1,024 samples from the sound's
        // start (a MOV's edit list leaves out the encoder's first packet).
        int from, to;
    } cases[] = {
        {"ADTS, one packet", "aac", adts(), [](const std::string& p) { return fx::spoilAdtsFrames(p, 40, 1); }, 40, 41},
        {"MOV, 52 packets", "mov", mov, [](const std::string& p) { return fx::zeroSoundPackets(p, 211, 52); }, 210,
         262},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string whole = folder.file(std::string("whole.") + c.extension);
        const std::string damaged = folder.file(std::string("x.") + c.extension);
        ASSERT_EQ(fx::writeSound(whole, c.sound), "");
        std::filesystem::copy_file(whole, damaged, std::filesystem::copy_options::overwrite_existing);
        ASSERT_EQ(c.damage(damaged), "");
        auto reference = AudioDecoder::decodeAll(whole, 2);
        ASSERT_TRUE(reference.ok());
        ASSERT_EQ(reference->start, 0);

        auto asset = Asset::open(damaged);
        ASSERT_TRUE(asset.ok());
        const AssetTrack& sound = *(*asset)->tracks(MediaType::audio).at(0);
        for (const ReadThrough through : {ReadThrough::mix, ReadThrough::track}) {
            SCOPED_TRACE(through == ReadThrough::mix ? "the composition's mix" : "the asset's track");
            const auto whole = hearWhole(*asset, sound, through, 2);
            ASSERT_EQ(whole.refused, "");
            EXPECT_EQ(whole.status, AssetReaderStatus::completed);
            const AudioBuffer& heard = whole.sound;
            EXPECT_NEAR(double(heard.frames()), double(reference->frames()), 48.0);
            EXPECT_LT(rmsOver(heard, c.from * 1024 + 48, c.to * 1024 - 48), 1e-3) << "over the damaged packets";
            EXPECT_LT(largestDifference(heard, *reference, 0, c.from * 1024), 1e-3) << "before";
            EXPECT_LT(largestDifference(heard, *reference, (c.to + 2) * 1024, heard.frames()), 0.01) << "after";
        }
    }
}

// An Opus file states its length in its last page's granule position. One
// of 2^63 - 1 is a length no sound reaches, as one of 2^40 is: both are
// refused by the import's check, which reads the last second of what is
// stated. 2^63 - 1 was taken for "no length stated", and the file imported
// lasting 192,153,584,101,141 s. The file as written passes.
TEST(DamagedPackets, AnOpusFileStatingAnEndNoSoundReachesIsRefused)
{
    TemporaryFolder folder;
    fx::Sound sound;
    sound.encoder = "libopus";
    sound.container = "opus";
    sound.frames = 2 * 48000;
    const struct {
        const char* name;
        uint64_t granule;
        bool passes;
    } cases[] = {
        {"as written", 0, true},
        {"2^40", uint64_t(1) << 40, false},
        {"2^63 - 1", (uint64_t(1) << 63) - 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file("sound.opus");
        ASSERT_EQ(fx::writeSound(path, sound), "");
        if (c.granule) {
            ASSERT_EQ(fx::restateLastOggGranule(path, c.granule), "");
        }
        auto asset = Asset::open(path);
        ASSERT_TRUE(asset.ok()) << asset.error().message();
        const AssetTrack& track = *(*asset)->tracks(MediaType::audio).at(0);
        const int64_t end = audioFrame(track.timeRange.end());
        auto checked = AudioDecoder::verify(path, (*asset)->streamIndex(track.trackID), end);
        EXPECT_EQ(checked.ok(), c.passes) << "lasting " << track.timeRange.duration.seconds() << " s";
        if (!checked.ok()) {
            EXPECT_EQ(checked.error(), AudioDecodeError::damaged);
        }
    }
}

} // namespace
} // namespace damagedPacketTests
} // namespace ravelmoss::av

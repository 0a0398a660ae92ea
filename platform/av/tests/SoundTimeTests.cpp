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

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace ravelmoss::av {
namespace soundTimeTests {
namespace {

namespace fx = fixtures;
using testing::hearWhole;
using testing::largestDifference;
using testing::ReadThrough;
using testing::TemporaryFolder;

// Bursts of a 1 kHz tone at 0.5, 40 ms long, one every 250 ms from 0.1 s,
// silence between: each burst's onset is a time that can be found to the
// sample in any decoding, lossy or not.
double bursts(long long frame, int rate)
{
    const long long phase = frame % (rate / 4) - rate / 10;
    if (phase < 0 || phase >= rate / 25)
        return 0;
    return 0.5 * std::sin(2 * M_PI * 1000.0 * double(phase) / rate);
}

fx::Sound sound(const char* encoder, const char* container, int rate, double seconds, bool piped = false)
{
    fx::Sound s;
    s.encoder = encoder;
    s.container = container;
    s.sampleRate = rate;
    s.frames = std::llround(seconds * rate);
    s.piped = piped;
    s.sample = [rate](long long frame, int) { return bursts(frame, rate); };
    return s;
}

// A tone at 0.5 gliding up from 200 Hz by 80 Hz a second: no stretch of it
// is like another, so that sound heard anywhere but at its time differs
// from the whole file's sample by sample.
double glide(long long frame, int rate)
{
    const double t = double(frame) / rate;
    return 0.5 * std::sin(2 * M_PI * (200 * t + 40 * t * t));
}

fx::Sound gliding(const char* encoder, const char* container, double seconds)
{
    fx::Sound s = sound(encoder, container, 48000, seconds);
    s.sample = [](long long frame, int) { return glide(frame, 48000); };
    return s;
}

// How long the import says a file's sound lasts, in 48 kHz frames; -1 when
// it isn't taken.
int64_t importedLength(const std::string& path)
{
    auto asset = Asset::open(path);
    if (!asset.ok() || (*asset)->tracks(MediaType::audio).empty())
        return -1;
    return audioFrame((*asset)->tracks(MediaType::audio).at(0)->timeRange.end());
}

// The 48 kHz frames (of the stream's time) where a burst begins: a sample
// past 0.2 after 20 ms with none.
std::vector<int64_t> onsets(const AudioBuffer& buffer)
{
    std::vector<int64_t> found;
    int64_t quiet = 0;
    for (int64_t i = 0; i < buffer.frames(); ++i) {
        const float x = buffer.samples[size_t(i * buffer.channels)];
        if (std::fabs(x) > 0.2f) {
            if (quiet >= 960)
                found.push_back(buffer.start + i);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return found;
}

// The onsets of `heard` from `from` on that lie more than a millisecond from
// every onset of `clean`, and those of `clean` that `heard` lacks, in words;
// empty when each is where it was.
std::string misplacedOnsets(const AudioBuffer& heard, const AudioBuffer& clean, int64_t from, int64_t to = INT64_MAX,
                            int64_t tolerance = 48)
{
    const std::vector<int64_t> a = onsets(heard), b = onsets(clean);
    // The onset of `in` nearest to `t`, or -1 when it has none.
    const auto nearest = [](const std::vector<int64_t>& in, int64_t t) {
        int64_t best = -1;
        for (int64_t x : in)
            if (best < 0 || std::llabs(x - t) < std::llabs(best - t))
                best = x;
        return best;
    };
    const auto far = [&](const std::vector<int64_t>& in, int64_t t) {
        const int64_t n = nearest(in, t);
        return n < 0 || std::llabs(n - t) > tolerance;
    };
    std::ostringstream out;
    int shown = 0;
    for (int64_t t : b)
        if (t >= from && t < to && far(a, t) && shown++ < 3)
            out << "the burst at " << t / 48000.0 << " s is heard nearest at " << nearest(a, t) / 48000.0 << " s; ";
    for (int64_t t : a)
        if (t >= from && t < to && far(b, t) && shown++ < 6)
            out << "a burst at " << t / 48000.0 << " s that the file doesn't hold; ";
    return out.str();
}

// What the import checks of a sound file: its start, and the last second of
// the length its header states or its packets give.
bool importCheck(const std::string& path)
{
    auto asset = Asset::open(path);
    if (!asset.ok())
        return false;
    const AssetTrack& track = *(*asset)->tracks(MediaType::audio).at(0);
    return AudioDecoder::verify(path, (*asset)->streamIndex(track.trackID), audioFrame(track.timeRange.end())).ok();
}

struct DamageCase {
    const char* name;
    fx::Sound sound;
    const char* extension;
    std::function<std::string(const std::string&)> damage;
    // From where (seconds) every burst must be heard at its time, and how
    // near (48 kHz frames).
    double after;
    int64_t tolerance = 48;
};

// Damage done to each kind of sound file, written by the test. Ogg pages last
// about a second; FLAC frames 4,608 samples; ADTS packets 1,024 samples,
// MP3 frames 1,152.
std::vector<DamageCase> damageCases()
{
    const auto page = [](const std::string& p, double seconds) {
        return fx::oggPageReaching(p, std::llround(seconds * 48000));
    };
    return {
        {"Vorbis, a page that no longer reads", sound("libvorbis", "ogg", 48000, 6), "ogg",
         [=](const std::string& p) { return fx::changeOggPageByte(p, page(p, 2.5)); }, 3.6},
        // A Vorbis packet decoded after a block other than the one it was
        // made after holds less than its packet states, the part missing at
        // its start: its end places it. The sound after a zeroed page came
        // 448 samples early (186.7 ms before that, or failed as damaged),
        // after one zeroed packet 896 early, while seeks past them had it on
        // time.
        {"Vorbis, a page zeroed, its checksum made good", sound("libvorbis", "ogg", 48000, 6), "ogg",
         [=](const std::string& p) { return fx::zeroOggPage(p, page(p, 2.5)); }, 3.0},
        {"Vorbis, one packet zeroed, its checksum made good", sound("libvorbis", "ogg", 48000, 6), "ogg",
         [=](const std::string& p) { return fx::zeroOggPacket(p, page(p, 2.5), 2); }, 2.2},
        {"Opus, a page that no longer reads", sound("libopus", "opus", 48000, 6), "opus",
         [=](const std::string& p) { return fx::changeOggPageByte(p, page(p, 2.5)); }, 3.05},
        {"Opus, a page zeroed, its checksum made good", sound("libopus", "opus", 48000, 6), "opus",
         [=](const std::string& p) { return fx::zeroOggPage(p, page(p, 2.5)); }, 3.6},
        {"Opus, a packet claiming twice its samples", sound("libopus", "opus", 48000, 6), "opus",
         [=](const std::string& p) { return fx::doubleOpusPacket(p, page(p, 2.5)); }, 3.6},
        {"Opus, a page in the middle stating the granule 2^63 - 1", sound("libopus", "opus", 48000, 6), "opus",
         [=](const std::string& p) { return fx::restateOggGranule(p, page(p, 2.5), INT64_MAX); }, 3.6},
        // A page read as another stream's is dropped by the demuxer, and one
        // written twice hands its packets over again with times already
        // heard: the sound after the first came early by the page, after
        // the second late by it.
        {"Vorbis, a page's stream serial changed, its checksum made good", sound("libvorbis", "ogg", 48000, 6), "ogg",
         [=](const std::string& p) { return fx::changeOggSerial(p, page(p, 2.5)); }, 3.6},
        {"Vorbis, a page written twice", sound("libvorbis", "ogg", 48000, 6), "ogg",
         [=](const std::string& p) { return fx::repeatOggPage(p, page(p, 2.5)); }, 1.0},
        {"Opus, a page written twice", sound("libopus", "opus", 48000, 6), "opus",
         [=](const std::string& p) { return fx::repeatOggPage(p, page(p, 2.5)); }, 1.0},
        {"FLAC, one frame removed", sound("flac", "flac", 44100, 4), "flac",
         [](const std::string& p) { return fx::removeFlacFrames(p, 15, 1); }, 1.8},
        {"FLAC, three frames removed", sound("flac", "flac", 44100, 4), "flac",
         [](const std::string& p) { return fx::removeFlacFrames(p, 15, 3); }, 2.0},
        {"FLAC written to a pipe, three frames removed", sound("flac", "flac", 44100, 4, true), "flac",
         [](const std::string& p) { return fx::removeFlacFrames(p, 15, 3); }, 2.0},
        // A FLAC frame whose header states another rate than its stream's
        // holds no sound of the stream's time: the sound after one stating
        // 8 kHz came 234 ms early, after one stating 32 kHz 11 ms late.
        {"FLAC, frame 15 stating 8 kHz", sound("flac", "flac", 44100, 4), "flac",
         [](const std::string& p) { return fx::restateFlacFrameRate(p, 15, 4); }, 1.8},
        {"FLAC written to a pipe, frame 15 stating 32 kHz", sound("flac", "flac", 44100, 4, true), "flac",
         [](const std::string& p) { return fx::restateFlacFrameRate(p, 15, 8); }, 1.8},
    };
}

// Sound after data that was lost, whether the demuxer dropped it (a page
// whose checksum fails, frames cut out) or the decoder made more or less of
// it than it held (a zeroed page, a packet claiming more samples), is heard
// at the time its container states: every burst after the damage within a
// millisecond of where the whole file has it, and the sound as long as the
// whole file's. The sound after closed up on what was lost, so that it came
// early by the length lost, and a file that states its length read short of
// it and failed as damaged.
TEST(SoundAfterLostData, IsHeardAtTheTimeItsContainerStates)
{
    TemporaryFolder folder;
    for (const DamageCase& c : damageCases()) {
        SCOPED_TRACE(c.name);
        const std::string whole = folder.file(std::string("whole.") + c.extension);
        const std::string damaged = folder.file(std::string("damaged.") + c.extension);
        ASSERT_EQ(fx::writeSound(whole, c.sound), "");
        std::filesystem::copy_file(whole, damaged, std::filesystem::copy_options::overwrite_existing);
        ASSERT_EQ(c.damage(damaged), "");

        auto clean = AudioDecoder::decodeAll(whole, 1);
        ASSERT_TRUE(clean.ok());
        ASSERT_GT(onsets(*clean).size(), size_t(4 * (c.sound.frames / c.sound.sampleRate) - 1)) << "the clean file's bursts";
        auto heard = AudioDecoder::decodeAll(damaged, 1);
        if (!heard.ok()) {
            ADD_FAILURE() << describe(heard.error());
            continue;
        }
        EXPECT_EQ(misplacedOnsets(*heard, *clean, std::llround(c.after * 48000), INT64_MAX, c.tolerance), "");
        EXPECT_NEAR(double(heard->start + heard->frames()), double(clean->start + clean->frames()), 1152.0)
            << "the sound's end";
        EXPECT_TRUE(importCheck(damaged)) << "refused at import";
    }
}

// Damage of any length in the middle of a sound, with sound decoded after
// it, is heard as silence of its length, the sound after it at its time, as
// players play it; stretches of more than a second are reported where they
// lie, so that the user can be told. 52 AAC packets zeroed (1.1 s) in a MOV
// or MP4 imported, then failed as damaged in every reading and export while
// 42 (0.9 s) passed. AAC packets last 1,024 samples; the MP4 muxer's edit
// list starts the sound one packet (the encoder's priming) after the first.
TEST(LongDamage, IsHeardAsSilenceWithTheSoundAfterAtItsTimeAndReportedWhereItLies)
{
    TemporaryFolder folder;
    const struct {
        const char* name;
        fx::Sound sound;
        const char* extension;
        int first, count;
        int64_t lostFrom; // the first lost sample, 48 kHz
        bool reported;
    } cases[] = {
        {"MOV, 1.1 s of AAC packets zeroed at 4.5 s", sound("aac", "mov", 48000, 7), "mov", 211, 52, 210 * 1024, true},
        {"MP4, 1.1 s of AAC packets zeroed at 4.5 s", sound("aac", "mp4", 48000, 7), "mp4", 211, 52, 210 * 1024, true},
        {"MOV, 0.9 s of AAC packets zeroed at 4.5 s", sound("aac", "mov", 48000, 7), "mov", 211, 42, 210 * 1024, false},
        {"ADTS, 2 s of packets zeroed at 2 s", sound("aac", "adts", 48000, 7), "aac", 94, 94, 94 * 1024, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string whole = folder.file(std::string("whole.") + c.extension);
        const std::string damaged = folder.file(std::string("damaged.") + c.extension);
        ASSERT_EQ(fx::writeSound(whole, c.sound), "");
        std::filesystem::copy_file(whole, damaged, std::filesystem::copy_options::overwrite_existing);
        ASSERT_EQ(fx::zeroSoundPackets(damaged, c.first, c.count), "");
        auto clean = AudioDecoder::decodeAll(whole, 1);
        ASSERT_TRUE(clean.ok());

        auto opened = AudioDecoder::open(damaged, -1, 1);
        ASSERT_TRUE(opened.ok());
        AudioBuffer heard;
        heard.channels = 1;
        for (;;) {
            auto got = (*opened)->read(heard.samples, 48000);
            ASSERT_TRUE(got.ok()) << describe(got.error()) << " at " << (*opened)->position() / 48000.0 << " s";
            if (got.value() == 0)
                break;
        }
        heard.start = clean->start;
        const int64_t lostTo = c.lostFrom + int64_t(c.count) * 1024;
        EXPECT_EQ(misplacedOnsets(heard, *clean, 0, c.lostFrom), "") << "before";
        EXPECT_EQ(misplacedOnsets(heard, *clean, lostTo + 2048), "") << "after";
        EXPECT_LT(testing::rms(heard.samples, 1, 0, c.lostFrom + 1024 - heard.start, lostTo - heard.start), 1e-3)
            << "the lost stretch is silent";
        EXPECT_NEAR(double(heard.frames()), double(clean->frames()), 48.0);

        const std::vector<LostSound>& lost = (*opened)->lostSound();
        if (!c.reported) {
            EXPECT_TRUE(lost.empty());
        } else {
            ASSERT_EQ(lost.size(), 1u);
            // Within a packet: the decoder's window reaches into the next.
            EXPECT_NEAR(double(lost[0].start), double(c.lostFrom), 1024.0);
            EXPECT_NEAR(double(lost[0].length), double(c.count) * 1024, 1024.0);
        }
        EXPECT_TRUE(importCheck(damaged)) << "refused at import";
    }
}

// A sample table may time one sample of sound other than the 1,024 samples
// its AAC frame holds (a writer's slip, a damaged table): the samples after
// it lie where the table puts them, later or earlier by the difference, and
// are heard there, as the pictures beside them are shown by the same table.
// A gap is silence, told where it is over a second long; sound put back
// over what was heard loses the overlap. The reading lasts what the track
// states, and seeks and the export's mix read what the whole reading has.
// One sample lasting 49,152 in a MOV, MP4 or M4A imported, then failed as
// damaged in the waveform and every export; one lasting 512 was heard 512
// samples later than every seek had it. The MP4 muxer's edit list starts
// the sound one packet (the encoder's priming) after the first.
TEST(SoundTimedByItsTable, IsHeardWhereTheTablePutsItInEveryReading)
{
    TemporaryFolder folder;
    const struct {
        const char* name;
        const char* container;
        const char* extension;
        std::uint32_t sample, duration;
        bool reported; // the gap is told
    } cases[] = {
        {"MOV, sample 167 lasting 49,152", "mov", "mov", 167, 49152, true},
        {"MP4, sample 167 lasting 49,152", "mp4", "mp4", 167, 49152, true},
        {"M4A, sample 167 lasting 49,152", "ipod", "m4a", 167, 49152, true},
        {"MOV, sample 167 lasting 512", "mov", "mov", 167, 512, false},
        {"MOV, sample 167 lasting 0", "mov", "mov", 167, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string whole = folder.file(std::string("whole.") + c.extension);
        const std::string retimed = folder.file(std::string("retimed.") + c.extension);
        ASSERT_EQ(fx::writeSound(whole, sound("aac", c.container, 48000, 6)), "");
        std::filesystem::copy_file(whole, retimed, std::filesystem::copy_options::overwrite_existing);
        ASSERT_EQ(fx::setSampleDuration(retimed, "soun", c.sample, c.duration), "");
        auto clean = AudioDecoder::decodeAll(whole, 1);
        ASSERT_TRUE(clean.ok());
        ASSERT_EQ(clean->start, 0);
        // The clean sound as the table now places it: from where the
        // retimed sample ends on, later (or earlier) by the difference.
        const int64_t shift = int64_t(c.duration) - 1024;
        const int64_t after = int64_t(c.sample) * 1024; // where the sample after it was, past the priming
        AudioBuffer placed = *clean;
        placed.start += shift;

        auto asset = Asset::open(retimed);
        ASSERT_TRUE(asset.ok());
        const AssetTrack& track = *(*asset)->tracks(MediaType::audio).at(0);
        const int64_t end = audioFrame(track.timeRange.end());
        EXPECT_TRUE(importCheck(retimed)) << "refused at import";

        auto opened = AudioDecoder::open(retimed, -1, 1);
        ASSERT_TRUE(opened.ok());
        AudioBuffer heard;
        heard.channels = 1;
        std::string failed;
        for (;;) {
            auto got = (*opened)->read(heard.samples, 48000);
            if (!got.ok())
                failed = std::string(describe(got.error())) + " at " + std::to_string((*opened)->position() / 48000.0);
            if (!got.ok() || got.value() == 0)
                break;
        }
        if (!failed.empty()) {
            ADD_FAILURE() << failed;
            continue;
        }
        EXPECT_EQ(misplacedOnsets(heard, *clean, 0, after - 1024), "") << "before";
        EXPECT_EQ(misplacedOnsets(heard, placed, after + std::max<int64_t>(shift, 0) + 1024, end), "") << "after";
        EXPECT_NEAR(double(heard.frames()), double(end), 1024.0) << "the reading's length";
        const std::vector<LostSound>& lost = (*opened)->lostSound();
        if (c.reported) {
            ASSERT_EQ(lost.size(), 1u);
            EXPECT_NEAR(double(lost[0].start), double(after), 1024.0);
            EXPECT_NEAR(double(lost[0].length), double(shift), 1024.0);
        } else {
            EXPECT_TRUE(lost.empty());
        }

        // Seeks before, into and after the gap read what the whole reading
        // has there.
        for (const double seconds : {3.0, 3.6, 4.0, 4.7, 5.5}) {
            SCOPED_TRACE(::testing::Message() << "sought to " << seconds << " s");
            const int64_t target = std::llround(seconds * 48000);
            ASSERT_TRUE((*opened)->seek(target).ok());
            AudioBuffer part;
            part.channels = 1;
            part.start = target;
            auto got = (*opened)->read(part.samples, 19200);
            ASSERT_TRUE(got.ok()) << describe(got.error());
            EXPECT_EQ(misplacedOnsets(part, heard, target, target + got.value()), "");
        }

        // The export's mix of the item.
        const auto mixed = hearWhole(*asset, track, ReadThrough::mix, 1);
        ASSERT_EQ(mixed.refused, "");
        EXPECT_EQ(mixed.status, AssetReaderStatus::completed);
        EXPECT_NEAR(double(mixed.sound.frames()), double(end), 48.0) << "the mix's length";
        EXPECT_EQ(misplacedOnsets(mixed.sound, heard, 0, end), "") << "the mix";
    }
}

struct GapCase {
    const char* name;
    fx::Sound sound;
    const char* extension;
    std::function<std::string(const std::string&)> damage;
    // Where the gap lies in the damaged file's time, and how much later than
    // in the whole file the sound after it lies there, in 48 kHz frames.
    int64_t gapFrom, gapTo, shift;
};

// Reads the damaged file a second at a time through its gap, with room in
// memory for 64 MiB more than the decoder took to open, and checks what it
// hears; returns 0 when all is as it should be, after saying on the error
// output what isn't.
int readThroughGap(const GapCase& c, const std::string& damaged, const std::string& whole)
{
    const int64_t end = importedLength(damaged);
    auto opened = AudioDecoder::open(damaged, -1, 1);
    if (end <= c.gapTo || !opened.ok()) {
        std::fprintf(stderr, "not imported, or not opened\n");
        return 2;
    }
    AudioDecoder& decoder = **opened;
    // The sound from a second after the gap to the end.
    AudioBuffer after;
    after.channels = 1;
    after.start = c.gapTo + 48000;
    after.samples.reserve(size_t(end - after.start));
    std::vector<float> piece;
    piece.reserve(48000);
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(64) << 20);
    if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0)
        return 3;
    double loudestInGap = 0;
    try {
        for (;;) {
            piece.clear();
            const int64_t from = decoder.position();
            auto got = decoder.read(piece, 48000);
            if (!got.ok()) {
                std::fprintf(stderr, "%s at %.3f s\n", std::string(describe(got.error())).c_str(), from / 48000.0);
                return 1;
            }
            if (got.value() == 0)
                break;
            for (int64_t i = 0; i < got.value(); ++i) {
                const int64_t frame = from + i;
                if (frame >= c.gapFrom + 4800 && frame < c.gapTo - 4800)
                    loudestInGap = std::max(loudestInGap, double(std::fabs(piece[size_t(i)])));
                if (frame >= after.start && after.samples.size() < after.samples.capacity())
                    after.samples.push_back(piece[size_t(i)]);
            }
        }
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "out of the memory allowed at %.3f s\n", decoder.position() / 48000.0);
        return 1;
    }
    int failed = 0;
    if (std::llabs(after.start + after.frames() - end) > 48) {
        std::fprintf(stderr, "the reading ends at %.3f s, the import at %.3f s\n",
                     (after.start + after.frames()) / 48000.0, end / 48000.0);
        failed = 1;
    }
    if (loudestInGap > 1e-3) {
        std::fprintf(stderr, "the gap holds sound of %g\n", loudestInGap);
        failed = 1;
    }
    const std::vector<LostSound>& lost = decoder.lostSound();
    if (lost.size() != 1 || std::llabs(lost[0].start - c.gapFrom) > 2048 ||
        std::llabs(lost[0].length - (c.gapTo - c.gapFrom)) > 2048) {
        std::fprintf(stderr, "the gap isn't told as one stretch of lost sound where it lies\n");
        failed = 1;
    }
    // The whole file's sound there, read from the same place in its time.
    auto clean = AudioDecoder::open(whole, -1, 1);
    AudioBuffer placed;
    placed.channels = 1;
    placed.start = after.start;
    if (!clean.ok() || !(*clean)->seek(after.start - c.shift).ok() ||
        !(*clean)->read(placed.samples, after.frames()).ok()) {
        std::fprintf(stderr, "the whole file can't be read there\n");
        return 2;
    }
    const std::string misplaced = misplacedOnsets(after, placed, after.start);
    if (!misplaced.empty() || onsets(after).size() < size_t(after.frames() / 12000 - 1)) {
        std::fprintf(stderr, "after the gap: %s%zu bursts\n", misplaced.c_str(), onsets(after).size());
        failed = 1;
    }
    return failed;
}

// A gap in a stream's times, within the length it states, is silence,
// however long: ten minutes of it in a MOV whose table times one sample so
// long, or in a FLAC file whose frames of ten minutes were cut out, its
// header stating the whole. Reading hands it out as it takes it, within a
// few of its own pieces of memory: read a second at a time, the file is
// read through the gap to its end with room for 64 MiB more than the
// decoder took to open (the gap is 115 MB of samples), the gap silent and
// told where it lies, and the sound after it where the table or the
// frames' numbers put it. The whole gap was made at once: a file whose
// times jump an hour ahead took 1.4 GB of silence in one piece. Each
// reading runs in a process of its own, its memory bounded.
TEST(LongGapDeathTest, IsSilenceHandedOutAsReadingTakesIt)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators keep and map memory of their own";
#endif
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr int64_t tenMinutes = 10 * 60 * 48000;
    // FLAC frames of 576 samples at 8 kHz, 3,456 frames at 48 kHz: frames 417
    // to 8,750 cut out, from 30.0 s to 10:30.
    constexpr int64_t flacFrame = 576 * 6;
    // The track's media header and its edit state the length the table
    // now gives, as a writer that timed the sample so writes them: the gap
    // lies within the length the file states. The movie's timescale is
    // 1,000.
    const auto lastingTenMinutes = [](const std::string& p) {
        std::string failed = fx::setSampleDuration(p, "soun", 167, uint32_t(tenMinutes));
        const std::optional<std::uint32_t> media = fx::trackBoxField(p, "soun", {"mdia", "mdhd"}, 24);
        const std::optional<std::uint32_t> edit = fx::trackBoxField(p, "soun", {"edts", "elst"}, 16);
        if (failed.empty() && (!media || !edit))
            failed = "no media header or edit";
        if (failed.empty())
            failed = fx::setTrackBoxField(p, "soun", {"mdia", "mdhd"}, 24, uint32_t(*media + tenMinutes - 1024));
        if (failed.empty())
            failed = fx::setTrackBoxField(p, "soun", {"edts", "elst"}, 16, uint32_t(*edit + (tenMinutes - 1024) / 48));
        return failed;
    };
    const GapCase cases[] = {
        {"MOV, sample 167 lasting ten minutes", sound("aac", "mov", 48000, 6), "mov", lastingTenMinutes, 167 * 1024,
         167 * 1024 + tenMinutes - 1024, tenMinutes - 1024},
        {"FLAC, ten minutes of frames cut out", sound("flac", "flac", 8000, 11 * 60), "flac",
         [](const std::string& p) { return fx::removeFlacFrames(p, 417, 8334); }, 417 * flacFrame,
         (417 + 8334) * flacFrame, 0},
    };
    for (const GapCase& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const std::string whole = folder.file(std::string("whole.") + c.extension);
        const std::string damaged = folder.file(std::string("damaged.") + c.extension);
        ASSERT_EQ(fx::writeSound(whole, c.sound), "");
        std::filesystem::copy_file(whole, damaged, std::filesystem::copy_options::overwrite_existing);
        ASSERT_EQ(c.damage(damaged), "");
        EXPECT_EXIT(
            {
                const int code = readThroughGap(c, damaged, whole);
                // The child leaves no files behind: it ends without unwinding.
                std::error_code ignored;
                std::filesystem::remove_all(folder.path(), ignored);
                std::_Exit(code);
            },
            ::testing::ExitedWithCode(0), "");
    }
    GTEST_FLAG_SET(death_test_style, style);
}

// A seek lands where reading the whole sound has that sound, damage or no
// damage before it, and reads on to the end of what reading gives, and a
// clip trimmed to start at one of the places sought has it there too. Each
// seek reads 0.4 s, or to the end, and is compared burst by burst with the
// whole reading, within a millisecond, or a sample or two where nothing
// before the seek changes what the decoder makes. A raw ADTS file states no times: reading counts them from
// the packets its demuxer finds, closing up over bytes where it finds none
// (a frame zeroed with its header); a seek counts them the same way. After
// such a frame at 6.33 s, seeks landed on the sound 21 ms later than reading
// had there, and one near the end read past where reading ended. Vorbis,
// MP3 and FLAC written to a pipe, damaged, are sought by their own times:
// after a zeroed Vorbis page or packet the whole reading had the sound 448
// or 896 samples early, seeks on time. FFmpeg stamps the Ogg page a seek
// lands in onwards from the time its search, or the index it builds as it
// reads, found for the page, which may be that of a packet further on in
// it; for FLAC and Speex, whose lengths its Ogg reader doesn't work out,
// those times stood: in pages of many packets, seeks after seeks, and a
// clip's own, landed up to 155 ms from where the whole reading had the
// sound. Seeks into an MP3 at a variable rate, every 50 ms through it,
// heard a burst up to 10 ms late (16 ms after a frame whose header states
// no rate) where a frame's data began further back than decoding started.
TEST(SoundSeeks, LandWhereTheWholeReadingHasTheSound)
{
    TemporaryFolder folder;
    const auto none = [](const std::string&) { return std::string(); };
    // Six seconds of MP3 at LAME's quality, with or without the header a
    // seekable output gets.
    const auto mp3 = [](int quality, bool piped) {
        fx::Sound s = sound("libmp3lame", "mp3", 44100, 6, piped);
        s.quality = quality;
        return s;
    };
    // Targets every 50 ms from `from` to `to`, each 7 ms further into its
    // frame than the one before.
    const auto through = [](double from, double to) {
        std::vector<double> targets;
        for (int i = 0; from + 0.05 * i <= to + 1e-9; ++i)
            targets.push_back(from + 0.05 * i + 0.007 * (i % 4));
        return targets;
    };
    // Pages as long as the muxer makes them: 255 Speex packets (5.1 s), or
    // as many FLAC frames as 64 kB hold.
    const auto longPages = [](const char* encoder, int rate) {
        fx::Sound s = sound(encoder, "ogg", rate, 20);
        s.pageSeconds = 10;
        return s;
    };
    const struct {
        const char* name;
        fx::Sound sound;
        const char* extension;
        std::function<std::string(const std::string&)> damage;
        std::vector<double> targets;
        int64_t tolerance = 48;
        // Where a clip of the rest of the file starts, in seconds; none when
        // negative.
        double clipFrom = -1;
    } cases[] = {
        {"raw ADTS, a packet zeroed at 6.33 s", sound("aac", "adts", 48000, 10), "aac",
         [](const std::string& p) { return fx::spoilAdtsFrames(p, 298, 1); }, {1.0, 6.5, 7.0, 8.5, 9.3, 9.8}},
        {"raw ADTS", sound("aac", "adts", 48000, 10), "aac", [](const std::string&) { return std::string(); },
         {0.0, 3.3, 7.0, 9.9}},
        {"raw ADTS, a packet erased at 6.33 s", sound("aac", "adts", 48000, 10), "aac",
         [](const std::string& p) { return fx::eraseAdtsFrames(p, 298, 1); }, {1.0, 6.5, 7.0, 8.5, 9.3, 9.8}},
        {"Vorbis, a packet in the middle that can't be decoded", sound("libvorbis", "ogg", 48000, 6), "ogg",
         [](const std::string& p) { return fx::zeroOggPacket(p, fx::oggPageReaching(p, 2 * 48000), 3); },
         {1.0, 2.2, 3.0, 4.0, 5.0, 5.9}},
        {"Vorbis, a page zeroed", sound("libvorbis", "ogg", 48000, 6), "ogg",
         [](const std::string& p) { return fx::zeroOggPage(p, fx::oggPageReaching(p, 2 * 48000)); },
         {0.5, 2.05, 2.3, 2.75, 3.05, 4.2, 5.5}},
        {"Vorbis, one packet zeroed", sound("libvorbis", "ogg", 48000, 6), "ogg",
         [](const std::string& p) { return fx::zeroOggPacket(p, fx::oggPageReaching(p, 2 * 48000), 2); },
         {1.2, 1.45, 1.8, 2.3, 3.05, 4.2}},
        {"MP3 at a variable rate without a Xing header", mp3(2, true), "mp3", none, through(0.0, 5.95), 2, 3.05},
        {"MP3 at a variable rate, frame 100's header stating no rate", mp3(2, true), "mp3",
         [](const std::string& p) { return fx::breakMp3FrameHeader(p, 100); }, through(0.0, 5.95), 2, 3.0},
        {"MP3 at a variable rate with a Xing header", mp3(2, false), "mp3", none, through(0.0, 5.95), 2, 3.05},
        // A FLAC file without a seek table is indexed as it is read: a seek
        // back before where the first seek landed read silence.
        {"FLAC, sought back after a seek forward", sound("flac", "flac", 44100, 10), "flac",
         [](const std::string&) { return std::string(); }, {8.5, 1.0, 5.2, 0.2}},
        {"FLAC written to a pipe, frame 18 restating its block size", sound("flac", "flac", 44100, 3, true), "flac",
         [](const std::string& p) { return fx::restateFlacBlockSize(p, 18, 4608); }, {1.0, 1.7, 1.75, 1.82, 1.87, 2.5}},
        // After a seek FFmpeg times the page it lands in back from its
        // granule by the lengths its packets claim: a first packet claiming
        // 57 frames put the page's start 1.1 s early, and a seek to 1.1 s
        // landed in it and read silence where the whole reading has a burst.
        {"Opus, the first packet of a page claiming 57 frames", sound("libopus", "opus", 48000, 6), "opus",
         [](const std::string& p) { return fx::claimOpusFrames(p, fx::oggPageReaching(p, 3 * 48000), 57); },
         {1.15, 1.5, 1.95, 2.05, 2.65, 3.3, 4.4}, 48, 1.15},
        {"Ogg FLAC in long pages", longPages("flac", 44100), "ogg", none,
         {0.0, 3.3, 9.2, 10.05, 12.65, 14.2, 17.7, 19.8, 5.2, 16.3}, 2, 12.65},
        {"Ogg Speex in long pages", longPages("libspeex", 16000), "ogg", none,
         {0.0, 3.3, 9.2, 10.05, 12.65, 14.2, 17.7, 19.8, 5.2, 16.3}, 2, 12.65},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file(std::string("sought.") + c.extension);
        ASSERT_EQ(fx::writeSound(path, c.sound), "");
        ASSERT_EQ(c.damage(path), "");
        auto whole = AudioDecoder::decodeAll(path, 1);
        ASSERT_TRUE(whole.ok()) << describe(whole.error());
        const int64_t end = whole->start + whole->frames();
        // The bursts are 40 ms long, one every 250 ms: the whole reading
        // holds them all but those of the second or so that damage took
        // (a zeroed Ogg page), and each seek is compared with it where it
        // holds them.
        const double seconds = double(c.sound.frames) / c.sound.sampleRate;
        ASSERT_GE(double(onsets(*whole).size()), 4 * (seconds - 1.5)) << "the whole reading's bursts";

        auto opened = AudioDecoder::open(path, -1, 1);
        ASSERT_TRUE(opened.ok());
        AudioDecoder& decoder = **opened;
        for (const double seconds : c.targets) {
            SCOPED_TRACE(::testing::Message() << "sought to " << seconds << " s");
            const int64_t target = std::llround(seconds * 48000);
            ASSERT_TRUE(decoder.seek(target).ok());
            AudioBuffer part;
            part.channels = 1;
            part.start = target;
            const int64_t wanted = std::min<int64_t>(19200, end - target);
            auto got = decoder.read(part.samples, 19200);
            ASSERT_TRUE(got.ok()) << describe(got.error());
            // The resampler's last sample may fall either side of the end.
            EXPECT_NEAR(double(got.value()), double(wanted), 1.0) << "read short of the end";
            // An onset is found after 20 ms of quiet: a burst that begins
            // sooner after the target can't be told from one cut off.
            EXPECT_EQ(misplacedOnsets(part, *whole, target + 960, target + got.value(), c.tolerance), "");
        }

        if (c.clipFrom < 0)
            continue;
        // A clip of the rest of the file, played from its start.
        auto asset = Asset::open(path);
        ASSERT_TRUE(asset.ok()) << asset.error().message();
        const int64_t from = std::llround(c.clipFrom * 48000);
        const auto t = [](int64_t frames) { return Time(frames, 48000); };
        AudioTrackSegment clip{path, -1, {t(from), t(end - from)}, {t(0), t(end - from)}, *asset};
        AudioMixRenderer mix({{1, {clip}}}, {}, 1);
        auto mixed = mix.render(end - from);
        ASSERT_TRUE(mixed.ok()) << describe(mixed.error());
        AudioBuffer heard;
        heard.channels = 1;
        heard.samples = mixed->samples;
        heard.start = from;
        EXPECT_EQ(misplacedOnsets(heard, *whole, from, end, c.tolerance), "") << "a clip from " << from / 48000.0 << " s";
        EXPECT_GT(onsets(heard).size(), size_t((end - from) / 24000)) << "the clip's bursts";
    }
}

// An MP3 frame's data may begin in the bytes of the frames before it, up to
// 511 bytes back (255 at the half and quarter rates). Over the smallest
// frames, which an encoder makes wherever the sound is quiet (at a variable
// rate, or at a set rate as low as 32 kbit/s), that reaches eight frames
// back at 44.1 kHz, and more at the lower rates. Seeks decoded from a tenth
// of a second before the place sought, and the frames whose data lay
// further back came out garbled or silent: bursts 0.6 high where the whole
// reading has them 0.5, or heard late. Each seek, every 50 ms through six
// seconds, reads 0.4 s, compared sample by sample with the whole reading,
// within what a resampler started elsewhere in a 44.1 kHz stream changes
// (0.04), in an MP3 file or in an AVI file.
TEST(SoundSeeks, HearAnMp3AsTheWholeReadingDoes)
{
    TemporaryFolder folder;
    const auto mp3 = [](const char* container, int rate, int channels, int quality, int bitRate = 0) {
        fx::Sound s = sound("libmp3lame", container, rate, 6, std::string_view(container) == "mp3");
        s.channels = channels;
        s.quality = quality;
        s.bitRate = bitRate;
        return s;
    };
    const struct {
        const char* name;
        fx::Sound sound;
        const char* extension;
    } cases[] = {
        {"44.1 kHz stereo at LAME's lowest quality", mp3("mp3", 44100, 2, 9), "mp3"},
        {"48 kHz mono at LAME's lowest quality", mp3("mp3", 48000, 1, 9), "mp3"},
        {"44.1 kHz stereo at a set 32 kbit/s", mp3("mp3", 44100, 2, -1, 32000), "mp3"},
        {"24 kHz stereo at LAME's lowest quality", mp3("mp3", 24000, 2, 9), "mp3"},
        {"8 kHz mono at LAME's lowest quality", mp3("mp3", 8000, 1, 9), "mp3"},
        {"in an AVI file, 44.1 kHz stereo at LAME's quality 2", mp3("avi", 44100, 2, 2), "avi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file(std::string("sought.") + c.extension);
        ASSERT_EQ(fx::writeSound(path, c.sound), "");
        auto whole = AudioDecoder::decodeAll(path, 1);
        ASSERT_TRUE(whole.ok()) << describe(whole.error());
        ASSERT_GE(onsets(*whole).size(), size_t(23)) << "the whole reading's bursts";
        auto opened = AudioDecoder::open(path, -1, 1);
        ASSERT_TRUE(opened.ok());
        AudioDecoder& decoder = **opened;
        std::ostringstream differing;
        int seeks = 0, off = 0;
        for (int i = 0; i * 0.05 < 5.5; ++i, ++seeks) {
            const int64_t target = std::llround((0.05 * i + 0.007 * (i % 4)) * 48000);
            ASSERT_TRUE(decoder.seek(target).ok());
            std::vector<float> part;
            auto got = decoder.read(part, 19200);
            ASSERT_TRUE(got.ok()) << describe(got.error());
            ASSERT_EQ(got.value(), 19200);
            float largest = 0;
            int64_t at = 0;
            for (int64_t k = std::max<int64_t>(0, whole->start - target); k < got.value(); ++k) {
                const int64_t heard = target + k - whole->start;
                if (heard >= whole->frames())
                    break;
                const float d = std::fabs(part[size_t(k)] - whole->samples[size_t(heard)]);
                if (d > largest) {
                    largest = d;
                    at = target + k;
                }
            }
            if (largest > 0.1f && off++ < 3)
                differing << "sought to " << target / 48000.0 << " s: " << largest << " off at " << at / 48000.0
                          << " s; ";
        }
        EXPECT_EQ(off, 0) << off << " of " << seeks << " seeks read other sound than the whole reading: "
                          << differing.str();
    }
}

// Containers that state times can state a stale one, write data twice, or
// start their times again; the times after a break tell which. Each file is
// 10 s of a gliding tone, damaged with its checksums made good; its whole
// reading must last what the import says and match the undamaged file's
// sample for sample (but where the decoder refuses a packet), and a seek
// anywhere must read what the whole reading has there. A time more than 2 s
// back restarted the reading's times, and everything after it came late by
// the jump: frame 62 of a FLAC file numbered 1 made the reading 15.86 s long
// and silent from 5.95 s, 2.4 s of FLAC frames or 2 s of Ogg pages written
// twice came 2.4 s and 2.005 s late, and a Vorbis packet FFmpeg's parser
// can't read (its page's packets before it stamped 0) put 4 s of silence in
// at 4 s; seeks read the sound elsewhere than the whole reading. FLAC frames
// last 4,608 samples (96 ms); Ogg pages about a second.
TEST(TimesThatBreak, AreReadByWhatTheTimesAfterThemDo)
{
    TemporaryFolder folder;
    const auto page = [](const std::string& p, double seconds) {
        return fx::oggPageReaching(p, std::llround(seconds * 48000));
    };
    const struct {
        const char* name;
        const char* extension;
        std::function<std::string(const std::string&)> damage;
        // Where the decoder may make other sound than of the whole file
        // (a packet it refuses, and the one after it), seconds.
        double differsFrom = 0, differsTo = 0;
        // Ogg pages this long (0: a second).
        double pageSeconds = 0;
    } cases[] = {
        {"FLAC, frame 62 numbered 1", "flac", [](const std::string& p) { return fx::renumberFlacFrame(p, 62, 1); }},
        // FFmpeg's search by time finds this frame for a seek to the start.
        {"FLAC, frame 62 numbered 0, as the first", "flac",
         [](const std::string& p) { return fx::renumberFlacFrame(p, 62, 0); }},
        {"FLAC, frame 62 numbered 40, 2.1 s back", "flac",
         [](const std::string& p) { return fx::renumberFlacFrame(p, 62, 40); }},
        {"FLAC, frame 62 numbered 90, 2.7 s ahead", "flac",
         [](const std::string& p) { return fx::renumberFlacFrame(p, 62, 90); }},
        {"FLAC, frames 40 to 64 (2.4 s) written twice", "flac",
         [](const std::string& p) { return fx::repeatFlacFrames(p, 40, 25); }},
        // A frame whose header states another rate than its stream's is
        // silence of its place (frame 62 runs from 5.952 s to 6.048 s): one
        // stating 24 kHz, heard as 192 ms, put the sound after it late.
        {"FLAC, frame 62 stating 24 kHz", "flac", [](const std::string& p) { return fx::restateFlacFrameRate(p, 62, 7); },
         5.952, 6.048},
        // Sound written twice is known for as far back as reading looks.
        {"FLAC, frames 20 to 84 (6.2 s) written twice", "flac",
         [](const std::string& p) { return fx::repeatFlacFrames(p, 20, 65); }},
        {"Vorbis, two pages (2 s) written twice", "ogg",
         [=](const std::string& p) { return fx::repeatOggPage(p, page(p, 5.5), 2); }},
        {"Vorbis, a packet FFmpeg's parser can't read", "ogg",
         [=](const std::string& p) { return fx::setOggPacketByte(p, page(p, 4.5), 5, 0xFF); }, 4.1, 4.2},
        // Packets that a damaged page runs together may begin so.
        {"Vorbis, a packet beginning as the stream's first header", "ogg",
         [=](const std::string& p) { return fx::setOggPacketByte(p, page(p, 4.5), 5, 0x01); }, 4.1, 4.2},
        // A seek that lands within the pages written the first time meets
        // the copy going back to before where it landed.
        {"Vorbis in pages of a quarter second, six (1.5 s) written twice", "ogg",
         [=](const std::string& p) { return fx::repeatOggPage(p, page(p, 2.6), 6); }, 0, 0, 0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string extension = c.extension;
        fx::Sound source = gliding(extension == "flac" ? "flac" : "libvorbis", c.extension, 10);
        source.pageSeconds = c.pageSeconds;
        const std::string whole = folder.file("whole." + extension), damaged = folder.file("damaged." + extension);
        ASSERT_EQ(fx::writeSound(whole, source), "");
        std::filesystem::copy_file(whole, damaged, std::filesystem::copy_options::overwrite_existing);
        ASSERT_EQ(c.damage(damaged), "");
        auto clean = AudioDecoder::decodeAll(whole, 1);
        ASSERT_TRUE(clean.ok());
        const int64_t end = clean->start + clean->frames();
        ASSERT_NEAR(double(end), 480000.0, 1.0);

        EXPECT_EQ(importedLength(damaged), end) << "the import's length";
        auto heard = AudioDecoder::decodeAll(damaged, 1);
        ASSERT_TRUE(heard.ok()) << describe(heard.error());
        EXPECT_EQ(heard->start, clean->start);
        EXPECT_NEAR(double(heard->start + heard->frames()), double(end), 1.0) << "the reading's end";
        const int64_t from = std::llround(c.differsFrom * 48000), to = std::llround(c.differsTo * 48000);
        EXPECT_LT(largestDifference(*heard, *clean, 0, from > 0 ? from : end), 1e-4);
        if (from > 0) {
            EXPECT_LT(largestDifference(*heard, *clean, to, end), 1e-4) << "after the refused packet";
        }
        EXPECT_TRUE(importCheck(damaged)) << "refused at import";

        // Each seek made by one decoder after the others, and by a decoder of
        // its own (as a clip's export opens one).
        auto opened = AudioDecoder::open(damaged, -1, 1);
        ASSERT_TRUE(opened.ok());
        for (const double seconds : {9.0, 2.0, 4.0, 6.0, 6.5, 4.1, 3.0, 3.2, 9.9}) {
            SCOPED_TRACE(::testing::Message() << "sought to " << seconds << " s");
            auto own = AudioDecoder::open(damaged, -1, 1);
            ASSERT_TRUE(own.ok());
            for (AudioDecoder* decoder : {opened->get(), own->get()}) {
                AudioBuffer part;
                part.channels = 1;
                part.start = std::llround(seconds * 48000);
                ASSERT_TRUE(decoder->seek(part.start).ok());
                // Two seconds: past the pages written twice after a seek among
                // them.
                auto got = decoder->read(part.samples, 96000);
                ASSERT_TRUE(got.ok()) << describe(got.error());
                const int64_t wanted = std::min<int64_t>(96000, end - part.start);
                EXPECT_NEAR(double(got.value()), double(wanted), 1.0);
                EXPECT_LT(largestDifference(part, *heard, part.start, part.start + std::min(got.value(), wanted)), 1e-3)
                    << (decoder == opened->get() ? "after the seeks before" : "a decoder of its own");
            }
        }
    }
}

// An export reads a sound through its project's mix, voice isolation through
// the asset's sound track, each with a decoder of its own that seeks to the
// clip's start: both hear the times as the whole reading does, the item
// lasting what the import says. With frame 62 of a FLAC file numbered 1,
// the export was silent from 6.0 s to its end and said it was written; with
// 2 s of Ogg pages written twice, everything after them was 2 s late in it.
TEST(TimesThatBreak, AreHeardAlikeByTheExportsMixAndTheSoundTrack)
{
    TemporaryFolder folder;
    const struct {
        const char* name;
        const char* extension;
        std::function<std::string(const std::string&)> damage;
    } cases[] = {
        {"FLAC, frame 62 numbered 1", "flac", [](const std::string& p) { return fx::renumberFlacFrame(p, 62, 1); }},
        {"Vorbis, two pages written twice", "ogg",
         [](const std::string& p) { return fx::repeatOggPage(p, fx::oggPageReaching(p, 5 * 48000), 2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string extension = c.extension;
        const std::string whole = folder.file("whole." + extension), damaged = folder.file("damaged." + extension);
        ASSERT_EQ(fx::writeSound(whole, gliding(extension == "flac" ? "flac" : "libvorbis", c.extension, 10)), "");
        std::filesystem::copy_file(whole, damaged, std::filesystem::copy_options::overwrite_existing);
        ASSERT_EQ(c.damage(damaged), "");
        auto clean = AudioDecoder::decodeAll(whole, 2);
        ASSERT_TRUE(clean.ok());
        ASSERT_EQ(clean->start, 0);

        auto asset = Asset::open(damaged);
        ASSERT_TRUE(asset.ok());
        const AssetTrack& track = *(*asset)->tracks(MediaType::audio).at(0);
        EXPECT_NEAR(track.timeRange.duration.seconds(), 10.0, 0.001) << "the import's length";
        for (const ReadThrough through : {ReadThrough::mix, ReadThrough::track}) {
            SCOPED_TRACE(through == ReadThrough::mix ? "the composition's mix" : "the asset's track");
            const auto whole = hearWhole(*asset, track, through, 2);
            ASSERT_EQ(whole.refused, "");
            EXPECT_EQ(whole.status, AssetReaderStatus::completed);
            const AudioBuffer& heard = whole.sound;
            EXPECT_NEAR(double(heard.frames()), 480000.0, 1.0);
            EXPECT_LT(largestDifference(heard, *clean, 0, 480000), 1e-3);
            EXPECT_GT(testing::rms(heard.samples, 2, 0, 6 * 48000, 10 * 48000), 0.3) << "the sound from 6 s";
        }
    }
}

// Times that go back and go on from there start again: a FLAC file written
// after another, its frames numbered from 0 again, is heard after the first
// whole, even where it goes back less than a frame of it could claim, and
// even where it is the same file again, its frames those just heard. (The
// links of a chained Ogg file are read link by link: ChainedOgg.)
TEST(TimesThatStartAgain, AreHeardOneAfterAnother)
{
    TemporaryFolder folder;
    fx::Sound other = gliding("flac", "flac", 3);
    other.sample = [](long long frame, int) { return 0.3 * std::sin(2 * M_PI * 660.0 * double(frame) / 48000); };
    const struct {
        const char* name;
        fx::Sound second;
        double secondAt; // seconds into the second file at 1.6 s of the whole
    } cases[] = {
        {"another file after one of 1.5 s", other, -1},
        {"a file of 1.5 s after itself", gliding("flac", "flac", 1.5), 0.1},
    };
    const std::string first = folder.file("first.flac"), second = folder.file("second.flac");
    const std::string both = folder.file("both.flac");
    ASSERT_EQ(fx::writeSound(first, gliding("flac", "flac", 1.5)), "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(fx::writeSound(second, c.second), "");
        {
            std::ifstream a(first, std::ios::binary), b(second, std::ios::binary);
            std::ofstream out(both, std::ios::binary);
            out << a.rdbuf() << b.rdbuf();
        }
        auto heard = AudioDecoder::decodeAll(both, 1);
        ASSERT_TRUE(heard.ok()) << describe(heard.error());
        const double length = 1.5 + double(c.second.frames) / 48000;
        EXPECT_NEAR(double(heard->start + heard->frames()) / 48000, length, 0.001) << "the reading's end";
        // The glide: 200 Hz rising by 80 Hz a second.
        EXPECT_NEAR(testing::measuredFrequency(heard->samples, 1, 0, 24000, 28800), 200 + 80 * 0.55, 3.0) << "the first";
        const double second = c.secondAt < 0 ? 660.0 : 200 + 80 * (c.secondAt + 0.025);
        EXPECT_NEAR(testing::measuredFrequency(heard->samples, 1, 0, 76800, 79200), second, 3.0) << "the second";
    }
}

fx::Sound link(const char* encoder, int rate, double seconds, int channels = 2)
{
    fx::Sound s;
    s.encoder = encoder;
    s.container = "ogg";
    s.sampleRate = rate;
    s.channels = channels;
    s.frames = std::llround(seconds * rate);
    s.sample = [rate](long long frame, int) { return bursts(frame, rate); };
    return s;
}

fx::Sound vorbis(double seconds, int rate = 48000, int channels = 2) { return link("libvorbis", rate, seconds, channels); }
fx::Sound opus(double seconds) { return link("libopus", 48000, seconds); }

double seconds(const fx::Sound& s) { return double(s.frames) / s.sampleRate; }

// The sound of `links` as a player plays the files one after another: each
// read on its own, and placed where the ones before it end.
AudioBuffer playedOneAfterAnother(const TemporaryFolder& folder, const std::vector<fx::Sound>& links)
{
    AudioBuffer all;
    all.channels = 1;
    double at = 0;
    for (const fx::Sound& one : links) {
        const std::string path = folder.file("alone.ogg");
        EXPECT_EQ(fx::writeSound(path, one), "");
        auto alone = AudioDecoder::decodeAll(path, 1);
        EXPECT_TRUE(alone.ok());
        if (!alone.ok())
            return all;
        const int64_t from = std::llround(at * 48000) + alone->start;
        all.samples.resize(std::max(all.samples.size(), size_t(from + alone->frames())), 0.0f);
        std::copy(alone->samples.begin(), alone->samples.end(), all.samples.begin() + from);
        at += seconds(one);
    }
    return all;
}

struct Chain {
    const char* name;
    std::vector<fx::Sound> links;
    // The same file written once and put after itself: links of one serial,
    // as files written with a fixed serial chain.
    bool oneFileTwice = false;
};

std::string writeChain(const TemporaryFolder& folder, const std::string& path, const Chain& chain)
{
    if (!chain.oneFileTwice)
        return fx::writeChainedSound(path, chain.links);
    const std::string once = folder.file("once.ogg");
    const std::string written = fx::writeSound(once, chain.links.front());
    return written.empty() ? fx::chainFiles(path, {once, once}) : written;
}

// Two or more whole Ogg files one after another in one file, as stream
// recorders and `cat` make them, read as players play them: every link, the
// sound lasting their sum, each burst where the file alone has it moved on
// by the links before, in the whole reading, after a seek into any link, in
// a mix of a clip trimmed to start in the last link, and at import. Each
// link's times start again from 0, and FFmpeg's seeks go by them: such a
// file imported lasting the last link alone (5 s of 5 and 5), its second
// half was read 2.75 ms late, and a seek to 7 s read nothing.
TEST(ChainedOgg, EveryLinkIsReadWhereTheLinksBeforeItEnd)
{
    TemporaryFolder folder;
    const Chain chains[] = {
        {"Vorbis, 5 s and 5 s", {vorbis(5), vorbis(5)}},
        {"Opus, 5 s and 5 s", {opus(5), opus(5)}},
        {"Vorbis at 44.1 kHz, 4 s and 3 s", {vorbis(4, 44100), vorbis(3, 44100)}},
        {"Vorbis, three links: 3 s, 0.3 s and 4 s", {vorbis(3), vorbis(0.3), vorbis(4)}},
        {"Opus, three links: 2 s, 0.3 s and 3 s", {opus(2), opus(0.3), opus(3)}},
        {"Vorbis, one file of 4 s twice, one serial", {vorbis(4), vorbis(4)}, true},
        {"Opus, one file of 4 s twice, one serial", {opus(4), opus(4)}, true},
    };
    for (const Chain& c : chains) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file("chained.ogg");
        ASSERT_EQ(writeChain(folder, path, c), "");
        const AudioBuffer played = playedOneAfterAnother(folder, c.links);
        std::vector<double> starts;
        double total = 0;
        for (const fx::Sound& one : c.links) {
            starts.push_back(total);
            total += seconds(one);
        }
        const int64_t end = std::llround(total * 48000);

        auto asset = Asset::open(path);
        ASSERT_TRUE(asset.ok()) << asset.error().message();
        EXPECT_NEAR((*asset)->duration().seconds(), total, 1e-4) << "the import's length";
        EXPECT_EQ((*asset)->soundCut(), std::nullopt);
        EXPECT_TRUE(importCheck(path)) << "refused at import";

        auto whole = AudioDecoder::decodeAll(path, 1);
        ASSERT_TRUE(whole.ok()) << describe(whole.error());
        EXPECT_NEAR(double(whole->start + whole->frames()), double(end), 48.0) << "the whole reading's end";
        EXPECT_EQ(misplacedOnsets(*whole, played, 0), "");

        auto opened = AudioDecoder::open(path, -1, 1);
        ASSERT_TRUE(opened.ok());
        AudioDecoder& decoder = **opened;
        std::vector<double> targets;
        for (std::size_t i = 0; i < starts.size(); ++i) {
            const double length = seconds(c.links[i]);
            targets.insert(targets.end(), {starts[i] + 0.05, starts[i] + length / 2});
        }
        targets.push_back(total > 7 ? 7.0 : total - 0.5);
        targets.push_back(0.5); // back to the first link after the others
        for (const double seconds : targets) {
            SCOPED_TRACE(::testing::Message() << "sought to " << seconds << " s");
            const int64_t target = std::llround(seconds * 48000);
            ASSERT_TRUE(decoder.seek(target).ok());
            AudioBuffer part;
            part.channels = 1;
            part.start = target;
            auto got = decoder.read(part.samples, 19200);
            ASSERT_TRUE(got.ok()) << describe(got.error());
            EXPECT_NEAR(double(got.value()), double(std::min<int64_t>(19200, end - target)), 48.0);
            EXPECT_EQ(misplacedOnsets(part, *whole, target, target + got.value()), "");
        }

        // A clip that starts 0.2 s into the last link, played from its start.
        const auto t = [](double s) { return Time::fromSeconds(s, 48000); };
        const double from = starts.back() + 0.2;
        AudioTrackSegment clip{path, -1, {t(from), t(total - from)}, {t(0), t(total - from)}, *asset};
        AudioMixRenderer mix({{1, {clip}}}, {}, 1);
        auto mixed = mix.render(std::llround((total - from) * 48000));
        ASSERT_TRUE(mixed.ok()) << describe(mixed.error());
        AudioBuffer heard;
        heard.channels = 1;
        heard.samples = mixed->samples;
        heard.start = std::llround(from * 48000);
        EXPECT_EQ(misplacedOnsets(heard, *whole, heard.start, heard.start + heard.frames()), "") << "the clip";
        EXPECT_FALSE(onsets(heard).empty()) << "the clip's sound";
    }
}

// A link of another codec, sample rate or channel count than the first
// can't be read with the sound before it: the sound ends where it begins,
// in the import, the whole reading and seeks alike, and the file says where
// and why, for the user to be told. Such a file imported lasting the last
// link's own length (4.59 s for 5 s at 48 kHz and 5 s at 44.1 kHz), its
// readings went on into the other link, or ended at the first (Vorbis then
// Opus) with nothing said.
TEST(ChainedOgg, ALinkInAnotherFormatEndsTheSoundWhereItBegins)
{
    TemporaryFolder folder;
    using Reason = Asset::SoundCut::Reason;
    const struct {
        const char* name;
        std::vector<fx::Sound> links;
        std::size_t readable;
        Reason reason;
    } cases[] = {
        {"another sample rate", {vorbis(5), vorbis(5, 44100)}, 1, Reason::sampleRate},
        {"another channel count", {vorbis(5), vorbis(5, 48000, 1)}, 1, Reason::channels},
        {"another codec", {vorbis(5), link("libopus", 48000, 5)}, 1, Reason::codec},
        {"a third link at another rate", {vorbis(2), vorbis(3), vorbis(2, 44100)}, 2, Reason::sampleRate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file("chained.ogg");
        ASSERT_EQ(fx::writeChainedSound(path, c.links), "");
        const std::vector<fx::Sound> taken(c.links.begin(), c.links.begin() + std::ptrdiff_t(c.readable));
        double cut = 0;
        for (const fx::Sound& one : taken)
            cut += seconds(one);
        const int64_t end = std::llround(cut * 48000);

        auto asset = Asset::open(path);
        ASSERT_TRUE(asset.ok()) << asset.error().message();
        EXPECT_NEAR((*asset)->duration().seconds(), cut, 1e-4) << "the import's length";
        ASSERT_TRUE((*asset)->soundCut().has_value());
        EXPECT_NEAR((*asset)->soundCut()->at.seconds(), cut, 1e-4);
        EXPECT_EQ((*asset)->soundCut()->reason, c.reason);
        EXPECT_TRUE(importCheck(path)) << "refused at import";

        auto whole = AudioDecoder::decodeAll(path, 1);
        ASSERT_TRUE(whole.ok()) << describe(whole.error());
        EXPECT_NEAR(double(whole->start + whole->frames()), double(end), 48.0) << "the whole reading's end";
        EXPECT_EQ(misplacedOnsets(*whole, playedOneAfterAnother(folder, taken), 0), "");

        auto opened = AudioDecoder::open(path, -1, 1);
        ASSERT_TRUE(opened.ok());
        ASSERT_TRUE((*opened)->seek(end + 48000).ok());
        std::vector<float> after;
        auto got = (*opened)->read(after, 19200);
        ASSERT_TRUE(got.ok()) << describe(got.error());
        EXPECT_EQ(got.value(), 0) << "read a second past the end";
    }
}

// A chained file cut short in its last link, as an interrupted recording or
// copy leaves it, lasts to the end of its last whole page, in the import and
// every reading, and seeks into the cut link land where the whole reading
// has the sound. It imported lasting the last link's own length up to its
// cut.
TEST(ChainedOgg, AFileCutShortInItsLastLinkLastsToItsLastWholePage)
{
    TemporaryFolder folder;
    for (const Chain& c : {Chain{"Vorbis", {vorbis(5), vorbis(5)}}, Chain{"Opus", {opus(5), opus(5)}},
                           Chain{"Vorbis, one file twice", {vorbis(5), vorbis(5)}, true}}) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file("chained.ogg");
        ASSERT_EQ(writeChain(folder, path, c), "");
        fx::cutShort(path, 0.8);
        auto asset = Asset::open(path);
        ASSERT_TRUE(asset.ok()) << asset.error().message();
        const double length = (*asset)->duration().seconds();
        // Pages of about a second: the cut falls in the last link's fourth.
        EXPECT_GT(length, 6.5) << "the import's length";
        EXPECT_LT(length, 9.0) << "the import's length";
        EXPECT_TRUE(importCheck(path)) << "refused at import";

        auto whole = AudioDecoder::decodeAll(path, 1);
        ASSERT_TRUE(whole.ok()) << describe(whole.error());
        EXPECT_NEAR((whole->start + whole->frames()) / 48000.0, length, 0.05) << "the whole reading's end";
        EXPECT_EQ(misplacedOnsets(*whole, playedOneAfterAnother(folder, c.links), 0, whole->frames()), "");

        auto opened = AudioDecoder::open(path, -1, 1);
        ASSERT_TRUE(opened.ok());
        const int64_t target = 6 * 48000;
        ASSERT_TRUE((*opened)->seek(target).ok());
        AudioBuffer part;
        part.channels = 1;
        part.start = target;
        auto got = (*opened)->read(part.samples, 19200);
        ASSERT_TRUE(got.ok()) << describe(got.error());
        EXPECT_EQ(got.value(), 19200);
        EXPECT_EQ(misplacedOnsets(part, *whole, target, target + got.value()), "");
    }
}

// A page of a stream that no link began (no header page of its own), with
// a good checksum, in the middle of a link: FFmpeg refuses it ("Cannot
// identify new stream") and reads on, and states the stream's length as
// ending at it. The sound lasts to its end in the import and every reading,
// the sound after the page at its time; what the page held is heard as
// silence, and told as lost sound whatever its length, as no other damage
// of a second or less is. A 10 s file so damaged at 4 s imported lasting
// 3.0 s, and nothing was said of it. Marked as the first page of its
// stream, the page is no link of its own without a header, and a page of
// the stream so marked is still the stream's: neither ends the sound. Nor
// does the page after copies of the header pages in its serial, a stream
// begun within the first, whose pages go on after it: FFmpeg read that
// stream in place of the first and refused every page after it, and the
// sound ended there.
TEST(ChainedOgg, APageOfAStreamNoLinkBeganIsToldAsLostSound)
{
    TemporaryFolder folder;
    const auto stray = [](const std::string& path, int page) { return fx::changeOggSerial(path, page); };
    const auto strayMarkedFirst = [](const std::string& path, int page) {
        const std::string changed = fx::changeOggSerial(path, page);
        return changed.empty() ? fx::markOggPageFirst(path, page) : changed;
    };
    const struct {
        const char* name;
        std::vector<fx::Sound> links;
        double pageAt; // where the damaged page's sound begins, about
        std::function<std::string(const std::string&, int)> damage;
        bool lost = true;
    } cases[] = {
        {"Vorbis, 10 s, at 4 s", {vorbis(10)}, 3.0, stray},
        {"Opus, 10 s, at 4 s", {opus(10)}, 3.0, stray},
        {"Vorbis, 5 s and 5 s, at 7 s", {vorbis(5), vorbis(5)}, 6.0, stray},
        {"Vorbis, 10 s, at 4 s, marked as its stream's first", {vorbis(10)}, 3.0, strayMarkedFirst},
        {"Vorbis, 10 s, a page of the stream at 4 s marked as its first", {vorbis(10)}, 3.0, fx::markOggPageFirst,
         false},
        {"Vorbis, 10 s, at 4 s, after copies of the header pages", {vorbis(10)}, 3.0, fx::beginOggStreamAt},
        {"Opus, 10 s, at 4 s, after copies of the header pages", {opus(10)}, 3.0, fx::beginOggStreamAt},
        {"Vorbis, 5 s and 5 s, at 7 s, after copies of the header pages", {vorbis(5), vorbis(5)}, 6.0,
         fx::beginOggStreamAt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file("strayed.ogg");
        ASSERT_EQ(fx::writeChainedSound(path, c.links), "");
        // The last link's page reaching a second past where the damaged
        // one's sound begins, counted from the first page of that link.
        const double linkStart = c.links.size() > 1 ? seconds(c.links[0]) : 0;
        const int linkFirstPage = c.links.size() > 1 ? fx::oggPageReaching(path, std::llround(linkStart * 48000)) + 1 : 0;
        const std::string last = folder.file("last.ogg");
        ASSERT_EQ(fx::writeSound(last, c.links.back()), "");
        const int page = linkFirstPage + fx::oggPageReaching(last, std::llround((c.pageAt + 1 - linkStart) * 48000));
        ASSERT_EQ(c.damage(path, page), "");
        double total = 0;
        for (const fx::Sound& one : c.links)
            total += seconds(one);

        auto asset = Asset::open(path);
        ASSERT_TRUE(asset.ok()) << asset.error().message();
        EXPECT_NEAR((*asset)->duration().seconds(), total, 1e-4) << "the import's length";
        EXPECT_EQ((*asset)->soundCut(), std::nullopt);
        EXPECT_TRUE(importCheck(path)) << "refused at import";

        auto opened = AudioDecoder::open(path, -1, 1);
        ASSERT_TRUE(opened.ok());
        AudioBuffer heard;
        heard.channels = 1;
        for (;;) {
            auto got = (*opened)->read(heard.samples, 48000);
            ASSERT_TRUE(got.ok()) << describe(got.error());
            if (got.value() == 0)
                break;
        }
        EXPECT_NEAR(double(heard.frames()), total * 48000, 48.0) << "the whole reading's length";
        const AudioBuffer played = playedOneAfterAnother(folder, c.links);
        const std::vector<LostSound>& lost = (*opened)->lostSound();
        if (!c.lost) {
            EXPECT_TRUE(lost.empty());
            EXPECT_EQ(misplacedOnsets(heard, played, 0), "");
            continue;
        }
        ASSERT_EQ(lost.size(), 1u) << "the page's sound told as lost";
        EXPECT_NEAR(lost[0].start / 48000.0, c.pageAt, 0.1);
        EXPECT_NEAR(lost[0].length / 48000.0, 1.0, 0.1);
        EXPECT_EQ(misplacedOnsets(heard, played, lost[0].start + lost[0].length + 2048), "") << "after the page";
        EXPECT_EQ(misplacedOnsets(heard, played, 0, lost[0].start), "") << "before the page";
    }
}

} // namespace
} // namespace soundTimeTests
} // namespace ravelmoss::av

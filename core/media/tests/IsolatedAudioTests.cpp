#include "core/media/IsolatedAudio.h"
#include "core/media/tests/MediaTesting.h"

#include "base/testing/Deadline.h"
#include "platform/av/AudioMixRenderer.h"

#include <gtest/gtest.h>

namespace isolatedAudioTests {

using namespace ravelmoss;
using namespace ravelmoss::mediatest;

namespace {

// The sound of a file, mono at 48 kHz, from 48 kHz frame `from` to its end.
std::vector<float> decodeSound(const LoadedMedia& media, std::int64_t from)
{
    std::vector<float> samples;
    auto reader = av::AssetReader::make(media.asset);
    const Time start(from, 48000);
    reader->setTimeRange({start, media.audioTimeRange.end() - start});
    auto output = reader->addOutput(av::AssetReaderOutput::track(
        media.asset, media.audioTrack->trackID, av::PCMFormat{48000, 1, av::SampleFormat::float32}));
    if (!output || !reader->startReading())
        return samples;
    while (auto buffer = (*output)->copyNextAudioSamples())
        samples.insert(samples.end(), buffer->floatSamples.begin(), buffer->floatSamples.end());
    return samples;
}

double rms(const std::vector<float>& samples, std::size_t from, std::size_t to)
{
    double sum = 0;
    for (std::size_t i = from; i < to && i < samples.size(); ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(std::max<std::size_t>(1, to - from)));
}

// A spoken-like burst: 0.3 s of quiet, 0.4 s of a gliding tone, 0.3 s of quiet.
double burst(std::int64_t frame)
{
    const double t = double(frame) / 48000;
    if (t < 0.3 || t >= 0.7)
        return 0;
    return 0.5 * std::sin(2 * M_PI * (300 + 400 * (t - 0.3)) * t);
}

} // namespace

// A sound that starts late in its file (an empty edit first, as some phones
// and editors write, or one of 2^31 - 1 ms, 24.8 days) is isolated from its
// first sample: the voice keeps the lead-in as an empty edit of its own
// file, nothing of it encoded, and lines up with the source to the frame.
TEST(IsolatedAudio, TheVoiceLinesUpWithTheSourceAfterItsLeadIn)
{
    ASSERT_TRUE(IsolatedAudio::isAvailable());
    const std::int64_t leads[] = {24000, 2147483647LL * 48};
    for (const std::int64_t lead : leads) {
        SCOPED_TRACE(lead);
        Folder folder;
        av::fixtures::Sound sound;
        sound.encoder = "aac";
        sound.container = "ipod";
        sound.channels = 1;
        sound.sample = [](long long f, int) { return burst(f); };
        sound.startTicks = lead;
        const std::string path = (folder / "speech.m4a").string();
        ASSERT_EQ(av::fixtures::writeSound(path, sound), "");
        auto source = open(path);
        ASSERT_TRUE(source);

        const fs::path cache = folder / "Isolated";
        // A voice isolated by an earlier build, which played the lead-in
        // twice, lies under the name such a file had then: it is not taken.
        const fs::path stale = IsolatedAudio::cacheURL(source->url, cache);
        fs::create_directories(cache);
        fs::copy_file(path, stale);
        std::optional<Result<LoadedMediaRef, MediaError>> made;
        {
            const ravelmoss::testing::Deadline deadline("the voice of a sound " + std::to_string(lead) + " frames late",
                                             std::chrono::seconds(60));
            made = IsolatedAudio::isolate(source, cache);
        }
        auto& isolated = *made;
        ASSERT_TRUE(isolated.ok()) << errorDescription(isolated.error());
        EXPECT_EQ((*isolated)->id, source->id);
        EXPECT_EQ((*isolated)->kind, MediaKind::audio);
        EXPECT_EQ(fs::path((*isolated)->url).extension(), ".m4a");
        EXPECT_EQ((*isolated)->audioTrack->audioFormat.channels, 1u);
        const fs::path file = IsolatedAudio::cacheURL(source->url, cache, true);
        EXPECT_EQ(fs::path((*isolated)->url), file);
        EXPECT_LT(fs::file_size(file), 40000u) << "a second of voice, no lead-in";

        // The voice's track starts where the source's does (the encoder's
        // priming, one AAC frame at most, shown before it) and ends with it.
        const TimeRange range = (*isolated)->audioTimeRange;
        const std::int64_t sourceStart = av::audioFrame(source->audioTimeRange.start);
        EXPECT_LE(av::audioFrame(range.start), sourceStart);
        EXPECT_GE(av::audioFrame(range.start), sourceStart - 1024);
        EXPECT_NEAR(double(av::audioFrame(range.end())), double(av::audioFrame(source->audioTimeRange.end())), 1024.0);
        const std::int64_t from = lead - 4800;
        const auto samples = decodeSound(**isolated, from);
        ASSERT_GE(samples.size(), 4800u + 46000u);
        EXPECT_LT(rms(samples, 0, 4800), 1e-3);
        // The burst comes out where it went in: quiet before 0.3 s, sound
        // between, quiet after 0.7 s (the effect's delay removed).
        EXPECT_LT(rms(samples, 4800 + 2000, 4800 + 13000), 0.01);
        EXPECT_GT(rms(samples, 4800 + 16000, 4800 + 32000), 0.05);
        EXPECT_LT(rms(samples, 4800 + 36000, 4800 + 46000), 0.01);
        // To the frame, within the effect's own smearing: the first and last
        // loud samples sit where the source's do (14400 and 33600 frames
        // in), not one latency (2400 frames) or one lead-in later.
        std::size_t first = samples.size(), last = 0;
        for (std::size_t i = 0; i < samples.size(); ++i)
            if (std::abs(samples[i]) > 0.1) {
                first = std::min(first, i);
                last = i;
            }
        EXPECT_NEAR(double(first), 4800 + 14400, 600);
        EXPECT_NEAR(double(last), 4800 + 33600, 600);

        // Found again for the same unchanged file: nothing is rendered.
        const auto written = fs::last_write_time(file);
        ASSERT_TRUE(IsolatedAudio::isolate(source, cache).ok());
        EXPECT_EQ(fs::last_write_time(file), written);
        EXPECT_EQ(Folder::names(cache).size(), 2u) << "the voice and the earlier file, nothing else";
    }
}

TEST(IsolatedAudio, FailuresNameTheSourceAndLeaveNoFileBehind)
{
    EXPECT_EQ(errorDescription(IsolatedAudioError::unavailable()), "Voice isolation isn't available on this computer.");
    Folder folder;
    av::fixtures::Movie silent;
    silent.frameCount = 3;
    auto video = open(movie(folder, "silent.mov", silent));
    ASSERT_TRUE(video);
    auto refused = IsolatedAudio::isolate(video, folder / "Isolated");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(errorDescription(refused.error()), "The sound of \u201Csilent.mov\u201D couldn't be read.");
    EXPECT_TRUE(Folder::names(folder / "Isolated").empty());

    const std::string path = wav(folder, "gone.wav", 1, 48000, burst);
    auto gone = open(path);
    ASSERT_TRUE(gone);
    fs::remove(path);
    auto unreadable = IsolatedAudio::isolate(gone, folder / "Isolated");
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(errorDescription(unreadable.error()), "The sound of \u201Cgone.wav\u201D couldn't be read.");
    EXPECT_TRUE(Folder::names(folder / "Isolated").empty());

    std::atomic<bool> cancel{true};
    auto fresh = open(wav(folder, "fresh.wav", 1, 48000, burst));
    auto cancelled = IsolatedAudio::isolate(fresh, folder / "Cancelled", &cancel);
    ASSERT_FALSE(cancelled.ok());
    EXPECT_TRUE(Folder::names(folder / "Cancelled").empty());
}

// Where the voice can't be written (a file stands where its cache folder
// should be; the disk fills while it is written), the failure names the
// sound's file and says why, as the catalog shows it beside the clip: not
// the writer's "The movie couldn't be saved…", which names nothing and calls
// a sound a movie. Nothing is left behind.
TEST(IsolatedAudio, ACacheThatCantTakeTheVoiceNamesTheSound)
{
    ASSERT_TRUE(IsolatedAudio::isAvailable());
    Folder folder;
    auto source = open(wav(folder, "talk \u202Eevil.wav", 1, 48000, burst));
    ASSERT_TRUE(source);
    // The name as every message quotes it: the override shown, not obeyed.
    const std::string voice = "The voice in \u201Ctalk \\u202Eevil.wav\u201D couldn't be isolated";

    writeText(folder / "blocked", "a file, not a folder");
    auto blocked = IsolatedAudio::isolate(source, folder / "blocked" / "Isolated");
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(errorDescription(blocked.error()), voice + " because the cache folder can't be written to.");

    // A disk that fills while the voice is written.
    const fs::path full = folder / "Full";
    fs::create_directories(full);
    auto filled = [&] {
        FileSizeLimit limit(4096);
        return IsolatedAudio::isolate(source, full);
    }();
    ASSERT_FALSE(filled.ok());
    EXPECT_EQ(errorDescription(filled.error()), voice + " because the disk is full.");
    EXPECT_TRUE(Folder::names(full).empty());
}

} // namespace isolatedAudioTests

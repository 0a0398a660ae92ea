#include "core/media/IsolatedAudio.h"
#include "core/media/tests/MediaTesting.h"

#include <gtest/gtest.h>

namespace isolatedAudioTests {

using namespace ravelmoss;
using namespace ravelmoss::mediatest;

namespace {

// The whole sound of a file, mono at 48 kHz.
std::vector<float> decodeSound(const LoadedMedia& media)
{
    std::vector<float> samples;
    auto reader = av::AssetReader::make(media.asset);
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

TEST(IsolatedAudio, TheVoiceLinesUpWithTheSourceAfterItsLeadIn)
{
    ASSERT_TRUE(IsolatedAudio::isAvailable());
    Folder folder;
    auto source = open(wav(folder, "speech.wav", 2, 48000, burst));
    ASSERT_TRUE(source);
    // The same sound as if its track started half a second into the file.
    auto late = std::make_shared<LoadedMedia>(*source);
    late->audioTimeRange.start = Time(1, 2);

    auto isolated = IsolatedAudio::isolate(late, folder / "Isolated");
    ASSERT_TRUE(isolated.ok()) << errorDescription(isolated.error());
    EXPECT_EQ((*isolated)->id, source->id);
    EXPECT_EQ((*isolated)->kind, MediaKind::audio);
    EXPECT_EQ(fs::path((*isolated)->url).extension(), ".m4a");
    EXPECT_EQ((*isolated)->audioTrack->audioFormat.channels, 1u);

    const auto samples = decodeSound(**isolated);
    // 24000 frames of lead-in, then exactly the source's 48000 (within one
    // AAC frame of what the encoder rounds).
    EXPECT_NEAR(double(samples.size()), 72000.0, 1024.0);
    EXPECT_LT(rms(samples, 0, 24000), 1e-3);
    // The burst comes out where it went in: quiet before 0.5 + 0.3 s, sound
    // between, quiet after 0.5 + 0.7 s (the effect's delay removed).
    EXPECT_LT(rms(samples, 24000 + 2000, 24000 + 13000), 0.01);
    EXPECT_GT(rms(samples, 24000 + 16000, 24000 + 32000), 0.05);
    EXPECT_LT(rms(samples, 24000 + 36000, 24000 + 46000), 0.01);
    // To the frame, within the effect's own smearing: the first and last loud
    // samples sit where the source's do (14400 and 33600 frames in), not one
    // latency (2400 frames) later.
    std::size_t first = samples.size(), last = 0;
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) > 0.1) {
            first = std::min(first, i);
            last = i;
        }
    EXPECT_NEAR(double(first), 24000 + 14400, 600);
    EXPECT_NEAR(double(last), 24000 + 33600, 600);

    // Found again for the same unchanged file: nothing is rendered.
    const fs::path file = IsolatedAudio::cacheURL(source->url, folder / "Isolated");
    const auto written = fs::last_write_time(file);
    ASSERT_TRUE(IsolatedAudio::isolate(late, folder / "Isolated").ok());
    EXPECT_EQ(fs::last_write_time(file), written);
    EXPECT_EQ(Folder::names(folder / "Isolated"), std::vector<std::string>{file.filename().string()});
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

} // namespace isolatedAudioTests

/*
 * Feeds synthetic mono signals at 48 kHz through the voice isolation effect block by block and
 * measures what comes out. Each test makes its own effect, collects the whole output with
 * runThrough and then allows for the delay the effect reports. Delay is found by correlation,
 * noise and voice levels by RMS over fixed stretches.
 */
#include "platform/av/VoiceIsolation.h"
#include "platform/av/tests/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace ravelmoss::av {
namespace voiceIsolationTests {
namespace {

// Relies on process appending to the output. The last block may be short: 96000 samples in blocks
// of 333 end with one of 96. The effect's delay stays in the result.
std::vector<float> runThrough(OfflineAudioEffect& effect, const std::vector<float>& input, size_t block)
{
    std::vector<float> output;
    for (size_t at = 0; at < input.size(); at += block) {
        size_t n = std::min(block, input.size() - at);
        size_t before = output.size();
        auto done = effect.process(std::span(input).subspan(at, n), output);
        EXPECT_TRUE(done.ok());
        EXPECT_EQ(output.size() - before, n) << "every block in gives as many frames out";
    }
    return output;
}

TEST(VoiceIsolation, IsAvailableWithFFmpegsNoiseReduction)
{
    ASSERT_TRUE(VoiceIsolation::isAvailable());
    auto effect = VoiceIsolation::make();
    ASSERT_TRUE(effect.ok());
    EXPECT_GT(effect.value()->latencyFrames(), 0);
    EXPECT_EQ(describe(AudioEffectError::unavailable), "Voice isolation isn't available on this computer.");
}

TEST(VoiceIsolation, OutputLagsInputByTheReportedLatency)
{
    // A rising chirp from 0.5 s on: its shape lines up with only one lag.
    std::vector<float> input(96000, 0.0f);
    for (size_t i = 24000; i < input.size(); ++i) {
        double t = double(i - 24000) / 48000.0;
        // The pitch climbs from 200 Hz by 800 Hz a second. A steady tone would match again one
        // period later and leave the lag ambiguous.
        input[i] = float(0.5 * std::sin(2 * M_PI * (200.0 * t + 400.0 * t * t)));
    }
    for (size_t block : {size_t(4096), size_t(333)}) {
        SCOPED_TRACE(block);
        auto effect = VoiceIsolation::make();
        ASSERT_TRUE(effect.ok());
        auto output = runThrough(*effect.value(), input, block);
        int64_t bestLag = -1;
        double best = 0;
        // The highest output index read is 59999 + 7999 = 67998, inside the 96000 samples.
        for (int64_t lag = 0; lag < 8000; ++lag) {
            double c = 0;
            for (size_t i = 30000; i < 60000; ++i)
                c += double(input[i]) * output[i + size_t(lag)];
            if (c > best) {
                best = c;
                bestLag = lag;
            }
        }
        EXPECT_EQ(bestLag, effect.value()->latencyFrames());
    }
}

TEST(VoiceIsolation, RemovesSteadyNoiseAndKeepsTheVoice)
{
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    // Three seconds of hiss with speech-like syllables in the last second:
    // quarter-second swells whose pitch changes from one to the next.
    std::vector<float> input(144000);
    for (size_t i = 0; i < input.size(); ++i) {
        double t = double(i) / 48000.0;
        double syllable = std::fmod(t, 0.25) / 0.25;
        double pitch = 220.0 + 110.0 * double(int(t / 0.25) % 4);
        // The squared sine brings each syllable to zero at both ends, so the pitch steps (220,
        // 330, 440, 550 Hz) make no clicks.
        double voice = t >= 2.0 ? 0.3 * std::sin(2 * M_PI * pitch * t) * std::pow(std::sin(M_PI * syllable), 2) : 0.0;
        input[i] = noise(random) + float(voice);
    }
    auto effect = VoiceIsolation::make();
    ASSERT_TRUE(effect.ok());
    auto output = runThrough(*effect.value(), input, 4096);
    int64_t lag = effect.value()->latencyFrames();
    // From 1.5 s to 2 s there is only hiss. The output stretch starts later by the lag and ends
    // before the delayed voice can arrive.
    double noiseIn = testing::rms(input, 1, 0, 72000, 96000);
    double noiseOut = testing::rms(output, 1, 0, 72000 + lag, 96000);
    double voiceIn = testing::rms(input, 1, 0, 110000, 140000);
    double voiceOut = testing::rms(output, 1, 0, 110000 + lag, 140000);
    // A quarter of the level is 12 dB less noise; the voice may lose about 2 dB.
    EXPECT_LT(noiseOut, noiseIn * 0.25);
    EXPECT_GT(voiceOut, voiceIn * 0.8);
}

} // namespace
} // namespace voiceIsolationTests
} // namespace ravelmoss::av

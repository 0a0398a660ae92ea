#include "core/analysis/LiveHearing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace ravelmoss {
namespace {

std::vector<float> tone(std::size_t count, double hertz = 1000, double amplitude = 0.5)
{
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hertz * double(i) / 16000));
    return samples;
}

TEST(LiveHearing, beforeAnySoundNothingIsHeard)
{
    LiveHearing hearing;
    const auto snapshot = hearing.listening();
    EXPECT_TRUE(snapshot.heard.levels.empty());
    EXPECT_TRUE(snapshot.heard.words.empty());
    // −512/16000 − 0.025 + 0.1 (the time since the last sound, capped).
    EXPECT_NEAR(snapshot.seconds, 0.043, 1e-9);
    EXPECT_TRUE(std::isinf(snapshot.length));
}

TEST(LiveHearing, framesAreCutAsTheirWindowsComplete)
{
    LiveHearing hearing;
    hearing.hear(tone(911));
    EXPECT_TRUE(hearing.listening().heard.levels.empty());
    hearing.hear(tone(1));
    EXPECT_EQ(hearing.listening().heard.levels.size(), 1u); // centre 400 + 512
    hearing.hear(tone(3200));
    // 4112 samples: frame 4 needs 800 · 4 + 912.
    const auto levels = hearing.listening().heard.levels;
    ASSERT_EQ(levels.size(), 5u);
    EXPECT_FLOAT_EQ(levels[4][13], 1.0f);
    EXPECT_FLOAT_EQ(levels[4][0], 0.0f);
}

TEST(LiveHearing, keepsTenSecondsOfFramesAndResetsToNothing)
{
    LiveHearing hearing;
    // 220 frames need 800 · 219 + 912 samples.
    const auto samples = tone(800 * 219 + 912);
    for (std::size_t at = 0; at < samples.size(); at += 1600)
        hearing.hear(std::span<const float>(samples).subspan(at, std::min<std::size_t>(1600, samples.size() - at)));
    EXPECT_EQ(hearing.listening().heard.levels.size(), 200u);
    EXPECT_EQ(hearing.firstFrame(), 20);
    hearing.reset();
    EXPECT_TRUE(hearing.listening().heard.levels.empty());
    EXPECT_EQ(hearing.firstFrame(), 0);
}

TEST(LiveHearing, recognitionStartsAndStopsWithoutHoldingUpTheSound)
{
    LiveHearing hearing;
    hearing.startWords("en-US");
    hearing.startWords("en-US"); // replaces the first
    const auto samples = tone(16000, 300, 0.2);
    for (std::size_t at = 0; at < samples.size(); at += 1600)
        hearing.hear(std::span<const float>(samples).subspan(at, 1600));
    EXPECT_EQ(hearing.listening().heard.levels.size(), 19u);
    hearing.stopWords();
    EXPECT_TRUE(hearing.listening().heard.words.empty());
}

} // namespace
} // namespace ravelmoss

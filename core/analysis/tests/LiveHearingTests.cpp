/*
 * Feeds made-up tones to LiveHearing in pieces of various sizes and checks how many level frames
 * have come out and which are still held. At 16 kHz a frame falls every 800 samples and waits for
 * a window of 1024 around its centre, so frame k needs 800 · k + 912 samples in total. The last
 * two tests start and stop word recognition while sound comes in, the second of them from two
 * threads at once.
 */
#include "core/analysis/LiveHearing.h"
#include "platform/speech/Recognizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

namespace ravelmoss {
namespace liveHearingTests {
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
    // Frame 4 looks at samples 3088 to 4111, all from the third piece, so the jumps in phase where
    // the pieces meet, at 911 and 912, do not smear its bands.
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
    // Frame 18 needs 800 · 18 + 912 = 15312 samples and frame 19 would need 16112, so 16000 give
    // 19 frames.
    EXPECT_EQ(hearing.listening().heard.levels.size(), 19u);
    hearing.stopWords();
    EXPECT_TRUE(hearing.listening().heard.words.empty());
}

// A quick restart of the camera calls startWords on one thread while the
// camera's queue resets the hearing on another. Whichever way they interleave,
// the process lives on, and the hearing ends quiet and still hears. The
// recognitions load no model, so that hundreds of them fit in a moment.
TEST(LiveHearing, startingAndStoppingFromTwoThreadsAtOnce)
{
    // Declared before the hearing, whose factory holds a reference to it, and so destroyed after
    // it.
    std::atomic<int> made{0};
    LiveHearing hearing([&](const std::string&) {
        ++made;
        return std::unique_ptr<speech::Recognizer>();
    });
    const auto sound = tone(160, 300, 0.2);
    constexpr int starts = 300;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::atomic<bool> done{false};
    bool late = false;
    std::thread stopper([&] {
        for (int i = 0; !done; ++i) {
            if (i % 2)
                hearing.reset();
            else
                hearing.stopWords();
        }
    });
    for (int i = 0; i < starts && !late; ++i) {
        hearing.startWords("en-US");
        hearing.hear(sound);
        late = std::chrono::steady_clock::now() > deadline;
    }
    done = true;
    stopper.join();
    // Checked after the join: a failed ASSERT returns at once, and destroying a thread that is
    // still joinable ends the process.
    ASSERT_FALSE(late) << "starting and stopping took longer than a minute";
    // At most one recognizer is asked for per start; fewer are allowed, since a stop may come
    // first.
    EXPECT_LE(made.load(), starts);

    hearing.stopWords();
    EXPECT_TRUE(hearing.listening().heard.words.empty());
    hearing.reset();
    // Exactly enough for frame 0, counted from the reset; samples left over from the loop, up to
    // 300 · 160 = 48000, could give more.
    hearing.hear(tone(912));
    EXPECT_EQ(hearing.listening().heard.levels.size(), 1u);
}

} // namespace
} // namespace liveHearingTests
} // namespace ravelmoss

#include "Ravelmoss/controls/AudioLevels.h"
#include "Ravelmoss/controls/LevelMeter.h"
#include "Ravelmoss/controls/LevelMeterView.h"
#include "base/testing/Deadline.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QImage>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <map>
#include <thread>

namespace ravelmoss {
namespace levelMeterTests {
namespace {

// The linear peak of a level in dBFS.
float peakOf(float decibels)
{
    return std::pow(10.0f, decibels / 20.0f);
}

TEST(AudioLevels, KeepsTheLoudestPeakUntilTaken)
{
    AudioLevels levels;
    levels.record(0.2f, 0.9f);
    levels.record(0.5f, 0.1f);
    levels.record(NAN, NAN);
    EXPECT_EQ(levels.take(), (AudioLevels::Peaks{0.5f, 0.9f}));
    EXPECT_EQ(levels.take(), (AudioLevels::Peaks{0, 0})) << "a take clears";
    levels.record(0.3f, 0.3f);
    levels.clear();
    EXPECT_EQ(levels.take(), (AudioLevels::Peaks{0, 0}));
}

TEST(AudioLevels, AReaderOnAnotherThreadMissesNoPeak)
{
    // The tap writes on its own thread while the meter takes; the loudest
    // sample of each channel must reach some take, never be lost between a
    // read and its clear.
    AudioLevels levels;
    constexpr int buffers = 200000;
    std::atomic<bool> finished = false;
    std::thread tap([&] {
        for (int i = 0; i < buffers; ++i)
            levels.record(i == buffers / 3 ? 1.0f : 0.5f, i == 2 * buffers / 3 ? 1.0f : 0.25f);
        finished = true;
    });
    AudioLevels::Peaks loudest;
    int takes = 0;
    auto takeOnce = [&] {
        const AudioLevels::Peaks p = levels.take();
        loudest.left = std::max(loudest.left, p.left);
        loudest.right = std::max(loudest.right, p.right);
        ++takes;
    };
    {
        testing::Deadline deadline("the tap's buffers");
        while (!finished)
            takeOnce();
        tap.join();
    }
    takeOnce();
    EXPECT_EQ(loudest, (AudioLevels::Peaks{1.0f, 1.0f})) << "after " << takes << " takes";
}

TEST(LevelMeter, SteadyPeaksLightTheSegmentsAtOrBelowTheirLevel)
{
    struct Case {
        float peak;
        MeterRow row;
    };
    const Case cases[] = {
        {0.0f, {0, -1}},        // silence: −120 dBFS
        {0.000001f, {0, -1}},   // the floor itself
        {NAN, {0, -1}},         // a damaged reading is silence
        {peakOf(-46), {0, -1}}, // below the lowest segment
        {peakOf(-44), {1, 0}},
        {0.5f, {9, 8}}, // −6.02 dBFS: −45 … −9 lit, the −6 segment dark
        {0.6f, {10, 9}},       // −4.44 dBFS
        {1.0f, {14, 13}},      // full scale lights the top segment at −0.1
        {2.0f, {14, 13}},      // over full scale
    };
    for (const Case& c : cases) {
        LevelMeter meter;
        meter.advance(0.0, c.peak, 0.0f);
        meter.advance(1.0 / 60, c.peak, 0.0f);
        EXPECT_EQ(meter.drawn()[0], c.row) << "peak " << c.peak;
        EXPECT_EQ(meter.drawn()[1], MeterRow{}) << "the other channel stays dark";
    }
    EXPECT_FLOAT_EQ(LevelMeter::decibels(0.0f), -120.0f);
    EXPECT_NEAR(LevelMeter::decibels(0.5f), -6.0206f, 1e-4);
}

TEST(LevelMeter, ABurstFallsAtSixtyDecibelsASecondAndItsHoldLastsOneSecond)
{
    // The burst to −3 dBFS lights 11 segments (−45 … −4) and holds segment 10;
    // the level then falls 60 dB/s: below −45 (dark) after 0.7 s. The hold
    // stays until a second has passed and then drops at once. The speed must
    // not depend on the tick rate.
    for (const int rate : {30, 60, 144}) {
        LevelMeter meter;
        meter.advance(0.0, peakOf(-3), peakOf(-3));
        EXPECT_EQ(meter.drawn()[0], (MeterRow{11, 10}));
        std::map<int, MeterRow> seen; // by millisecond
        for (int k = 1; k <= 2 * rate; ++k) {
            const double now = double(k) / rate;
            meter.advance(now, 0.0f, 0.0f);
            seen[int(std::lround(now * 1000))] = meter.drawn()[1];
        }
        auto at = [&](int ms) { return std::prev(seen.upper_bound(ms))->second; };
        SCOPED_TRACE(rate);
        EXPECT_EQ(at(500).lit, 3) << "−33 dBFS at half a second";
        EXPECT_GE(at(680).lit, 1);
        EXPECT_EQ(at(740).lit, 0);
        EXPECT_EQ(at(990).held, 10) << "the hold outlives the bar";
        EXPECT_EQ(at(1040), MeterRow{}) << "and goes dark at once after a second";
        EXPECT_TRUE(meter.isDark());
    }
}

TEST(LevelMeter, ALouderPeakTakesOverTheHoldAndOnlyChangesAskForARedraw)
{
    LevelMeter meter;
    EXPECT_FALSE(meter.advance(0.0, 0.0f, 0.0f)) << "silence on a dark meter changes nothing";
    EXPECT_TRUE(meter.advance(0.1, 0.5f, 0.5f));
    EXPECT_FALSE(meter.advance(0.1 + 1.0 / 60, 0.5f, 0.5f)) << "same segments, no redraw";
    meter.advance(0.2, 1.0f, 0.0f);
    EXPECT_EQ(meter.drawn()[0].held, 13);
    meter.advance(0.3, 0.5f, 0.0f);
    // 0.1 s after full scale the bar has fallen to −6 dBFS, above the new
    // −6.02: it keeps falling from where it was rather than jumping down.
    EXPECT_FLOAT_EQ(meter.shown()[0], -6.0f);
    EXPECT_EQ(meter.drawn()[0], (MeterRow{10, 13}));
    // The first tick after a restart applies no fall, however long the
    // pause; the hold, long expired, drops to the bar.
    meter.forgetLastTick();
    meter.advance(50.0, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(meter.shown()[0], -6.0f);
    EXPECT_EQ(meter.drawn()[0], (MeterRow{10, 9}));
}

struct MeterFixture : ::testing::Test {
    MeterFixture()
    {
        view.resize(130, 26);
        view.setClock([this] { return now; });
        view.setLevels(levels);
    }
    std::shared_ptr<AudioLevels> levels = std::make_shared<AudioLevels>();
    LevelMeterView view;
    double now = 100.0;

    void tickAfter(double seconds)
    {
        now += seconds;
        view.tick();
    }
};

TEST_F(MeterFixture, AnimatesOnlyWhileShownAndStopsItselfOnceDark)
{
    view.setIsPlaying(true);
    EXPECT_FALSE(view.isAnimating()) << "not in a window yet";
    levels->record(1.0f, 1.0f); // stale, from before playback
    view.show();
    EXPECT_TRUE(view.isAnimating());
    tickAfter(0.0);
    EXPECT_TRUE(view.meter().isDark()) << "a start drops stale peaks before the first tick";

    levels->record(1.0f, 1.0f);
    tickAfter(1.0 / 60);
    EXPECT_EQ(view.meter().drawn()[0], (MeterRow{14, 13}));
    for (int i = 0; i < 120; ++i)
        tickAfter(1.0 / 60);
    EXPECT_TRUE(view.meter().isDark());
    EXPECT_TRUE(view.isAnimating()) << "playing keeps the timer going even when dark";

    levels->record(1.0f, 1.0f);
    tickAfter(1.0 / 60);
    view.setIsPlaying(false);
    EXPECT_TRUE(view.isAnimating()) << "pausing lets the meter fall first";
    int ticks = 0;
    while (view.isAnimating() && ticks < 600) {
        tickAfter(1.0 / 60);
        ++ticks;
    }
    EXPECT_FALSE(view.isAnimating());
    // From full scale: the bar is gone after 0.75 s, the hold after 1 s.
    EXPECT_GE(ticks, 60);
    EXPECT_LE(ticks, 64);

    view.setIsPlaying(true);
    view.hide();
    EXPECT_FALSE(view.isAnimating()) << "leaving the window stops it whatever it plays";
    view.show();
    EXPECT_TRUE(view.isAnimating()) << "coming back while playing restarts it";
}

TEST_F(MeterFixture, TheTimerDrivesTheMeterToDarkAndStops)
{
    view.show();
    levels->record(1.0f, 1.0f);
    view.setIsPlaying(true);
    view.setIsPlaying(false);
    // Every timer tick reads a clock that moves a tenth of a second.
    view.setClock([this] { return now += 0.1; });
    levels->record(1.0f, 1.0f);
    ASSERT_TRUE(testing::turnUntil([&] { return !view.meter().isDark(); }));
    EXPECT_TRUE(testing::turnUntil([&] { return !view.isAnimating(); }));
    EXPECT_TRUE(view.meter().isDark());
}

TEST_F(MeterFixture, DrawsTwoRowsCentredWithTheLeftChannelOnTop)
{
    levels->record(0.5f, 0.0f);
    view.tick();
    const QImage image = view.grab().toImage();
    ASSERT_EQ(image.size(), QSize(130, 26));
    const QColor background = image.pixelColor(2, 2);
    auto is = [&](QPoint p, const QColor& c) {
        const QColor got = image.pixelColor(p);
        return std::abs(got.red() - c.red()) <= 2 && std::abs(got.green() - c.green()) <= 2 &&
               std::abs(got.blue() - c.blue()) <= 2;
    };
    const QColor green = meterColors::green;
    // 130 × 26: the block starts at x = 10, y = 7; segment i at x = 10 + 8i.
    EXPECT_TRUE(is({10, 7}, green));
    EXPECT_TRUE(is({15, 10}, green)) << "6 × 4 points";
    EXPECT_TRUE(is({16, 8}, background)) << "the gap between segments";
    EXPECT_TRUE(is({9, 8}, background));
    EXPECT_TRUE(is({10, 6}, background));
    EXPECT_TRUE(is({74, 8}, green)) << "segment 8 (−9 dBFS) lit";
    EXPECT_FALSE(is({82, 8}, green)) << "segment 9 (−6 dBFS) dark";
    EXPECT_FALSE(is({82, 8}, background)) << "but still drawn, dimmed";
    EXPECT_FALSE(is({10, 15}, green)) << "the right channel's row below is dark";
    EXPECT_FALSE(is({10, 15}, background));
    EXPECT_TRUE(is({10, 12}, background)) << "the gap between the rows";
    // Red segments start at 10, dim red is stronger than dim green.
    EXPECT_GT(image.pixelColor(90, 8).red(), image.pixelColor(82, 8).red());
}

} // namespace
} // namespace levelMeterTests
} // namespace ravelmoss

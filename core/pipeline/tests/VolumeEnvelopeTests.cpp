/*
 * Shapes envelopes with fades and ducking, then checks them in three forms: the gain at one frame,
 * the merged points, and the ramps written to audio mix parameters. Fades and ducks add curves to
 * `factors`; the gain at a frame is the base gain times those curves. Operations that would change
 * nothing must leave `factors` empty.
 */
#include "core/pipeline/VolumeEnvelope.h"
#include "platform/av/AudioMix.h"

#include <gtest/gtest.h>

namespace ravelmoss {
namespace volumeEnvelopeTests {
namespace {

using P = VolumeEnvelope::Point;

TEST(VolumeEnvelope, StartsFlatAndNeverEndsBeforeItStarts)
{
    // An end before the start is raised to the start: 40 becomes 100. The lone point that remains
    // still yields one setting of zero length, so the base volume reaches the mix.
    VolumeEnvelope backwards(100, 40, 1);
    EXPECT_EQ(backwards.end, 100);
    EXPECT_EQ(backwards.points(), (std::vector<P>{{100, 1.0}}));
    av::AudioMixInputParameters parameters(8);
    backwards.apply(parameters, 30);
    ASSERT_EQ(parameters.settings().size(), 1u);
    EXPECT_EQ(parameters.settings()[0].timeRange.start, Time(100, 30));
    EXPECT_EQ(parameters.settings()[0].timeRange.duration, Time::zero());
    EXPECT_FLOAT_EQ(parameters.settings()[0].startVolume, 1.0f);
}

TEST(VolumeEnvelope, FadesRiseFallAndMultiply)
{
    VolumeEnvelope in(100, 200, 1);
    // The ramp runs from 0 at frame 100 to 1 at 110, so 105 gives 5 / 10. Frame 90 lies before the
    // curve and takes its first gain, 0.
    in.fadeIn(100, 10);
    struct Case { std::int64_t frame; double gain; };
    for (Case c : {Case{90, 0}, Case{100, 0}, Case{105, 0.5}, Case{110, 1}, Case{150, 1}})
        EXPECT_DOUBLE_EQ(in.gain(c.frame), c.gain) << c.frame;

    VolumeEnvelope out(0, 200, 1);
    // A fade of zero frames adds no curve.
    out.fadeOut(200, 0);
    EXPECT_TRUE(out.factors.empty());
    out.fadeOut(200, 20);
    for (Case c : {Case{150, 1}, Case{180, 1}, Case{190, 0.5}, Case{200, 0}})
        EXPECT_DOUBLE_EQ(out.gain(c.frame), c.gain) << c.frame;

    // 30 frames with fades of 20 at both ends: at start + 15 each is 0.75.
    VolumeEnvelope both(0, 30, 0.8);
    both.fadeIn(0, 20);
    both.fadeOut(30, 20);
    EXPECT_DOUBLE_EQ(both.gain(15), 0.8 * 0.75 * 0.75);
}

TEST(VolumeEnvelope, ValueOfACurve)
{
    // Two points on one frame make a step: the later one counts at that frame, the earlier one up
    // to it.
    const std::vector<P> step{{10, 1.0}, {10, 0.25}};
    EXPECT_DOUBLE_EQ(VolumeEnvelope::value(step, 10), 0.25);
    EXPECT_DOUBLE_EQ(VolumeEnvelope::value(step, 9), 1.0);
    // An empty curve is neutral, and a single point holds its gain on both sides.
    EXPECT_DOUBLE_EQ(VolumeEnvelope::value({}, 10), 1.0);
    EXPECT_DOUBLE_EQ(VolumeEnvelope::value({{5, 0.3}}, 0), 0.3);
    EXPECT_DOUBLE_EQ(VolumeEnvelope::value({{5, 0.3}}, 50), 0.3);
}

TEST(VolumeEnvelope, DuckingMergesSpansWhoseRampsTouch)
{
    // 30 fps: ramps of 8 frames down and 15 up.
    struct Case {
        std::vector<FrameRange> spans;
        std::vector<P> points;
    };
    const double L = 0.25;
    // The first pair is given out of order and merges: the rise ends at 130 + 15 = 145, after the
    // next fall would begin at 140 - 8 = 132. In the second pair 145 comes before 152, so the gain
    // returns to 1 between them.
    const Case cases[] = {
        {{{140, 160}, {100, 130}}, {{92, 1}, {100, L}, {160, L}, {175, 1}}},
        {{{100, 130}, {160, 200}}, {{92, 1}, {100, L}, {130, L}, {145, 1}, {152, 1}, {160, L}, {200, L}, {215, 1}}},
        {{{400, 420}}, {}}, // after the sound: no curve at all
    };
    for (const Case& c : cases) {
        VolumeEnvelope e(0, 300, 1);
        e.duck(c.spans, 8, 15, L);
        if (c.points.empty()) {
            EXPECT_TRUE(e.factors.empty());
            continue;
        }
        ASSERT_EQ(e.factors.size(), 1u);
        EXPECT_EQ(e.factors[0], c.points);
    }
    VolumeEnvelope voice(0, 300, 1);
    // Ducking to full level changes nothing, so no curve is kept.
    voice.duck({{100, 130}}, 8, 15, 1.0);
    EXPECT_TRUE(voice.factors.empty());
    EXPECT_DOUBLE_EQ([] {
        VolumeEnvelope e(0, 300, 1);
        e.duck({{100, 130}, {160, 200}}, 8, 15, 0.25);
        return e.gain(145);
    }(), 1.0);
}

TEST(VolumeEnvelope, MusicUnderVoiceBecomesSevenRamps)
{
    // A music clip 0 ..< 300 at 0.8, fades 15 and 30, ducked under 100 ..< 160.
    VolumeEnvelope e(0, 300, 0.8);
    e.fadeIn(0, 15);
    e.fadeOut(300, 30);
    e.duck({{100, 160}}, 8, 15, 0.25);
    // The breakpoints of all three curves end up in one list, each with the full product: at frame
    // 100 that is 0.8 * 0.25 = 0.2.
    const std::vector<P> expected{{0, 0}, {15, 0.8}, {92, 0.8}, {100, 0.2}, {160, 0.2}, {175, 0.8}, {270, 0.8}, {300, 0}};
    const auto points = e.points();
    ASSERT_EQ(points.size(), expected.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i].frame, expected[i].frame);
        EXPECT_NEAR(points[i].gain, expected[i].gain, 1e-12) << points[i].frame;
    }
    av::AudioMixInputParameters parameters(8);
    e.apply(parameters, 30);
    // Eight points bound seven ramps; index 2 runs from the third point to the fourth.
    ASSERT_EQ(parameters.settings().size(), 7u);
    EXPECT_EQ(parameters.settings()[2].timeRange, TimeRange::fromStartEnd(Time(92, 30), Time(100, 30)));
    EXPECT_NEAR(parameters.volumeAt(Time(130, 30)), 0.2f, 1e-6);
    EXPECT_FALSE(e.isSilent());
    EXPECT_TRUE(VolumeEnvelope(0, 30, 0).isSilent());
}

} // namespace
} // namespace volumeEnvelopeTests
} // namespace ravelmoss

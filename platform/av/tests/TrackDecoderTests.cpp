#include "platform/av/internal/TrackDecoder.h"
#include "platform/av/tests/MediaFixture.h"
#include "platform/foundation/MediaBudget.h"

#include <gtest/gtest.h>

#include <random>

namespace trackDecoderTests {

using namespace ravelmoss;
using namespace ravelmoss::av;
namespace fx = ravelmoss::av::fixtures;

namespace {

struct Opened {
    std::shared_ptr<const Asset> asset;
    const AssetTrack* track = nullptr;
    std::unique_ptr<TrackDecoder> decoder;
};

Opened open(const std::string& name, bool scrubbing = false, std::shared_ptr<TrackFrameCache> cache = nullptr)
{
    Opened opened;
    auto asset = Asset::open(fx::library().path(name));
    EXPECT_TRUE(asset) << name;
    if (!asset)
        return opened;
    opened.asset = *asset;
    opened.track = opened.asset->tracks(MediaType::video).at(0);
    auto decoder = TrackDecoder::make(opened.asset, opened.track->trackID,
                                      foundation::MediaBudget::shared().decodeThreads(scrubbing), std::move(cache));
    EXPECT_TRUE(decoder) << name;
    if (decoder)
        opened.decoder = std::move(decoder).value();
    return opened;
}

// Presentation start of fixture frame `index` as the file stores it.
Time startOfFrame(const fx::Movie& movie, int index, const Time& trackStart, int skipped = 0)
{
    if (!movie.pts.empty())
        return Time(movie.pts[std::size_t(index)], movie.timescale) + trackStart;
    return Time(std::int64_t(index - skipped) * movie.frameRateDen, movie.frameRateNum) + trackStart;
}

} // namespace

// Every frame of every kind of footage, asked for at its start, just before
// its end and in its middle, in a shuffled order and then in order.
TEST(TrackDecoder, FindsTheFrameWhoseSpanHoldsTheTime)
{
    struct Case {
        const char* name;
        int firstIndex; // fixture index of the first presented frame
    } cases[] = {
        {"plain", 0}, {"bframes", 0}, {"trimmed", 5}, {"late", 0}, {"vfr", 0},
        {"odd", 0}, {"tenbit", 0}, {"hlg", 0}, {"r2997", 0}, {"r60", 0},
    };
    std::mt19937 random(7);
    for (const Case& c : cases) {
        Opened opened = open(c.name);
        ASSERT_TRUE(opened.decoder) << c.name;
        const fx::Movie& movie = fx::library().movies.at(c.name);
        const Time trackStart = opened.track->timeRange.start;
        std::vector<int> order;
        for (int i = c.firstIndex; i < movie.frameCount; ++i)
            order.push_back(i);
        std::shuffle(order.begin(), order.end(), random);
        std::vector<int> sequential(order);
        std::sort(sequential.begin(), sequential.end());
        order.insert(order.end(), sequential.begin(), sequential.end());
        for (int index : order) {
            // The late movie's start is rounded to the movie timescale: use the file's own times.
            Time start = startOfFrame(movie, index, trackStart, c.firstIndex);
            Time next = index + 1 < movie.frameCount ? startOfFrame(movie, index + 1, trackStart, c.firstIndex)
                                                     : opened.track->timeRange.end();
            Time mid = start + Time(1, 1000);
            for (const Time& at : {start, mid, next - Time(1, 100000)}) {
                auto frame = opened.decoder->frameAt(at);
                ASSERT_TRUE(frame) << c.name << " " << index;
                EXPECT_EQ(fx::frameIndex(frame->frame.get()), index) << c.name << " at " << at.description();
                EXPECT_TRUE(frame->presentation.contains(at)) << c.name << " " << frame->presentation.description()
                                                              << " " << at.description();
            }
        }
    }
}

TEST(TrackDecoder, ClampsTimesOutsideTheTrackAndKeepsVariableDurations)
{
    Opened opened = open("vfr");
    ASSERT_TRUE(opened.decoder);
    const fx::Movie& movie = fx::library().movies.at("vfr");
    auto before = opened.decoder->frameAt(Time(-5, 1));
    ASSERT_TRUE(before);
    EXPECT_EQ(fx::frameIndex(before->frame.get()), 0);
    auto after = opened.decoder->frameAt(Time(100, 1));
    ASSERT_TRUE(after);
    EXPECT_EQ(fx::frameIndex(after->frame.get()), movie.frameCount - 1);
    for (int i = 0; i + 1 < movie.frameCount; ++i) {
        auto frame = opened.decoder->frameAt(Time(movie.pts[std::size_t(i)], 600));
        ASSERT_TRUE(frame);
        // next pts − pts, not the nominal 1/30
        EXPECT_EQ(frame->presentation.duration, Time(movie.pts[std::size_t(i) + 1] - movie.pts[std::size_t(i)], 600)) << i;
    }
}

TEST(TrackDecoder, PlaybackDecodesEachFrameOnceAndScrubbingSeeksToKeyFrames)
{
    Opened playback = open("bframes");
    ASSERT_TRUE(playback.decoder);
    for (int i = 0; i < 30; ++i) {
        auto frame = playback.decoder->frameAt(Time(i, 30));
        ASSERT_TRUE(frame);
        EXPECT_EQ(fx::frameIndex(frame->frame.get()), i);
    }
    EXPECT_EQ(playback.decoder->decodedFrameCount(), 30);
    EXPECT_EQ(playback.decoder->seekCount(), 1);

    // Backwards, one frame at a time: every step seeks to the key frame at or
    // before the target (key frames every 12) and decodes forward from there.
    Opened scrub = open("bframes", true);
    ASSERT_TRUE(scrub.decoder);
    for (int i = 29; i >= 0; --i) {
        auto frame = scrub.decoder->frameAt(Time(i, 30));
        ASSERT_TRUE(frame);
        EXPECT_EQ(fx::frameIndex(frame->frame.get()), i);
    }
    EXPECT_EQ(scrub.decoder->seekCount(), 30);
    EXPECT_LE(scrub.decoder->decodedFrameCount(), 30 * 12 + 30 * 4);
}

TEST(TrackDecoder, AJumpIntoTheNextRunOfFramesSeeksPastTheRestOfThisOne)
{
    // Key frames every 12. Frame 2, then frame 15 (a cut to a later part of
    // the same source): from its key frame 12 it takes 12, 13, 14 and 15;
    // decoding on from 3 would take thirteen.
    Opened cut = open("bframes");
    ASSERT_TRUE(cut.decoder);
    ASSERT_TRUE(cut.decoder->frameAt(Time(2, 30)));
    const std::int64_t before = cut.decoder->decodedFrameCount();
    auto later = cut.decoder->frameAt(Time(15, 30));
    ASSERT_TRUE(later);
    EXPECT_EQ(fx::frameIndex(later->frame.get()), 15);
    EXPECT_EQ(cut.decoder->seekCount(), 2);
    EXPECT_LE(cut.decoder->decodedFrameCount() - before, 4 + 2); // B-frames may come out around the target
}

TEST(TrackDecoder, CursorsOnOneTrackShareDecodedFrames)
{
    auto cache = std::make_shared<TrackFrameCache>(1 << 24);
    Opened main = open("plain", false, cache);
    Opened previous = open("plain", false, cache);
    ASSERT_TRUE(main.decoder && previous.decoder);
    for (int i = 1; i < 30; ++i) {
        ASSERT_TRUE(main.decoder->frameAt(Time(i, 30)));
        // The previous-frame track asks for what the main track showed one frame ago.
        auto earlier = previous.decoder->frameAt(Time(i - 1, 30));
        ASSERT_TRUE(earlier);
        EXPECT_EQ(fx::frameIndex(earlier->frame.get()), i - 1);
    }
    EXPECT_EQ(previous.decoder->decodedFrameCount(), 1); // only frame 0 missed the cache
}

} // namespace trackDecoderTests

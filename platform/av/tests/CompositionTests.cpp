#include "platform/av/Composition.h"
#include "platform/av/FrameSource.h"
#include "platform/av/PooledMemory.h"
#include "platform/av/tests/MediaFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

namespace compositionTests {

using namespace ravelmoss;
using namespace ravelmoss::av;
namespace fx = ravelmoss::av::fixtures;

namespace {

std::shared_ptr<const Asset> asset(const std::string& name)
{
    auto opened = Asset::open(fx::library().path(name));
    EXPECT_TRUE(opened) << name;
    return opened ? *opened : nullptr;
}

std::int32_t videoTrackID(const std::shared_ptr<const Asset>& asset)
{
    return asset->tracks(MediaType::video).at(0)->trackID;
}

Time frames(std::int64_t n, std::int32_t fps)
{
    return Time(n, fps);
}

// The index a fixture movie's frame shows, read from the code its right half
// carries.
int indexOf(const VideoFrame& frame)
{
    double sum = 0;
    for (int y = 9; y < 27; ++y)
        for (int x = 32; x < 62; ++x)
            sum += frame.buffer.row(0, y)[x];
    return fx::indexOfLuma(sum / (18 * 30));
}

// What a composition must always be: segments end to end from zero, none of
// zero or negative length, sources inside their tracks.
void expectConsistent(const MutableCompositionTrack& track)
{
    Time at = Time::zero();
    for (const CompositionTrackSegment& segment : track.segments()) {
        EXPECT_EQ(segment.target.start, at);
        EXPECT_GT(segment.target.duration, Time::zero());
        if (!segment.isEmpty()) {
            EXPECT_GT(segment.source.duration, Time::zero());
            EXPECT_TRUE(segment.asset->track(segment.sourceTrackID)->timeRange.unionWith(TimeRange{Time::zero(), Time::zero()})
                            .contains(segment.source));
        }
        at = segment.target.end();
    }
    EXPECT_EQ(track.timeRange().end(), at);
}

} // namespace

TEST(MutableComposition, InsertsSplitsAndLeavesGaps)
{
    auto source = asset("r30");
    const std::int32_t sourceTrack = videoTrackID(source);
    MutableComposition composition;
    MutableCompositionTrack* track = composition.addMutableTrack(MediaType::video, 1);
    ASSERT_TRUE(track);
    EXPECT_FALSE(composition.addMutableTrack(MediaType::video, 1)); // taken
    EXPECT_EQ(composition.addMutableTrack(MediaType::audio)->trackID(), 2);

    // Frames 0..<30 at 0, then frames 40..<50 at frame 40 (a gap 30..<40),
    // then frames 50..<55 inserted at frame 10 (moving the rest later).
    ASSERT_TRUE(track->insertTimeRange({frames(0, 30), frames(30, 30)}, source, sourceTrack, Time::zero()));
    ASSERT_TRUE(track->insertTimeRange({frames(40, 30), frames(10, 30)}, source, sourceTrack, frames(40, 30)));
    ASSERT_TRUE(track->insertTimeRange({frames(50, 30), frames(5, 30)}, source, sourceTrack, frames(10, 30)));
    expectConsistent(*track);
    EXPECT_EQ(track->timeRange().end(), frames(55, 30));
    EXPECT_EQ(composition.duration(), frames(55, 30));

    struct Probe {
        int frame;
        std::optional<int> source;
    } probes[] = {{0, 0}, {9, 9}, {10, 50}, {14, 54}, {15, 10}, {34, 29}, {35, std::nullopt}, {44, std::nullopt},
                  {45, 40}, {54, 49}, {55, std::nullopt}};
    for (const Probe& probe : probes) {
        auto sample = track->sourceAt(frames(probe.frame, 30));
        ASSERT_EQ(sample.has_value(), probe.source.has_value()) << probe.frame;
        if (sample) {
            EXPECT_EQ(sample->time, frames(*probe.source, 30)) << probe.frame;
            EXPECT_EQ(sample->trackID, sourceTrack);
        }
    }
    // Empty insertion moves later content; removal pulls it back.
    ASSERT_TRUE(track->insertEmptyTimeRange({frames(5, 30), frames(3, 30)}));
    EXPECT_FALSE(track->sourceAt(frames(6, 30)));
    EXPECT_EQ(track->sourceAt(frames(8, 30))->time, frames(5, 30));
    ASSERT_TRUE(track->removeTimeRange({frames(5, 30), frames(3, 30)}));
    EXPECT_EQ(track->sourceAt(frames(5, 30))->time, frames(5, 30));
    expectConsistent(*track);
}

TEST(MutableComposition, ScalingPlaysSpeedAndSplitsOfScaledSegmentsKeepTheirTimes)
{
    auto source = asset("r2997");
    const std::int32_t sourceTrack = videoTrackID(source);
    MutableComposition composition;
    MutableCompositionTrack* track = composition.addMutableTrack(MediaType::video);
    // 45 source frames at 29.97 squeezed into 30 frames at 24 fps: an odd ratio.
    const TimeRange source45{Time::zero(), Time(45 * 1001, 30000)};
    ASSERT_TRUE(track->insertTimeRange(source45, source, sourceTrack, Time::zero()));
    ASSERT_TRUE(track->scaleTimeRange({Time::zero(), source45.duration}, frames(30, 24)));
    EXPECT_EQ(track->timeRange().end(), frames(30, 24));

    std::vector<Time> before;
    for (int n = 0; n < 30; ++n)
        before.push_back(track->sourceAt(frames(n, 24))->time);
    // Exactly source45 × n/30.
    for (int n = 0; n < 30; ++n)
        EXPECT_EQ(before[std::size_t(n)], scaledTime(frames(n, 24), source45.duration, frames(30, 24))) << n;

    // Cut the scaled segment at odd places: the times that stay map as before.
    ASSERT_TRUE(track->insertEmptyTimeRange({Time(7, 97), Time(1, 3)}));
    ASSERT_TRUE(track->removeTimeRange({Time(7, 97), Time(1, 3)}));
    ASSERT_TRUE(track->removeTimeRange({frames(10, 24), frames(5, 24)}));
    expectConsistent(*track);
    for (int n = 0; n < 25; ++n) {
        const int original = n < 10 ? n : n + 5;
        EXPECT_EQ(track->sourceAt(frames(n, 24))->time, before[std::size_t(original)]) << n;
    }
    // Scaling again a part of what was scaled composes the two speeds.
    ASSERT_TRUE(track->scaleTimeRange({Time::zero(), frames(10, 24)}, frames(20, 24)));
    EXPECT_EQ(track->sourceAt(frames(2, 24))->time, before[1]);
    EXPECT_EQ(track->sourceAt(frames(21, 24))->time, before[std::size_t(11 + 5)]);
}

// Holding frames in steps gives exactly the segments of the step-by-step
// edits it stands for (remove all but each step's first frame, stretch that
// frame over the step), on tracks whose segments start and end inside
// steps, hold a gap or a squeezed source, or end before the steps do.
TEST(MutableComposition, HoldingInStepsMatchesTheEditsStepByStep)
{
    auto source = asset("r2997");
    const std::int32_t sourceTrack = videoTrackID(source);
    const auto stepByStep = [](MutableCompositionTrack& track, Time start, std::int64_t count, std::int64_t n,
                               std::int32_t fps) {
        for (std::int64_t pos = 0; pos < count;) {
            const std::int64_t len = std::min(count - pos, n);
            if (count - pos > 1) {
                ASSERT_TRUE(track.removeTimeRange({start + frames(pos + 1, fps), frames(len - 1, fps)}));
                ASSERT_TRUE(track.scaleTimeRange({start + frames(pos, fps), frames(1, fps)}, frames(len, fps)));
            }
            pos += len;
        }
    };
    struct Case {
        const char* what;
        std::int64_t start, count, step;
    };
    const Case cases[] = {
        {"from the track's start, even", 0, 20, 2},
        {"odd count: a last step of one frame", 3, 11, 2},
        {"steps of 4 across every boundary", 5, 37, 4},
        {"steps of 3 past the track's end", 40, 30, 3},
        {"one step longer than the rest of the track", 10, 80, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MutableComposition composition;
        MutableCompositionTrack* built = composition.addMutableTrack(MediaType::video);
        // 12 source frames at 29.97, squeezed into 7 frames at 30; a gap of
        // 5; 9 frames as they are; then 20 more of another part.
        ASSERT_TRUE(built->insertTimeRange({Time::zero(), Time(12 * 1001, 30000)}, source, sourceTrack, Time::zero()));
        ASSERT_TRUE(built->scaleTimeRange({Time::zero(), Time(12 * 1001, 30000)}, frames(7, 30)));
        ASSERT_TRUE(built->insertEmptyTimeRange({frames(7, 30), frames(5, 30)}));
        ASSERT_TRUE(built->insertTimeRange({Time(20 * 1001, 30000), Time(9 * 1001, 30000)}, source, sourceTrack,
                                           frames(12, 30)));
        ASSERT_TRUE(built->insertTimeRange({Time(40 * 1001, 30000), frames(20, 30)}, source, sourceTrack,
                                           built->timeRange().end()));
        MutableCompositionTrack expected = *built, held = *built;
        stepByStep(expected, frames(c.start, 30), c.count, c.step, 30);
        ASSERT_TRUE(held.holdInSteps(frames(c.start, 30), frames(1, 30), c.count, c.step));
        EXPECT_EQ(held.segments(), expected.segments());
        EXPECT_NE(held.segments(), built->segments()) << "frames were held";
        expectConsistent(held);
    }
}

// Two hours of steps over one long segment: a segment per step, the track
// as long as before.
TEST(MutableComposition, HoldingInStepsOverHours)
{
    auto source = asset("r30");
    MutableComposition composition;
    MutableCompositionTrack* track = composition.addMutableTrack(MediaType::video);
    ASSERT_TRUE(track->insertTimeRange({Time::zero(), frames(30, 30)}, source, videoTrackID(source), Time::zero()));
    // One second of source stretched over two hours.
    ASSERT_TRUE(track->scaleTimeRange({Time::zero(), frames(30, 30)}, frames(30 * 7200, 30)));
    ASSERT_TRUE(track->holdInSteps(Time::zero(), frames(1, 30), 200'000, 2));
    EXPECT_EQ(track->segments().size(), 100'000u + 1);
    EXPECT_EQ(track->timeRange().end(), frames(30 * 7200, 30));
    expectConsistent(*track);
}

TEST(MutableComposition, RefusesInvalidEdits)
{
    auto video = asset("plain");
    MutableComposition composition;
    MutableCompositionTrack* track = composition.addMutableTrack(MediaType::video);
    const std::int32_t videoID = videoTrackID(video);
    const std::int32_t audioID = video->tracks(MediaType::audio).at(0)->trackID;
    struct Case {
        TimeRange range;
        std::int32_t trackID;
        Time at;
        CompositionError error;
    } cases[] = {
        {TimeRange::invalid(), videoID, Time::zero(), CompositionError::invalidTimeRange},
        {{Time::zero(), Time(-1, 30)}, videoID, Time::zero(), CompositionError::invalidTimeRange},
        {{Time::zero(), Time(1, 30)}, videoID, Time::indefinite(), CompositionError::invalidTimeRange},
        {{Time::zero(), Time(1, 30)}, videoID, Time(-1, 30), CompositionError::invalidTimeRange},
        {{Time::zero(), Time(1, 30)}, 99, Time::zero(), CompositionError::noSuchSourceTrack},
        {{Time::zero(), Time(1, 30)}, audioID, Time::zero(), CompositionError::mediaTypeMismatch},
        {{Time(29, 30), Time(2, 30)}, videoID, Time::zero(), CompositionError::outsideSourceTrack},
    };
    for (const Case& c : cases) {
        auto result = track->insertTimeRange(c.range, video, c.trackID, c.at);
        ASSERT_FALSE(result) << c.range.description();
        EXPECT_EQ(result.error(), c.error) << c.range.description();
    }
    EXPECT_TRUE(track->segments().empty());
    EXPECT_FALSE(track->scaleTimeRange({Time::zero(), Time(1, 1)}, Time::zero()));
    EXPECT_FALSE(track->removeTimeRange(TimeRange::invalid()));
    EXPECT_TRUE(track->removeTimeRange({Time(5, 1), Time(1, 1)})); // nothing there: nothing to do
}

TEST(MutableComposition, SeededRandomEditsStayConsistent)
{
    auto source = asset("r60");
    const std::int32_t sourceTrack = videoTrackID(source);
    std::mt19937 random(42);
    for (int round = 0; round < 20; ++round) {
        MutableComposition composition;
        MutableCompositionTrack* track = composition.addMutableTrack(MediaType::video);
        for (int step = 0; step < 25; ++step) {
            const Time end = track->timeRange().end();
            const std::int64_t endTicks = end.convertScale(600).value();
            auto anyTime = [&] { return Time(std::int64_t(random() % std::uint64_t(endTicks + 1)), 600); };
            switch (random() % 4) {
            case 0: {
                const std::int64_t from = std::int64_t(random() % 50);
                EXPECT_TRUE(track->insertTimeRange({Time(from, 60), Time(std::int64_t(1 + random() % 10), 60)}, source,
                                                   sourceTrack, anyTime()));
                break;
            }
            case 1: EXPECT_TRUE(track->insertEmptyTimeRange({anyTime(), Time(std::int64_t(1 + random() % 7), 48)})); break;
            case 2: EXPECT_TRUE(track->scaleTimeRange({anyTime(), Time(std::int64_t(1 + random() % 9), 25)},
                                                      Time(std::int64_t(1 + random() % 13), 24))); break;
            case 3: EXPECT_TRUE(track->removeTimeRange({anyTime(), Time(std::int64_t(1 + random() % 5), 30)})); break;
            }
            expectConsistent(*track);
            if (HasFailure())
                return;
        }
    }
}

// Frame n of compositions at the usual project rates from sources at the
// usual camera rates, after insert, speed, gap and cut edits, decodes to the
// source frame that the mapping names.
TEST(CompositionFrames, EveryProjectFrameShowsTheMappedSourceFrame)
{
    const struct {
        const char* name;
        std::int64_t num, den;
    } sources[] = {{"r24", 24, 1}, {"r25", 25, 1}, {"r2997", 30000, 1001}, {"r30", 30, 1}, {"r60", 60, 1}};
    const std::int32_t projectRates[] = {24, 25, 30, 60};
    for (const auto& s : sources) {
        auto media = asset(s.name);
        const std::int32_t sourceTrack = videoTrackID(media);
        for (std::int32_t fps : projectRates) {
            MutableComposition composition;
            MutableCompositionTrack* track = composition.addMutableTrack(MediaType::video, 1);
            // 0.9 s of source, its second half at double speed, a gap of two
            // frames after the first, and frames 3 and 4 cut out.
            ASSERT_TRUE(track->insertTimeRange({Time::zero(), Time(9, 10)}, media, sourceTrack, Time::zero()));
            ASSERT_TRUE(track->scaleTimeRange({Time(45, 100), Time(45, 100)}, Time(225, 1000)));
            ASSERT_TRUE(track->insertEmptyTimeRange({frames(1, fps), frames(2, fps)}));
            ASSERT_TRUE(track->removeTimeRange({frames(3, fps), frames(2, fps)}));
            FrameSource source;
            const std::int64_t count = composition.duration().convertScale(fps, TimeRounding::towardPositiveInfinity).value();
            for (std::int64_t n = 0; n < count; ++n) {
                const Time at = frames(n, fps);
                auto sample = track->sourceAt(at);
                auto found = source.frames(composition, {1}, at);
                if (n == 1 || n == 2) {
                    EXPECT_FALSE(sample) << s.name << "@" << fps << " frame " << n;
                    EXPECT_TRUE(found.empty());
                    continue;
                }
                ASSERT_TRUE(sample) << s.name << "@" << fps << " frame " << n;
                ASSERT_EQ(found.count(1), 1u) << s.name << "@" << fps << " frame " << n;
                // floor(t · rate) with t exact.
                const __int128 top = __int128(sample->time.value()) * s.num;
                const __int128 bottom = __int128(sample->time.timescale()) * s.den;
                const int expected = int(top / bottom);
                const image::PixelBuffer& buffer = found.at(1).buffer;
                double sum = 0;
                for (int y = 9; y < 27; ++y)
                    for (int x = 32; x < 62; ++x)
                        sum += buffer.row(0, y)[x];
                EXPECT_EQ(fx::indexOfLuma(sum / (18 * 30)), expected)
                    << s.name << "@" << fps << " frame " << n << " source " << sample->time.description();
            }
        }
    }
}

TEST(CompositionFrames, TwoClipsOfOneFileInATransitionDecodeOnTheirOwnCursors)
{
    auto media = asset("r30");
    const std::int32_t sourceTrack = videoTrackID(media);
    MutableComposition composition;
    // The outgoing clip shows frames 30… on track 1, the incoming frames 0… on
    // track 2, over the same 10 composition frames.
    ASSERT_TRUE(composition.addMutableTrack(MediaType::video, 1)->insertTimeRange({frames(30, 30), frames(10, 30)}, media, sourceTrack, Time::zero()));
    ASSERT_TRUE(composition.addMutableTrack(MediaType::video, 2)->insertTimeRange({Time::zero(), frames(10, 30)}, media, sourceTrack, Time::zero()));
    FrameSource source;
    for (int n = 0; n < 10; ++n) {
        auto found = source.frames(composition, {1, 2}, frames(n, 30));
        ASSERT_EQ(found.size(), 2u);
        EXPECT_EQ(found.at(1).presentation.start, frames(30 + n, 30));
        EXPECT_EQ(found.at(2).presentation.start, frames(n, 30));
        EXPECT_EQ(found.at(1).buffer.format(), image::PixelFormat::yuv420p);
    }
    // Each cursor decoded forward from its own key frame (one run of frames
    // each); one decoder for both would seek back and forth at every frame,
    // some 10 × 2 runs.
    EXPECT_LE(source.decodedFrameCount(), 20 + 2 * 15);
}

// Played forward, a track keeps only the decoders of the clip it shows and
// of the clip it shows next: an export of many clips would otherwise hold
// every decoder it opened, with its pictures, to the end. A file shown again
// later opens again and still gives the right frames.
TEST(CompositionFrames, ClipsATrackHasLeftCloseTheirDecoders)
{
    auto a = asset("r30");
    auto b = asset("plain");
    auto c = asset("r25");
    MutableComposition composition;
    MutableCompositionTrack* track = composition.addMutableTrack(MediaType::video, 1);
    // Frames 0–9 of r30, 0–9 of plain, ten frames of r25, then 20–29 of r30.
    ASSERT_TRUE(track->insertTimeRange({Time::zero(), frames(10, 30)}, a, videoTrackID(a), Time::zero()));
    ASSERT_TRUE(track->insertTimeRange({Time::zero(), frames(10, 30)}, b, videoTrackID(b), frames(10, 30)));
    ASSERT_TRUE(track->insertTimeRange({Time::zero(), frames(10, 30)}, c, videoTrackID(c), frames(20, 30)));
    ASSERT_TRUE(track->insertTimeRange({frames(20, 30), frames(10, 30)}, a, videoTrackID(a), frames(30, 30)));
    FrameSource source;
    std::size_t most = 0;
    // A passed clip's decoder that is still busy when the track moves on (a
    // machine under load) is let go by a later call, not kept: more than two
    // open may last a call or two, never a run of frames.
    int over = 0, longestOver = 0;
    for (int n = 0; n < 40; ++n) {
        auto found = source.frames(composition, {1}, frames(n, 30));
        ASSERT_EQ(found.count(1), 1u) << n;
        const std::size_t open = source.openDecoders();
        most = std::max(most, open);
        over = open > 2 ? over + 1 : 0;
        longestOver = std::max(longestOver, over);
        if (n < 20 || n >= 30) {
            EXPECT_EQ(indexOf(found.at(1)), n < 10 ? n : n - 10) << n;
        }
    }
    EXPECT_LE(longestOver, 2) << "the clip shown and the next one";
    EXPECT_LE(most, 3u);
}

// A paused player's source or a thumbnail generator's between bursts holds
// reference pictures and frame threads for nothing: once nobody has asked it
// for a while, its decoders and frames go (but those a player shows, below),
// and the next request opens anew.
TEST(CompositionFrames, SourcesLeftUnusedCloseTheirDecoders)
{
    auto a = asset("r30");
    MutableComposition composition;
    ASSERT_TRUE(composition.addMutableTrack(MediaType::video, 1)->insertTimeRange({Time::zero(), frames(30, 30)}, a, videoTrackID(a), Time::zero()));
    const std::size_t heldBefore = PooledMemory::now().usedFrameBytes;
    FrameSource source;
    ASSERT_EQ(source.frames(composition, {1}, frames(5, 30)).count(1), 1u);
    EXPECT_EQ(source.openDecoders(), 1u);
    EXPECT_GT(PooledMemory::now().usedFrameBytes, heldBefore);

    EXPECT_EQ(FrameSource::closeUnused(std::chrono::hours(1)), 0u) << "used within the hour";
    EXPECT_EQ(source.openDecoders(), 1u);
    EXPECT_GE(FrameSource::closeUnused(std::chrono::milliseconds(0)), 1u);
    EXPECT_EQ(source.openDecoders(), 0u);
    EXPECT_EQ(PooledMemory::now().usedFrameBytes, heldBefore) << "its decoded pictures went back";

    auto again = source.frames(composition, {1}, frames(7, 30));
    ASSERT_EQ(again.count(1), 1u);
    EXPECT_EQ(indexOf(again.at(1)), 7);
}

// A player's frames on screen outlive its idle decoders: asked for again
// (the picture drawn again after an edit, the light under a title typed
// over it) they are not decoded afresh, while the other frames it decoded
// go. A frame of a file that has changed since is not kept.
TEST(CompositionFrames, TheFramesShownOutliveTheirDecoders)
{
    const struct Case {
        const char* name;
        bool changed;
    } cases[] = {{"the file as it was", false}, {"the file changed since", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = fx::temporaryFolder();
        const std::string path = folder + "/shown.mov";
        std::filesystem::copy_file(fx::library().path("r30"), path);
        auto opened = Asset::open(path);
        ASSERT_TRUE(opened);
        const std::shared_ptr<const Asset> a = *opened;
        MutableComposition composition;
        ASSERT_TRUE(composition.addMutableTrack(MediaType::video, 1)->insertTimeRange({Time::zero(), frames(30, 30)}, a,
                                                                                      videoTrackID(a), Time::zero()));
        FrameSource source;
        for (int n : {10, 11, 12})
            ASSERT_EQ(indexOf(source.frames(composition, {1}, frames(n, 30)).at(1)), n);
        source.setFramesShown(composition, {1}, frames(12, 30));
        if (c.changed)
            std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::hours(1));
        EXPECT_GE(FrameSource::closeUnused(std::chrono::milliseconds(0)), 1u);
        EXPECT_EQ(source.openDecoders(), 0u);

        std::int64_t decoded = source.decodedFrameCount();
        auto shown = source.frames(composition, {1}, frames(12, 30));
        ASSERT_EQ(shown.count(1), 1u);
        EXPECT_EQ(indexOf(shown.at(1)), 12);
        if (c.changed)
            EXPECT_GT(source.decodedFrameCount(), decoded) << "a frame of the file as it was is kept";
        else
            EXPECT_EQ(source.decodedFrameCount(), decoded) << "the frame shown was decoded afresh";

        decoded = source.decodedFrameCount();
        auto before = source.frames(composition, {1}, frames(11, 30));
        ASSERT_EQ(before.count(1), 1u);
        EXPECT_EQ(indexOf(before.at(1)), 11);
        EXPECT_GT(source.decodedFrameCount(), decoded) << "a frame not shown was kept";
        std::filesystem::remove_all(folder);
    }
}

// At a join the passed clip's decoder closes and its cached pictures go
// back to the shared pool. The decoders after it opened ahead with their own
// pictures, so the pool keeps only a few of them idle, not the whole cache.
TEST(CompositionFrames, APassedClipsPicturesAreNotKeptIdle)
{
    fx::Movie large;
    large.width = 1280;
    large.height = 720;
    large.frameCount = 40;
    auto first = Asset::open(fx::library().add("join-720p", large));
    ASSERT_TRUE(first);
    auto next = asset("plain");
    MutableComposition composition;
    MutableCompositionTrack* track = composition.addMutableTrack(MediaType::video, 1);
    ASSERT_TRUE(track->insertTimeRange({Time::zero(), frames(40, 30)}, *first, videoTrackID(*first), Time::zero()));
    ASSERT_TRUE(track->insertTimeRange({Time::zero(), frames(10, 30)}, next, videoTrackID(next), frames(40, 30)));
    const std::size_t pictureBytes = std::size_t(1280) * 720 * 3 / 2;
    PooledMemory::releaseIdle();
    FrameSource source;
    for (int n = 0; n < 50; ++n) {
        ASSERT_EQ(source.frames(composition, {1}, frames(n, 30)).count(1), 1u) << n;
        if (n > 42) {
            EXPECT_LT(PooledMemory::now().idleFrameBytes, 24 * pictureBytes) << n;
        }
    }
}

// Playing up to a join opens the incoming clip's decoder ahead and decodes
// up to its first frame, so the join finds that frame decoded and the
// decoder standing just after it: no frame is decoded twice.
TEST(CompositionFrames, TheNextClipIsPrimedAheadOfItsJoin)
{
    auto outgoing = asset("plain"); // 30 frames
    auto incoming = asset("r30");   // 60 frames, key frames every 12
    MutableComposition composition;
    ASSERT_TRUE(composition.addMutableTrack(MediaType::video, 1)->insertTimeRange({Time::zero(), frames(30, 30)}, outgoing, videoTrackID(outgoing), Time::zero()));
    // Source frames 10… from composition frame 15 on: a gap before them.
    ASSERT_TRUE(composition.addMutableTrack(MediaType::video, 2)->insertTimeRange({frames(10, 30), frames(30, 30)}, incoming, videoTrackID(incoming), frames(15, 30)));
    FrameSource source;
    for (int n = 0; n < 45; ++n) {
        auto found = source.frames(composition, {1, 2}, frames(n, 30));
        if (n == 0) {
            // The outgoing clip's first frame, then the incoming clip's frames
            // 0…10 from its key frame, before anything asks for them.
            for (int waited = 0; source.decodedFrameCount() < 1 + 11 && waited < 2000; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_EQ(source.decodedFrameCount(), 1 + 11);
        }
        ASSERT_EQ(found.count(1), n < 30 ? 1u : 0u) << n;
        ASSERT_EQ(found.count(2), n >= 15 ? 1u : 0u) << n;
        if (n < 30) {
            EXPECT_EQ(indexOf(found.at(1)), n);
        }
        if (n >= 15) {
            EXPECT_EQ(indexOf(found.at(2)), 10 + n - 15) << n;
            EXPECT_EQ(found.at(2).presentation.start, frames(10 + n - 15, 30)) << n;
        }
    }
    // 30 outgoing frames; the incoming clip's 0…39 once each.
    EXPECT_EQ(source.decodedFrameCount(), 30 + 40);
}

// A composition rebuilt after an edit (the same clip, a new composition)
// finds the frame it shows already decoded. Only the same file, track and
// frame are reused: another time decodes, a clip no longer shown lets its
// decoder and frames go, and a file changed on disk since is decoded anew.
TEST(CompositionFrames, ARebuiltCompositionReusesOnlyTheSameFrameOfTheSameFile)
{
    namespace fs = std::filesystem;
    const fs::path copy = fs::temp_directory_path() / "rebuilt-r30.mp4";
    struct Remove {
        fs::path path;
        ~Remove() { fs::remove(path); }
    } remove{copy};
    fs::copy_file(fx::library().path("r30"), copy, fs::copy_options::overwrite_existing);
    auto opened = Asset::open(copy.string());
    ASSERT_TRUE(opened);
    const std::shared_ptr<const Asset> a = *opened;
    const auto rebuilt = [](const std::shared_ptr<const Asset>& shown) {
        MutableComposition composition;
        EXPECT_TRUE(composition.addMutableTrack(MediaType::video, 1)->insertTimeRange(
            {Time::zero(), frames(30, 30)}, shown, videoTrackID(shown), Time::zero()));
        return composition;
    };
    FrameSource source;
    // The frame at `n` through `composition`, and how many frames it took.
    const auto decodesFor = [&](const MutableComposition& composition, int n) {
        const std::int64_t before = source.decodedFrameCount();
        auto found = source.frames(composition, {1}, frames(n, 30));
        EXPECT_EQ(found.count(1), 1u) << n;
        if (found.count(1)) {
            EXPECT_EQ(indexOf(found.at(1)), n);
        }
        return source.decodedFrameCount() - before;
    };
    // Shows frame 10 through a rebuilt composition: what decoding it took.
    const auto decodesAfterRebuild = [&](const std::shared_ptr<const Asset>& shown) {
        const MutableComposition composition = rebuilt(shown);
        source.keepSourcesOf(composition);
        return decodesFor(composition, 10);
    };

    EXPECT_GE(decodesFor(rebuilt(a), 10), 10) << "from the key frame at 0";
    EXPECT_EQ(decodesAfterRebuild(a), 0);
    EXPECT_EQ(decodesAfterRebuild(a), 0);
    EXPECT_GE(decodesFor(rebuilt(a), 11), 1) << "another time";
    EXPECT_EQ(decodesAfterRebuild(a), 0);

    // A rebuild that no longer shows the file lets its decoder and frames go.
    const MutableComposition other = rebuilt(asset("r25"));
    source.keepSourcesOf(other);
    EXPECT_EQ(source.openDecoders(), 0u);
    EXPECT_GE(decodesAfterRebuild(a), 1);

    // The file rewritten in place since its frames were decoded.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"touched", [&] { fs::last_write_time(copy, fs::last_write_time(copy) + std::chrono::seconds(10)); }},
        {"grown", [&] { std::ofstream(copy, std::ios::binary | std::ios::app) << std::string(64, '\0'); }},
    };
    for (const auto& [name, change] : changes) {
        EXPECT_EQ(decodesAfterRebuild(a), 0) << name;
        change();
        EXPECT_GE(decodesAfterRebuild(a), 1) << name;
        EXPECT_EQ(decodesAfterRebuild(a), 0) << name;
    }
}

// A reading source (an export) goes once through the movie: it keeps only
// the last few decoded frames of a track, not a player's cache of dozens
// beside the encoder's pictures, and decodes with four frame threads at most,
// each of which holds a picture more, whatever the core count; yet a slowed
// clip, which shows each frame twice, still decodes each frame once.
TEST(CompositionFrames, AReadingSourceKeepsOnlyTheLastFewFrames)
{
    fx::Movie movie;
    movie.width = 640;
    movie.height = 360;
    movie.frameCount = 60;
    auto media = Asset::open(fx::library().add("reading-360p", movie));
    ASSERT_TRUE(media);
    const std::size_t pictureBytes = std::size_t(640) * 360 * 3 / 2;
    for (const int slowdown : {1, 2}) {
        MutableComposition composition;
        MutableCompositionTrack* track = composition.addMutableTrack(MediaType::video, 1);
        ASSERT_TRUE(track->insertTimeRange({Time::zero(), frames(60, 30)}, *media, videoTrackID(*media), Time::zero()));
        if (slowdown > 1) {
            ASSERT_TRUE(track->scaleTimeRange({Time::zero(), frames(60, 30)}, frames(60 * slowdown, 30)));
        }
        PooledMemory::releaseIdle();
        const std::size_t heldBefore = PooledMemory::now().usedFrameBytes;
        std::size_t most = 0;
        FrameSource source(FrameSource::Use::reading);
        for (int n = 0; n < 60 * slowdown; ++n) {
            auto found = source.frames(composition, {1}, frames(n, 30));
            ASSERT_EQ(found.count(1), 1u) << n;
            EXPECT_EQ(indexOf(found.at(1)), n / slowdown) << "slowed " << slowdown << ", frame " << n;
            found.clear();
            most = std::max(most, PooledMemory::now().usedFrameBytes - heldBefore);
        }
        // The decoder's reference and its threads' pictures, and the four
        // kept (with the pool's padding, nine pictures and a little more).
        EXPECT_LT(most, 11 * pictureBytes) << "slowed " << slowdown << ": " << most / pictureBytes << " pictures held";
        EXPECT_EQ(source.decodedFrameCount(), 60) << "slowed " << slowdown;
    }
}

// Footage whose first frame comes late (an empty edit before it) and footage
// trimmed off a key frame (an edit list hiding the frames before) map their
// first presented frame to composition time zero, frame for frame after.
TEST(CompositionFrames, LateAndTrimmedFootageMapsExactly)
{
    const struct {
        const char* name;
        int firstIndex;
        int count;
    } cases[] = {{"late", 0, 30}, {"trimmed", 5, 25}};
    for (const auto& c : cases) {
        auto media = asset(c.name);
        const AssetTrack* video = media->tracks(MediaType::video).at(0);
        MutableComposition composition;
        ASSERT_TRUE(composition.addMutableTrack(MediaType::video, 1)->insertTimeRange(video->timeRange, media, video->trackID, Time::zero()));
        FrameSource source;
        for (int n = 0; n < c.count; ++n) {
            auto found = source.frames(composition, {1}, frames(n, 30));
            ASSERT_EQ(found.count(1), 1u) << c.name << " " << n;
            double sum = 0;
            const image::PixelBuffer& buffer = found.at(1).buffer;
            for (int y = 9; y < 27; ++y)
                for (int x = 32; x < 62; ++x)
                    sum += buffer.row(0, y)[x];
            EXPECT_EQ(fx::indexOfLuma(sum / (18 * 30)), c.firstIndex + n) << c.name << " frame " << n;
        }
    }
}

// Decoded pictures keep their native layout, wrapped without a copy; a
// layout the image framework does not read arrives as planar 4:4:4 of its
// depth. Either way the picture shows the same frame.
TEST(CompositionFrames, FramesKeepTheirNativeLayout)
{
    const struct {
        const char* name;
        const char* encoder;
        const char* pixelFormat;
        image::PixelFormat expected;
        int codeScale; // luma code of an 8-bit value
    } cases[] = {
        {"f420", "libx264", "yuv420p", image::PixelFormat::yuv420p, 1},
        {"f422p10", "libx264", "yuv422p10le", image::PixelFormat::yuv422p10, 4},
        {"f444", "libx264", "yuv444p", image::PixelFormat::yuv444p, 1},
        // FFmpeg's H.264 decoder gives monochrome pictures neutral chroma.
        {"fgrey", "libx264", "gray", image::PixelFormat::yuv420p, 1},
        {"f420p12", "libx265", "yuv420p12le", image::PixelFormat::yuv444p10, 4},
    };
    for (const auto& c : cases) {
        fx::Movie movie;
        movie.encoder = c.encoder;
        movie.pixelFormat = c.pixelFormat;
        movie.frameCount = 8;
        auto media = Asset::open(fx::library().add(c.name, movie));
        ASSERT_TRUE(media) << c.name;
        FrameSource source;
        auto frame = source.frame(*media, (*media)->tracks(MediaType::video).at(0)->trackID, Time(5, 30));
        ASSERT_TRUE(frame) << c.name;
        const image::PixelBuffer& buffer = frame->buffer;
        EXPECT_EQ(buffer.format(), c.expected) << c.name;
        double sum = 0;
        for (int y = 9; y < 27; ++y)
            for (int x = 32; x < 62; ++x)
                sum += image::bitDepth(buffer.format()) > 8 ? reinterpret_cast<const std::uint16_t*>(buffer.row(0, y))[x]
                                                            : buffer.row(0, y)[x];
        EXPECT_EQ(fx::indexOfLuma(sum / (18 * 30) / c.codeScale), 5) << c.name;
    }
}

} // namespace compositionTests

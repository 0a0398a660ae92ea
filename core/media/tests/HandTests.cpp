#include "core/media/CanvasPlacement.h"
#include "core/media/HandPath.h"
#include "core/media/HandScan.h"
#include "core/media/tests/MediaTesting.h"
#include "platform/vision/testing/ScriptedVision.h"

#include <gtest/gtest.h>

namespace handTests {

using namespace ravelmoss;
using namespace ravelmoss::mediatest;
using av::fixtures::Movie;
using vision::testing::ScriptedFingertip;
using Hand = HandScan::Hand;

namespace {

// A hand told apart by its reach; its palm where asked.
Hand hand(double reach, double palmX = 0.5, double palmY = 0.5, bool pointing = false)
{
    Hand h;
    h.tip = {palmX, palmY + 0.1};
    h.knuckle = {palmX, palmY + 0.05};
    h.thumb = {palmX - 0.05, palmY};
    h.palm = {palmX, palmY};
    h.reach = reach;
    h.pointing = pointing;
    return h;
}

// The detector's answers, call by call: one hand whose reach is the call's number.
ScriptedFingertip countingDetector(int calls)
{
    std::vector<std::vector<Hand>> answers;
    for (int i = 0; i < calls; ++i)
        answers.push_back({hand(i)});
    return ScriptedFingertip(answers);
}

std::vector<double> reaches(const HandScan& scan)
{
    std::vector<double> values;
    for (const auto& frame : scan.frames)
        values.push_back(frame.empty() ? -1 : frame[0].reach);
    return values;
}

} // namespace

TEST(HandScan, OneEntryPerThirtiethOfASecondRoundedUp)
{
    EXPECT_EQ(HandScan::frameCount({0, 0.1}), 3u);
    EXPECT_EQ(HandScan::frameCount({0, 0.11}), 4u);
    EXPECT_EQ(HandScan::frameCount({2, 2}), 0u);
    EXPECT_EQ(HandScan::frameCount({2, 2.001}), 1u);
    EXPECT_EQ(HandScan::frameCount({3, 2}), 0u);
}

TEST(HandScan, TheCacheFileRoundTripsAndEveryMemberIsRequired)
{
    HandScan scan{{0.5, 0.6}, {{hand(0.25, 0.1, 0.2, true), hand(0.125)}, {}, {hand(1.0 / 3)}}};
    const auto decoded = HandScan::decoded(scan.encoded());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, scan);

    std::string withoutPointing = scan.encoded();
    const auto at = withoutPointing.find(",\"pointing\":true");
    ASSERT_NE(at, std::string::npos);
    withoutPointing.erase(at, std::string(",\"pointing\":true").size());
    EXPECT_FALSE(HandScan::decoded(withoutPointing));
    EXPECT_FALSE(HandScan::decoded("{\"frames\":[]}"));
    EXPECT_FALSE(HandScan::decoded("{\"source\":[0,1],\"frames\":[[{\"tip\":[0]}]]}"));
    EXPECT_FALSE(HandScan::decoded("not json"));
    EXPECT_EQ(HandScan::decoded("{\"source\":[0,1],\"frames\":[],\"extra\":1}"), (HandScan{{0, 1}, {}}));
}

TEST(HandScan, EachSlotTakesTheFirstPictureAtOrAfterIt)
{
    Folder folder;
    // 60 per second over 0…0.1 s: pictures at 0, 1/60, 2/60… fall in slots
    // 0, 1 (0.5 rounds up), 1, 2, 2, 3 → 2: three searches, one per slot.
    Movie sixty;
    sixty.frameRateNum = 60;
    sixty.frameCount = 12;
    auto fast = open(movie(folder, "sixty.mov", sixty));
    ASSERT_TRUE(fast);
    auto detector = countingDetector(10);
    auto scan = HandScan::scan(*fast, {0, 0.1}, detector);
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->source, (ClosedRange{0, 0.1}));
    EXPECT_EQ(reaches(*scan), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(detector.shown().size(), 3u);

    // 24 per second: picture k lands in slot round(1.25 k), so slot 2 has no
    // picture of its own and takes the one of slot 3.
    Movie film;
    film.frameRateNum = 24;
    film.frameCount = 12;
    auto slow = open(movie(folder, "film.mov", film));
    ASSERT_TRUE(slow);
    auto filmDetector = countingDetector(10);
    auto filmScan = HandScan::scan(*slow, {0, 0.2}, filmDetector);
    ASSERT_TRUE(filmScan);
    // Slots 0…5: pictures 0 (slot 0), 1 (1.25 → 1), 2 (2.5 → 3, fills 2 and 3),
    // 3 (3.75 → 4), 4 (5 → 5).
    EXPECT_EQ(reaches(*filmScan), (std::vector<double>{0, 1, 2, 2, 3, 4}));
}

TEST(HandScan, TurnedPicturesAreSearchedUpright)
{
    Folder folder;
    Movie portrait;
    portrait.frameCount = 3;
    portrait.transform = std::array<int, 4>{0, 1, -1, 0};
    auto media = open(movie(folder, "portrait.mov", portrait));
    ASSERT_TRUE(media);
    ScriptedFingertip detector;
    ASSERT_TRUE(HandScan::scan(*media, {0, 0.05}, detector));
    ASSERT_FALSE(detector.shown().empty());
    EXPECT_EQ(detector.shown()[0], (Rect{0, 0, 36, 64}));
}

TEST(HandScan, ScansAreCachedAndAFailedScanIsNot)
{
    Folder folder;
    auto media = open(movie(folder, "hands.mov", Movie{}));
    ASSERT_TRUE(media);
    auto detector = countingDetector(100);
    const HandScan first = HandScan::cached(*media, {0.2, 0.4}, folder / "Hand Paths", detector);
    EXPECT_EQ(first.frames.size(), 6u);
    const auto calls = detector.shown().size();
    EXPECT_EQ(Folder::names(folder / "Hand Paths"),
              std::vector<std::string>{HandScan::cacheURL(media->url, {0.2, 0.4}, "").filename().string()});

    const HandScan again = HandScan::cached(*media, {0.2, 0.4}, folder / "Hand Paths", detector);
    EXPECT_EQ(again, first);
    EXPECT_EQ(detector.shown().size(), calls);

    // A damaged cache file is scanned again, and gives way to the new scan:
    // the next time reads it instead of scanning a third time.
    writeText(HandScan::cacheURL(media->url, {0.2, 0.4}, folder / "Hand Paths"), "{\"source\":[0.2,0.4]}");
    const HandScan rescan = HandScan::cached(*media, {0.2, 0.4}, folder / "Hand Paths", detector);
    const auto rescanned = detector.shown().size();
    EXPECT_GT(rescanned, calls);
    EXPECT_EQ(HandScan::cached(*media, {0.2, 0.4}, folder / "Hand Paths", detector), rescan);
    EXPECT_EQ(detector.shown().size(), rescanned) << "the damaged file was kept and scanned again";

    // Nothing to scan: an empty scan of the range, nothing written.
    auto sound = open(wav(folder, "voice.wav", 1, 4800, [](std::int64_t) { return 0.0; }));
    const HandScan none = HandScan::cached(*sound, {0, 1}, folder / "Sound Hands", detector);
    EXPECT_EQ(none, (HandScan{{0, 1}, {}}));
    EXPECT_FALSE(fs::exists(folder / "Sound Hands"));
}

TEST(HandPath, HandsFollowTheNearerTrack)
{
    const double aspect = 16.0 / 9.0;
    const std::vector<std::optional<std::vector<Hand>>> frames = {
        std::vector<Hand>{hand(0.3, 0.2, 0.5)},                          // no track has a palm: track 0
        std::vector<Hand>{hand(0.3, 0.8, 0.5), hand(0.3, 0.21, 0.5)},    // swapped is nearer
        std::vector<Hand>{hand(0.3, 0.79, 0.5)},                         // nearer to track 1
        std::vector<Hand>{hand(0.3, 0.2, 0.5), hand(0.3, 0.8, 0.5), hand(0.3, 0.5, 0.9)}, // third ignored
        std::nullopt,                                                    // a break: both forget
        std::vector<Hand>{hand(0.3, 0.8, 0.5)},                          // tie at 2.0: track 0
    };
    const HandPath path = HandPath::make(frames, aspect);
    EXPECT_EQ(path.first, 0);
    ASSERT_EQ(path.tracks.size(), 2u);
    auto palmX = [&](int track, int entry) {
        const auto& point = path.tracks[std::size_t(track)][std::size_t(entry)];
        return point ? point->palm.x : -1.0;
    };
    EXPECT_EQ(palmX(0, 0), 0.2);
    EXPECT_EQ(palmX(1, 0), -1.0);
    EXPECT_EQ(palmX(0, 1), 0.21);
    EXPECT_EQ(palmX(1, 1), 0.8);
    EXPECT_EQ(palmX(1, 2), 0.79);
    EXPECT_EQ(palmX(0, 3), 0.2);
    EXPECT_EQ(palmX(1, 3), 0.8);
    EXPECT_EQ(palmX(0, 4), -1.0);
    EXPECT_EQ(palmX(0, 5), 0.8);
    EXPECT_EQ(palmX(1, 5), -1.0);
}

TEST(HandPath, ATrackForgetsItsPalmAfterElevenEmptySamples)
{
    // Track 1 holds a palm at 0.8 and then sees nothing; a single hand near
    // 0.8 still joins it after 10 empty samples, but not after 11.
    for (int empty : {10, 11}) {
        std::vector<std::optional<std::vector<Hand>>> frames;
        frames.push_back(std::vector<Hand>{hand(0.3, 0.1, 0.5), hand(0.3, 0.8, 0.5)});
        for (int i = 0; i < empty - 1; ++i)
            frames.push_back(std::vector<Hand>{hand(0.3, 0.1, 0.5)});
        frames.push_back(std::vector<Hand>{}); // track 0 keeps its last sample anyway
        frames.push_back(std::vector<Hand>{hand(0.3, 0.8, 0.5)});
        const HandPath path = HandPath::make(frames, 1.0);
        const std::size_t lastEntry = frames.size() - 1;
        // Joined to track 1 while it remembers 0.8; else to track 0, nearer.
        const bool onTrack1 = bool(path.tracks[1][lastEntry]);
        EXPECT_EQ(onTrack1, empty == 10) << empty;
    }
}

TEST(HandPath, ShortGapsAreFilledLongOnesAndBreaksAreNot)
{
    for (int gap : {10, 11}) {
        std::vector<std::optional<HandPath::Point>> track(std::size_t(gap + 2));
        track.front() = hand(0.3, 0.0, 0.0);
        track.back() = hand(0.3, 1.0, 0.0);
        const auto refined = HandPath::refineTrack(track, std::vector<bool>(track.size()), 1.0);
        if (gap == 10) {
            ASSERT_TRUE(refined[1]);
            EXPECT_NEAR(refined[1]->palm.x, 1.0 / 11, 1e-12);
            EXPECT_NEAR(refined[10]->palm.x, 10.0 / 11, 1e-12);
        } else {
            EXPECT_FALSE(refined[1]);
        }
    }
    // At the ends, and across a break, nothing is filled.
    std::vector<std::optional<HandPath::Point>> track(7);
    track[2] = hand(0.3, 0.2);
    track[5] = hand(0.3, 0.5);
    std::vector<bool> gaps(7);
    gaps[3] = true;
    const auto refined = HandPath::refineTrack(track, gaps, 1.0);
    EXPECT_FALSE(refined[0] || refined[1] || refined[3] || refined[4] || refined[6]);
}

TEST(HandPath, PointingDropOutsAreFilledAndFlickersRemoved)
{
    auto pointing = [](std::initializer_list<int> states) {
        std::vector<std::optional<HandPath::Point>> track;
        for (int s : states)
            track.push_back(s < 0 ? std::nullopt : std::optional<HandPath::Point>(hand(0.3, 0.5, 0.5, s == 1)));
        std::vector<int> out;
        for (const auto& p : HandPath::refineTrack(track, std::vector<bool>(track.size()), 1.0))
            out.push_back(p ? int(p->pointing) : -1);
        return out;
    };
    EXPECT_EQ(pointing({1, 1, 1, 0, 0, 1, 1, 1}), (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(pointing({0, 0, 1, 0, 0}), (std::vector<int>{0, 0, 0, 0, 0}));
    EXPECT_EQ(pointing({0, 1, 1, 1, 0}), (std::vector<int>{0, 1, 1, 1, 0}));
    EXPECT_EQ(pointing({0, 0, 1, 1, 1}), (std::vector<int>{0, 0, 1, 1, 1})); // a drop-out at the start stays
    EXPECT_EQ(pointing({1, 1, 1, 0, 0, 0, 1, 1, 1}), (std::vector<int>{1, 1, 1, 0, 0, 0, 1, 1, 1}));
}

TEST(HandPath, SmoothingFollowsLargeMovesAndDampsSmallOnes)
{
    // Radius 0.2: a move of 1 % of it (0.002) follows by 35 %, one of 5 % fully.
    auto small = HandPath::smoothTips({{0, 0}, {0.002, 0}}, 1.0, 0.2);
    EXPECT_NEAR(small[1].x, 0.002 * 0.35, 1e-12);
    auto large = HandPath::smoothTips({{0, 0}, {0.01, 0}}, 1.0, 0.2);
    EXPECT_NEAR(large[1].x, 0.01, 1e-12);
    // Halfway (3 % of the radius): t = 0.5, w = 0.35 + 0.65 × 0.5.
    auto half = HandPath::smoothTips({{0, 0}, {0, 0.006}}, 1.0, 0.2);
    EXPECT_NEAR(half[1].y, 0.006 * (0.35 + 0.65 * 0.5), 1e-12);
    // x counts in canvas heights: the same move across a wide canvas is larger.
    auto wide = HandPath::smoothTips({{0, 0}, {0.002, 0}}, 5.0, 0.2);
    EXPECT_NEAR(wide[1].x, 0.002, 1e-12);

    // A lone point and everything but the tips stay as they were.
    std::vector<std::optional<HandPath::Point>> track{std::nullopt, hand(0.3, 0.4, 0.4), std::nullopt};
    const auto refined = HandPath::refineTrack(track, std::vector<bool>(3), 1.0);
    EXPECT_EQ(refined, track);
}

TEST(CanvasPlacement, FittedAndFilledPicturesPlaceTheirPoints)
{
    Clip clip;
    clip.fit = FitMode::fit;
    const auto fitted = CanvasPlacement::of(clip, 0, {0.5, 0.5}, {1920, 1080}, {1080, 1920});
    EXPECT_NEAR(fitted.x, 0.5, 1e-12);
    EXPECT_NEAR(fitted.y, 0.5, 1e-12);
    EXPECT_NEAR(fitted.scale, 0.31640625, 1e-12);
    // The picture's left edge lies at 0 across a fitted portrait canvas, its
    // bottom 1080 × 0.5625 / 2 pixels below the middle.
    const auto corner = CanvasPlacement::of(clip, 0, {0, 0}, {1920, 1080}, {1080, 1920});
    EXPECT_NEAR(corner.x, 0.0, 1e-12);
    EXPECT_NEAR(corner.y, 0.5 - 0.31640625 / 2, 1e-12);

    clip.fit = FitMode::fill;
    const auto filled = CanvasPlacement::of(clip, 0, {0.5, 0.5}, {1920, 1080}, {1080, 1920});
    EXPECT_NEAR(filled.x, 0.5, 1e-12);
    EXPECT_NEAR(filled.y, 0.5, 1e-12);
    EXPECT_NEAR(filled.scale, 1.0, 1e-12);
    // The crop is 0.31640625 of the picture wide: its edges reach the canvas's.
    const double left = (1 - 0.31640625) / 2;
    EXPECT_NEAR(CanvasPlacement::of(clip, 0, {left, 0.5}, {1920, 1080}, {1080, 1920}).x, 0.0, 1e-9);

    // A crop (y from the top) moves the point: the top-left quarter fills.
    clip.crop = CropRect{0, 0, 0.5, 0.5};
    const auto quarter = CanvasPlacement::of(clip, 0, {0.25, 0.75}, {1920, 1080}, {1920, 1080});
    EXPECT_NEAR(quarter.x, 0.5, 1e-12);
    EXPECT_NEAR(quarter.y, 0.5, 1e-12);
    EXPECT_NEAR(quarter.scale, 2.0, 1e-12);
    // A crop move to the whole picture, halfway: the geometric width.
    clip.cropMove = CropMove{CropRect{0, 0, 1, 1}, 0, 10, Easing::linear};
    EXPECT_NEAR(CanvasPlacement::of(clip, 10, {0.5, 0.5}, {1920, 1080}, {1920, 1080}).scale, 1.0, 1e-12);
}

} // namespace handTests

/*
 * Checks the backwards copy of a video by making small movies, reversing them and decoding the
 * result. Each frame's grey encodes its index, so the mean luma of a decoded frame tells which
 * source frame it came from. The tests go on to cover bit rates, cache names, late starts, turned,
 * HDR and odd-sized sources, and failures. Each test that makes files has its own temporary
 * folder, and media must open successfully before it is reversed.
 */
#include "core/media/ReversedMedia.h"
#include "core/media/tests/MediaTesting.h"

#include <gtest/gtest.h>

namespace reversedMediaTests {

using namespace ravelmoss;
using namespace ravelmoss::mediatest;
using av::fixtures::Movie;

TEST(ReversedMedia, BitRatesFromSizeAndRate)
{
    // Width × height × frame rate × 0.3: 2,073,600 pixels × 30 × 0.3 = 18,662,400 bits per second.
    EXPECT_EQ(ReversedMedia::bitRate({{1920, 1080}, {}, 30, {}}), 18662400);
    // The rate is a float widened to double, a little under 29.97, so the product is about
    // 18,643,737.2 and the expected value is its whole part.
    EXPECT_EQ(ReversedMedia::bitRate({{1920, 1080}, {}, double(29.97f), {}}), 18643737);
    EXPECT_EQ(ReversedMedia::bitRate({{1920, 1080}, {}, 1, {}}), 622080);
}

TEST(ReversedMedia, TheCopyShowsTheSourcesFramesBackwardsOnTheSameTimes)
{
    // Declared first, so it is destroyed last: the files stay until the media opened from them
    // have been released.
    Folder folder;
    Movie wanted; // 30 frames at 30 per second, each frame's luma its index
    wanted.audio = true;
    // Large enough for the copy's bit rate (0.3 bit per pixel) to keep each
    // frame's grey within one step of its index.
    wanted.width = 320;
    wanted.height = 180;
    auto source = open(movie(folder, "walk.mov", wanted));
    ASSERT_TRUE(source);
    auto copy = ReversedMedia::make(source, folder / "Reversed");
    ASSERT_TRUE(copy.ok()) << errorDescription(copy.error());
    EXPECT_EQ((*copy)->id, source->id);
    EXPECT_EQ((*copy)->kind, MediaKind::video);
    EXPECT_FALSE((*copy)->audioTrack); // pictures only
    EXPECT_EQ((*copy)->videoTrack->videoFormat.codec, "hevc");
    EXPECT_EQ((*copy)->videoTimeRange, TimeRange::fromStartEnd(Time::zero(), Time(1, 1)));

    const auto frames = decodeFrames(**copy);
    ASSERT_EQ(frames.size(), 30u);
    // Source frame 29 comes first, at time 0, and frame 0 last, at 29/30 s: the order turns round
    // while the times still run forwards.
    for (int k = 0; k < 30; ++k) {
        EXPECT_NEAR(frames[std::size_t(k)].time, k / 30.0, 1e-3) << k;
        EXPECT_EQ(av::fixtures::indexOfLuma(frames[std::size_t(k)].mean), 29 - k) << k;
    }
    // The name doesn't depend on the folder, so an empty one will do here. Comparing the whole
    // listing also shows that no partial file stays beside the copy.
    EXPECT_EQ(Folder::names(folder / "Reversed"),
              std::vector<std::string>{ReversedMedia::cacheURL(source->url, false, "").filename().string()});

    // Asked again, the copy is found: the file is not written again.
    const auto written = fs::last_write_time(ReversedMedia::cacheURL(source->url, false, folder / "Reversed"));
    auto again = ReversedMedia::make(source, folder / "Reversed");
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(fs::last_write_time(ReversedMedia::cacheURL(source->url, false, folder / "Reversed")), written);
}

TEST(ReversedMedia, ALateStartAndOddChunksStillSpanZeroToTheDuration)
{
    Folder folder;
    Movie wanted;
    wanted.frameCount = 36; // 1.2 s: chunks 0.7–1.2, 0.2–0.7 and 0–0.2 s
    // Counted in frames: 60 at 30 per second is 2 s.
    wanted.firstPts = 60;   // the track starts 2 s in
    auto source = open(movie(folder, "late.mov", wanted));
    ASSERT_TRUE(source);
    ASSERT_EQ(source->videoTimeRange.start, Time(2, 1));
    auto copy = ReversedMedia::make(source, folder.path());
    ASSERT_TRUE(copy.ok()) << errorDescription(copy.error());
    EXPECT_EQ((*copy)->videoTimeRange.start, Time::zero());
    EXPECT_NEAR((*copy)->videoTimeRange.duration.seconds(), 1.2, 1e-3);
    const auto frames = decodeFrames(**copy);
    ASSERT_EQ(frames.size(), 36u);
    EXPECT_EQ(av::fixtures::indexOfLuma(frames.front().mean), 35);
    // The first chunk holds source frames 35 down to 21, which fill places 0 to 14. Place 15 is
    // therefore the first frame after a seam, where a repeated or dropped frame would shift the
    // index from 20.
    EXPECT_EQ(av::fixtures::indexOfLuma(frames[15].mean), 20);
    EXPECT_EQ(av::fixtures::indexOfLuma(frames.back().mean), 0);
}

TEST(ReversedMedia, TurnedAndHighDynamicRangeSourcesKeepTheirLook)
{
    Folder folder;
    Movie portrait;
    portrait.frameCount = 6;
    portrait.transform = std::array<int, 4>{0, 1, -1, 0};
    auto turned = open(movie(folder, "portrait.mov", portrait));
    ASSERT_TRUE(turned);
    auto turnedCopy = ReversedMedia::make(turned, folder / "Reversed");
    ASSERT_TRUE(turnedCopy.ok()) << errorDescription(turnedCopy.error());
    // The turn stays an orientation on the copy instead of being drawn into its pixels, so a 64 ×
    // 36 picture displays as 36 × 64.
    EXPECT_EQ((*turnedCopy)->orientation, image::Orientation::right);
    EXPECT_EQ((*turnedCopy)->displaySize, (Size{36, 64}));

    auto hdr = open(movie(folder, "hlg.mov", hlgMovie()));
    ASSERT_TRUE(hdr && hdr->isHDR);
    auto hdrCopy = ReversedMedia::make(hdr, folder / "Reversed");
    ASSERT_TRUE(hdrCopy.ok()) << errorDescription(hdrCopy.error());
    EXPECT_TRUE((*hdrCopy)->isHDR);
    EXPECT_EQ((*hdrCopy)->videoTrack->videoFormat.bitDepth, 10);
    // The HDR mark is part of the name: the same file taken as SDR has another.
    EXPECT_NE(ReversedMedia::cacheURL(hdr->url, true, "/c"), ReversedMedia::cacheURL(hdr->url, false, "/c"));
    // No HDR flag is passed to make, so finding the file under the HDR name shows that it took the
    // mark from the source.
    EXPECT_TRUE(fs::exists(ReversedMedia::cacheURL(hdr->url, true, folder / "Reversed")));
}

TEST(ReversedMedia, OddSizesAreCopiedOnePixelLarger)
{
    Folder folder;
    Movie odd;
    odd.width = 63;
    odd.height = 35;
    // Full-resolution chroma, so the odd width and height needn't be halved for the colour planes.
    odd.pixelFormat = "yuv444p";
    odd.frameCount = 6;
    auto source = open(movie(folder, "odd.mov", odd));
    ASSERT_TRUE(source);
    auto copy = ReversedMedia::make(source, folder.path());
    ASSERT_TRUE(copy.ok()) << errorDescription(copy.error());
    EXPECT_EQ((*copy)->displaySize, (Size{64, 36}));
    EXPECT_EQ(decodeFrames(**copy).size(), 6u);
}

TEST(ReversedMedia, FailuresNameTheSourceAndLeaveNoFileBehind)
{
    Folder folder;
    auto sound = open(wav(folder, "voice.wav", 1, 4800, [](std::int64_t) { return 0.0; }));
    ASSERT_TRUE(sound);
    auto refused = ReversedMedia::make(sound, folder / "Reversed");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(errorDescription(refused.error()), "\u201Cvoice.wav\u201D couldn't be read to play it backwards.");

    const std::string path = movie(folder, "gone.mov", Movie{});
    auto source = open(path);
    ASSERT_TRUE(source);
    // Removed only after opening, so the failure has to come from the copying, not the import.
    fs::remove(path);
    auto unreadable = ReversedMedia::make(source, folder / "Reversed");
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(errorDescription(unreadable.error()), "\u201Cgone.mov\u201D couldn't be read to play it backwards.");
    // Covers both failures above, as they share this folder. A folder that was never created also
    // lists as empty.
    EXPECT_TRUE(Folder::names(folder / "Reversed").empty());

    // Set before the call, so this covers a cancel that is already waiting, not one that arrives
    // midway.
    std::atomic<bool> cancel{true};
    auto fresh = open(movie(folder, "fresh.mov", Movie{}));
    auto cancelled = ReversedMedia::make(fresh, folder / "Cancelled", &cancel);
    ASSERT_FALSE(cancelled.ok());
    EXPECT_TRUE(Folder::names(folder / "Cancelled").empty());
}

} // namespace reversedMediaTests

// The face lock: block matching of thumbnails recovers a known move, a still
// picture keeps the followed place exactly, and the track restarts from the
// detector when time jumps or the detector's face is far away.

#include "core/effects/vision/FaceLock.h"
#include "platform/image/Image.h"
#include "platform/image/PixelBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace faceLockTests {

using namespace ravelmoss;
using image::Image;
using Place = FaceLock::Place;
using Frame = FaceLock::Frame;

namespace {

// A 480 × 270 frame (thumbnail scale 1) of smooth random texture, its
// content moved right by dx and down by dy thumbnail pixels.
Frame texturedFrame(int dx, int dy)
{
    Frame frame;
    frame.width = 480;
    frame.height = 270;
    frame.scale = 1;
    frame.extent = {0, 0, 480, 270};
    std::mt19937 random(3);
    const int cell = 5, gw = 100, gh = 60;
    std::vector<double> grid(std::size_t(gw * gh));
    for (double& g : grid)
        g = std::uniform_real_distribution<double>(0, 255)(random);
    auto at = [&](int x, int y) { return grid[std::size_t(((y % gh + gh) % gh) * gw + (x % gw + gw) % gw)]; };
    frame.pixels.resize(480 * 270);
    for (int y = 0; y < 270; ++y)
        for (int x = 0; x < 480; ++x) {
            const double sx = double(x - dx) / cell, sy = double(y - dy) / cell;
            const int ix = int(std::floor(sx)), iy = int(std::floor(sy));
            const double fx = sx - ix, fy = sy - iy;
            frame.pixels[std::size_t(y * 480 + x)] = std::uint8_t(
                (1 - fy) * ((1 - fx) * at(ix, iy) + fx * at(ix + 1, iy)) + fy * ((1 - fx) * at(ix, iy + 1) + fx * at(ix + 1, iy + 1)));
        }
    return frame;
}

Image pictureOf(const Frame& frame)
{
    auto buffer = image::PixelBuffer::allocate(frame.width, frame.height, image::PixelFormat::grey8);
    for (int y = 0; y < frame.height; ++y)
        std::copy_n(frame.pixels.begin() + y * frame.width, frame.width, buffer.row(0, y));
    return Image::fromPixelBuffer(buffer, image::ColorHandling::unmanaged);
}

} // namespace

TEST(FaceLock, BlockMatchingRecoversAKnownMove)
{
    const Frame still = texturedFrame(0, 0);
    // 4 right and 3 down in thumbnail rows: 3 down is −3 with y up.
    const Point moved = FaceLock::shift(still, texturedFrame(4, 3), 240, 135, 40, 30);
    EXPECT_NEAR(moved.x, 4, 0.3);
    EXPECT_NEAR(moved.y, -3, 0.3);
    EXPECT_EQ(FaceLock::shift(still, still, 240, 135, 40, 30), (Point{0, 0}));
    // Beyond the ±9 reach the best candidate lies on the border, 9 across:
    // there is no neighbour beyond it to refine against, so it stays whole.
    // Up and down the match is exact and lies within reach, refined to 0.
    for (int beyond : {14, -14}) {
        const Point far = FaceLock::shift(still, texturedFrame(beyond, 0), 240, 135, 40, 30);
        EXPECT_EQ(far.x, beyond > 0 ? 9 : -9) << beyond;
        EXPECT_NEAR(far.y, 0, 0.2) << beyond;
    }
    // Too small a patch, or frames of different sizes: no move.
    EXPECT_EQ(FaceLock::shift(still, texturedFrame(4, 3), 240, 135, 3, 3), (Point{0, 0}));
    Frame narrow = still;
    narrow.width = 479;
    EXPECT_EQ(FaceLock::shift(still, narrow, 240, 135, 40, 30), (Point{0, 0}));
}

TEST(FaceLock, ThumbnailsAreTwoHundredSeventyRowsOfTheLuma)
{
    const Frame source = texturedFrame(0, 0);
    const Frame thumb = FaceLock::thumbnail(pictureOf(source));
    ASSERT_EQ(thumb.width, 480);
    ASSERT_EQ(thumb.height, 270);
    EXPECT_DOUBLE_EQ(thumb.scale, 1);
    // Top-left, centre and bottom-right samples, within a grey level or two.
    for (int i : {10 * 480 + 10, 135 * 480 + 240, 260 * 480 + 470})
        EXPECT_NEAR(thumb.pixels[std::size_t(i)], source.pixels[std::size_t(i)], 3) << i;
    EXPECT_EQ(FaceLock::thumbnail(Image::empty()).pixels.size(), 270u);
}

TEST(FaceLock, FollowsAndRestartsAsTheDetectorAndTimeSay)
{
    FaceLock lock;
    const Image still = pictureOf(texturedFrame(0, 0));
    const Place first{{240, 135}, 100, 0.1, 0.2, 0.05};
    EXPECT_EQ(lock.track("a", "clip", 1.0, still, first), first) << "a first call gives the detector's place";

    // A still picture: centre, size, roll and pitch stay exactly, whatever
    // the detector says; the yaw stays within asin 0.95.
    const Place jumpy{{250, 140}, 110, 0.3, 1.4, 0.4};
    const Place held = lock.track("a", "clip", 1.04, still, jumpy);
    EXPECT_EQ(held.centre, first.centre);
    EXPECT_EQ(held.height, first.height);
    EXPECT_EQ(held.tilt, first.tilt);
    EXPECT_EQ(held.pitch, first.pitch);
    EXPECT_LE(std::abs(held.yaw), std::asin(0.95) + 1e-12);
    // The same key at the same time: the same answer.
    EXPECT_EQ(lock.track("a", "clip", 1.04, still, first), held);

    // A face moving 4 thumbnail pixels right per frame is carried with it
    // and pulled 8 % toward the detector (full weight).
    const Image moved = pictureOf(texturedFrame(4, 0));
    const Place detected{{250, 135}, 100, 0.1, 0.2, 0.05};
    const Place carried = lock.track("a", "clip", 1.08, moved, detected);
    const double q = 240 + 4;
    EXPECT_NEAR(carried.centre.x, q + (250 - q) * 0.08, 0.4);
    EXPECT_NEAR(carried.centre.y, 135, 0.4);

    // Time jumps by 0.25 s, or the detector's face is 0.6 heights away:
    // the detector's place comes back unchanged.
    const Place later{{245, 130}, 100, 0, 0, 0};
    EXPECT_EQ(lock.track("a", "clip", 1.33, moved, later), later);
    const Place away{{245 + 61, 130}, 100, 0, 0, 0};
    EXPECT_EQ(lock.track("a", "clip", 1.37, moved, away), away);
}

TEST(FaceLock, ThumbnailsAreSharedWithinASourceOnly)
{
    // Two sources at the same time: each face is matched against its own
    // picture. With thumbnails keyed by time alone, b's second call would
    // match against a's moved picture and see a move that b never made.
    FaceLock lock;
    const Image still = pictureOf(texturedFrame(0, 0));
    const Image moved = pictureOf(texturedFrame(6, 0));
    const Place face{{240, 135}, 100, 0, 0, 0};
    lock.track("a", "clip a", 0.0, still, face);
    lock.track("b", "clip b", 0.0, still, face);
    lock.track("a", "clip a", 0.04, moved, face);
    EXPECT_EQ(lock.track("b", "clip b", 0.04, still, face).centre, face.centre);
}

} // namespace faceLockTests

/*
 * Feeds damaged movie files through the whole reading path. Each round corrupts one fixture in
 * memory, writes it over the same file and opens it. A refusal must carry a message; an asset that
 * opens goes on to a scrubbing frame source and then an image generator, where failing to decode
 * is accepted.
 */
#include "platform/av/FrameSource.h"
#include "platform/av/ImageGenerator.h"
#include "platform/av/tests/MediaFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace fuzzTests {

using namespace ravelmoss;
using namespace ravelmoss::av;
namespace fx = ravelmoss::av::fixtures;

// Truncated and bit-flipped copies of the fixtures either refuse to open with
// a typed error or open and then decode, or fail to decode, without crashing.
TEST(AssetFuzz, DamagedCopiesOpenOrFailCleanly)
{
    const char* names[] = {"plain", "bframes", "trimmed", "vfr", "hlg", "odd", "late"};
    std::vector<std::vector<char>> originals;
    for (const char* name : names) {
        std::ifstream in(fx::library().path(name), std::ios::binary);
        originals.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::mt19937 random(2024);
    const std::string path = fx::library().folder + "/damaged.mov";
    int opened = 0, refused = 0;
    for (int round = 0; round < 160; ++round) {
        // Seven originals against two kinds of damage: as seven is odd, each file gets both,
        // "plain" being cut in round 0 and bit-flipped in round 7.
        std::vector<char> bytes = originals[std::size_t(round) % originals.size()];
        if (round % 2 == 0) {
            // The remainder is below the size, so at least one byte goes, and the copy may end up
            // empty.
            bytes.resize(std::size_t(random() % bytes.size()));
        } else {
            const int flips = 1 + int(random() % 12);
            for (int i = 0; i < flips; ++i)
                bytes[std::size_t(random() % bytes.size())] ^= char(1 << (random() % 8));
        }
        // The temporary stream closes at the end of this statement, so the bytes are written out
        // before the open below.
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));

        auto asset = Asset::open(path);
        if (!asset) {
            ++refused;
            EXPECT_FALSE(asset.error().message().empty());
            continue;
        }
        ++opened;
        FrameSource source(FrameSource::Use::scrubbing);
        for (const AssetTrack* track : (*asset)->tracks(MediaType::video)) {
            const TimeRange range = track->timeRange;
            for (const Time& at : {range.start, range.start + Time(1, 2), range.end() - Time(1, 1000)}) {
                auto frame = source.frame(*asset, track->trackID, at);
                if (frame) {
                    EXPECT_GT(frame->buffer.width(), 0);
                    EXPECT_GT(frame->buffer.height(), 0);
                }
            }
        }
        ImageGenerator generator(*asset);
        generator.maximumSize = {16, 16};
        (void)generator.copyImage(Time(1, 3));
    }
    // Without both outcomes, one of the branches above would have gone untested.
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
}

} // namespace fuzzTests

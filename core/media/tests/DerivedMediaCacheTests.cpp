#include "base/SplitMix.h"
#include "core/media/DerivedMediaCache.h"
#include "core/media/HandScan.h"
#include "core/media/IsolatedAudio.h"
#include "core/media/PersonMatte.h"
#include "core/media/ReversedMedia.h"
#include "core/media/tests/MediaTesting.h"
#include "platform/foundation/SHA256.h"
#include "platform/vision/testing/ScriptedVision.h"

#include <clocale>
#include <functional>
#include <gtest/gtest.h>

namespace derivedMediaCacheTests {

using namespace ravelmoss;
using namespace ravelmoss::mediatest;

TEST(DerivedMediaCache, KeyNumbersAreTheShortestRoundTripWithAPointWhateverTheLocale)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1700000000.5, "1700000000.5"}, {1700000000.0, "1700000000.0"}, {0.0, "0.0"},
        {12.345, "12.345"},             {0.0333, "0.0333"},             {12.0, "12.0"},
        {2.5, "2.5"},                   {0.1, "0.1"},                   {1.0 / 3.0, "0.3333333333333333"},
        {1e16, "10000000000000000.0"},  {-1.5, "-1.5"},
    };
    // A decimal comma where the locale has one must not change the text.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    for (const char* locale : {"C", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
        std::setlocale(LC_NUMERIC, locale);
        for (const auto& c : cases) {
            EXPECT_EQ(cacheKeyNumber(c.value), c.text) << c.value;
            EXPECT_EQ(std::strtod(cacheKeyNumber(c.value).c_str(), nullptr), c.value);
        }
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(DerivedMediaCache, SourceKeysNameThePathSizeAndTime)
{
    Folder folder;
    const fs::path file = folder / "cl|ip.mov"; // a path with the separator is used unchanged
    writeText(file, std::string(1000, 'x'));
    setModificationTime(file, 1700000000, 500000000);
    const std::string path = file.string();
    EXPECT_EQ(sourceKey(path, false), "1|" + path + "|1000|1700000000.5");
    EXPECT_EQ(sourceKey(path, true), "1|" + path + "|1000|1700000000.5|hdr");
    EXPECT_EQ(sourceDigest(path, false), foundation::sha256Hex("1|" + path + "|1000|1700000000.5"));
    EXPECT_NE(sourceDigest(path, false), sourceDigest(path, true));

    setModificationTime(file, 1700000000, 0);
    EXPECT_EQ(sourceKey(path, false), "1|" + path + "|1000|1700000000.0");
    EXPECT_EQ(sourceKey((folder / "gone.mov").string(), false), "1|" + (folder / "gone.mov").string() + "|0|0.0");

    // One digest names a source's reversed copy and isolated voice; touching
    // the file renames both.
    const std::string digest = sourceDigest(path, false);
    EXPECT_EQ(ReversedMedia::cacheURL(path, false, "/c/Reversed"), fs::path("/c/Reversed") / (digest + ".mov"));
    EXPECT_EQ(IsolatedAudio::cacheURL(path, "/c/Isolated"), fs::path("/c/Isolated") / (digest + ".m4a"));
    setModificationTime(file, 1700000001, 0);
    EXPECT_NE(ReversedMedia::cacheURL(path, false, "/c"), fs::path("/c") / (digest + ".mov"));
    writeText(file, std::string(999, 'x'));
    setModificationTime(file, 1700000000, 0);
    EXPECT_NE(ReversedMedia::cacheURL(path, false, "/c"), fs::path("/c") / (digest + ".mov"));
}

TEST(DerivedMediaCache, MatteAndHandKeysAddTheirRanges)
{
    Folder folder;
    const fs::path file = folder / "clip.mov";
    writeText(file, std::string(20, 'x'));
    setModificationTime(file, 1700000000, 0);
    const std::string path = file.string();
    const TimeRange range = TimeRange::fromStartEnd(Time(11, 1), Time(14, 1));
    EXPECT_EQ(PersonMatte::cacheURL(path, range, "/c/Mattes"),
              fs::path("/c/Mattes") / (foundation::sha256Hex("2|" + path + "|20|1700000000.0|11.0|14.0") + ".mov"));
    EXPECT_NE(PersonMatte::cacheURL(path, range, "/c"),
              PersonMatte::cacheURL(path, TimeRange::fromStartEnd(Time(11, 1), Time(15, 1)), "/c"));

    const std::string digest = sourceDigest(path, false);
    EXPECT_EQ(HandScan::cacheURL(path, {0.0, 2.5}, "/c/Hand Paths"),
              fs::path("/c/Hand Paths") / (foundation::sha256Hex("1|" + digest + "|0.0...2.5") + ".json"));

    // Every kind in its own folder of one root.
    const fs::path root = ReversedMedia::cacheDirectory().parent_path();
    EXPECT_EQ(ReversedMedia::cacheDirectory().filename(), "Reversed");
    EXPECT_EQ(IsolatedAudio::cacheDirectory(), root / "Isolated");
    EXPECT_EQ(PersonMatte::cacheDirectory(), root / "Mattes");
    EXPECT_EQ(HandScan::cacheDirectory(), root / "Hand Paths");
}

TEST(DerivedMediaCache, AWriteThatFailsLeavesNothingAndAFinishedFileIsNeverReplaced)
{
    Folder folder;
    av::fixtures::Movie shape;
    shape.frameCount = 3;
    const std::string good = movie(folder, "good.mov", shape);
    const fs::path cache = folder / "cache" / "Reversed";
    const UUID id = UUID::random();

    // A failing writer: its temporary file goes, no final name appears.
    auto failed = makeDerivedFile(cache / "result.mov", ".mov", id, [&](const fs::path& temporary) {
        EXPECT_TRUE(isTemporaryCacheName(temporary));
        EXPECT_EQ(temporary.parent_path(), cache);
        writeText(temporary, "half a movie");
        return std::optional<MediaError>(ReversedMediaError::writeFailed("good.mov"));
    });
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(errorDescription(failed.error()), "A reversed copy of \u201Cgood.mov\u201D couldn't be written.");
    EXPECT_TRUE(Folder::names(cache).empty());

    // A writer that loses the race: another writer's finished file stands at
    // the name when it moves; that file is the result and stays untouched.
    auto raced = makeDerivedFile(cache / "result.mov", ".mov", id, [&](const fs::path& temporary) {
        fs::copy_file(good, cache / "result.mov");
        writeText(temporary, "a second copy");
        return std::optional<MediaError>();
    });
    ASSERT_TRUE(raced.ok()) << errorDescription(raced.error());
    EXPECT_EQ((*raced)->id, id);
    EXPECT_EQ(Folder::names(cache), std::vector<std::string>{"result.mov"});
    EXPECT_EQ(fs::file_size(cache / "result.mov"), fs::file_size(good));

    // A file at the name is the result: nothing is written.
    bool wrote = false;
    auto hit = makeDerivedFile(cache / "result.mov", ".mov", id, [&](const fs::path&) {
        wrote = true;
        return std::optional<MediaError>();
    });
    EXPECT_TRUE(hit.ok());
    EXPECT_FALSE(wrote);
}

// A cache cleaner, a copy between machines or a crash of another program can
// leave a final name holding what isn't a finished result. It is made again
// in its place instead of being reported as the result's failure.
TEST(DerivedMediaCache, WhatLiesAtTheNameAndDoesntOpenIsMadeAgainInItsPlace)
{
    Folder folder;
    av::fixtures::Movie shape;
    shape.frameCount = 6;
    const std::string good = movie(folder, "good.mov", shape);
    const auto bytes = fs::file_size(good);
    const fs::path target = folder / "cache" / "Reversed" / "result.mov";
    const struct {
        const char* name;
        std::function<void()> damage;
    } cases[] = {
        {"overwritten with text", [&] { writeText(target, "not a movie at all"); }},
        {"emptied", [&] { writeText(target, ""); }},
        {"cut short", [&] {
             fs::copy_file(good, target, fs::copy_options::overwrite_existing);
             fs::resize_file(target, bytes * 2 / 3);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(target.parent_path());
        c.damage();
        int writes = 0;
        auto made = makeDerivedFile(target, ".mov", UUID::random(), [&](const fs::path& temporary) {
            ++writes;
            fs::copy_file(good, temporary);
            return std::optional<MediaError>();
        });
        ASSERT_TRUE(made.ok()) << errorDescription(made.error());
        EXPECT_EQ(writes, 1);
        EXPECT_EQ(fs::file_size(target), bytes);
        EXPECT_EQ(Folder::names(target.parent_path()), std::vector<std::string>{"result.mov"});
        ASSERT_TRUE((*made)->videoTrack);
        EXPECT_EQ((*made)->videoTimeRange.duration, Time(6, 30));
    }
}

TEST(DerivedMediaCache, AFolderThatCantBeMadeIsReported)
{
    Folder folder;
    writeText(folder / "file", "x"); // a file where a folder should be
    auto made = makeDerivedFile(folder / "file" / "Reversed" / "x.mov", ".mov", UUID::random(),
                                [](const fs::path&) { return std::optional<MediaError>(); });
    ASSERT_FALSE(made.ok());
    ASSERT_TRUE(std::holds_alternative<CacheFileError>(made.error()));
    EXPECT_EQ(std::get<CacheFileError>(made.error()).operation, CacheFileError::Operation::createFolder);
}

// Where a maker's file can't be written into the cache (a file stands where
// its folder should be, the disk fills while the file is written, there is
// no cache folder at all), its failure names the source file and says why,
// as the catalog shows it beside the clip: not the writer's "The movie
// couldn't be saved…" nor the cache folder's path, which name nothing the
// user put in the project. Nothing is left behind.
TEST(DerivedMediaCache, AMakerThatCantWriteItsFileNamesTheSourceAndSaysWhy)
{
    Folder folder;
    av::fixtures::Movie wanted;
    // Noisy pictures, so that the copy outgrows the small disk below.
    wanted.width = 320;
    wanted.height = 180;
    wanted.grain = true;
    auto source = open(movie(folder, "walk \u202Eevil.mov", wanted));
    ASSERT_TRUE(source);
    // The name as every message quotes it: the override shown, not obeyed.
    const std::string name = "\u201Cwalk \\u202Eevil.mov\u201D";
    // A grain of people in every picture: a matte that takes bytes.
    std::vector<std::optional<image::PixelBuffer>> masks;
    std::uint64_t draw = 0;
    for (int k = 0; k < 30; ++k) {
        auto mask = vision::testing::ScriptedPersonMask::flat(PersonMatte::width({320, 180}), PersonMatte::height, 0);
        for (int y = 0; y < mask.height(); ++y)
            for (int x = 0; x < mask.width(); ++x)
                mask.row(0, y)[x] = std::uint8_t(256 * seededRandoms(79, draw++));
        masks.push_back(std::move(mask));
    }
    const vision::testing::ScriptedPersonMask detector(masks);

    using Failure = std::optional<std::string>; // none when the file was made
    const auto said = [](const auto& made) { return made.ok() ? Failure() : errorDescription(made.error()); };
    const struct {
        const char* maker;
        std::string failure; // the sentence up to its reason
        std::function<Failure(const fs::path& folder)> make;
    } makers[] = {
        {"reversed copy", "A reversed copy of " + name + " couldn't be written",
         [&](const fs::path& in) { return said(ReversedMedia::make(source, in)); }},
        {"person matte", "The people in " + name + " couldn't be saved for an effects shot",
         [&](const fs::path& in) {
             const TimeRange range = TimeRange::fromStartEnd(Time::zero(), Time(1, 1));
             return said(PersonMatte::make(source, range, in, detector));
         }},
    };
    writeText(folder / "blocked", "a file, not a folder");
    for (const auto& c : makers) {
        SCOPED_TRACE(c.maker);
        EXPECT_EQ(c.make(folder / "blocked" / "Cache"), c.failure + " because the cache folder can't be written to.");
        EXPECT_EQ(c.make(fs::path()), c.failure + " because there is no folder for cached media.");

        const fs::path full = folder / (std::string("Full ") + c.maker);
        fs::create_directories(full);
        const Failure filled = [&] {
            FileSizeLimit limit(4096);
            return c.make(full);
        }();
        EXPECT_EQ(filled, c.failure + " because the disk is full.");
        EXPECT_TRUE(Folder::names(full).empty());
        // With room again, the same file is made.
        EXPECT_EQ(c.make(full), Failure());
    }
}

} // namespace derivedMediaCacheTests

// The files of a project's media changing on disk while the project is open,
// as a person changes them in a file manager beside the editor: the catalog
// notices each change through its watch of their folders, and what it then
// records (and posts) is what the views show: a file gone is missing, as a
// load finds it; one back is loaded again; one replaced is read as the file
// it now is, its record to follow it; one only touched stays as it was read.
// A file reached through links is seen wherever on its way the change is.

#include "core/media/MediaCatalog.h"
#include "core/media/tests/MediaTesting.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/tests/MainLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace mediaCatalogFilesTests {

using namespace ravelmoss;
using namespace ravelmoss::mediatest;
using foundation::NotificationCenter;
using namespace std::chrono_literals;

namespace {

constexpr int kPatienceMs = 120000;

av::fixtures::Movie framesOf(int count, bool audio = false)
{
    av::fixtures::Movie shape;
    shape.frameCount = count;
    shape.audio = audio;
    return shape;
}

// What the views read of an item: its length once loaded, else its failure's
// message, else that it is loading.
std::string shown(const MediaCatalog& catalog, const UUID& id)
{
    if (const LoadedMediaRef* media = catalog.loaded().find(id)) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f s", (*media)->duration);
        return text;
    }
    if (const MediaError* failure = catalog.failed().find(id))
        return errorDescription(*failure);
    return catalog.isLoading(id) ? "loading" : "unknown";
}

// A catalog on a folder of real movies, with this system's loader and a
// short gathering of the watch's bursts; what each post told is kept.
struct Disk {
    Folder folder;
    std::shared_ptr<MediaCatalog> catalog;
    std::map<std::string, MediaItem> items; // by path inside the folder
    // The state of every item as each post found it.
    std::vector<std::map<std::string, std::string>> told;
    NotificationCenter::Observation observation;

    explicit Disk(foundation::FileWatch::Options watch = {20ms, 200ms},
                  const std::function<void(MediaWorkers&)>& standIn = {})
    {
        foundation::mainloop::application();
        MediaWorkers workers = MediaWorkers::standard();
        workers.watch = watch;
        if (standIn)
            standIn(workers);
        catalog = MediaCatalog::make(std::move(workers));
        observation = NotificationCenter::defaultCenter().addObserver(
            std::string(MediaCatalog::didChange), catalog.get(), NotificationCenter::Delivery::mainQueue,
            [this](const auto&) { told.push_back(states()); });
    }

    std::string path(const std::string& name) const { return (folder / name).string(); }

    void make(const std::string& name, const av::fixtures::Movie& shape)
    {
        fs::create_directories(fs::path(path(name)).parent_path());
        ASSERT_EQ(av::fixtures::write(path(name), shape), "") << name;
    }
    // Made under another name and renamed into place, as a program that
    // saves safely does: another file of the disk.
    void put(const std::string& name, const av::fixtures::Movie& shape)
    {
        make(name + ".part", shape);
        fs::rename(path(name + ".part"), path(name));
    }

    // Records as an import of a one-second 64 × 36 movie without sound
    // writes them.
    void load(const std::vector<std::string>& names)
    {
        std::vector<MediaItem> loading;
        for (const std::string& name : names) {
            MediaItem item;
            item.id = UUID::random();
            item.displayName = fs::path(name).filename().string();
            item.path = path(name);
            item.pixelWidth = 64;
            item.pixelHeight = 36;
            item.duration = 1;
            items[name] = item;
            loading.push_back(item);
        }
        catalog->load(loading);
    }

    std::map<std::string, std::string> states() const
    {
        std::map<std::string, std::string> found;
        for (const auto& [name, item] : items)
            found[name] = shown(*catalog, item.id);
        return found;
    }

    // Waits until every item shows what `wanted` says.
    bool reaches(const std::map<std::string, std::string>& wanted)
    {
        return foundation::mainloop::runMainLoopUntil([&] { return states() == wanted; }, kPatienceMs);
    }
};

std::string missing(const std::string& name)
{
    return "The media file \u201C" + name + "\u201D can't be found.";
}

} // namespace

TEST(MediaCatalogFiles, WhatBecomesOfAFileWhileTheProjectIsOpenIsToldAsALoadWouldTellIt)
{
    const std::string a = "a.mov", b = "b.mov";
    // The file a link leads to renamed away, seen missing, and put back.
    const auto targetAwayAndBack = [&](Disk& d) {
        fs::rename(d.path("real/a.mov"), d.path("real/b.mov"));
        ASSERT_TRUE(d.reaches({{a, missing(a)}})) << "shown missing";
        fs::rename(d.path("real/b.mov"), d.path("real/a.mov"));
    };
    const struct {
        const char* name;
        std::vector<std::string> files; // on disk when the project opens
        std::vector<std::string> items;
        std::function<void(Disk&)> change;
        std::map<std::string, std::string> shown;
        // The length each item's record is to follow to, where it changes.
        std::map<std::string, double> records;
        // Links made before the project opens: name, where it leads.
        std::vector<std::pair<std::string, std::string>> links = {};
    } cases[] = {
        {"deleted", {a}, {a}, [&](Disk& d) { fs::remove(d.path(a)); }, {{a, missing(a)}}, {}},
        {"renamed to another name", {a}, {a}, [&](Disk& d) { fs::rename(d.path(a), d.path(b)); }, {{a, missing(a)}},
         {}},
        {"renamed away and back",
         {a},
         {a},
         [&](Disk& d) {
             fs::rename(d.path(a), d.path(b));
             ASSERT_TRUE(d.reaches({{a, missing(a)}})) << "shown missing";
             fs::rename(d.path(b), d.path(a));
         },
         {{a, "1.000 s"}},
         {}},
        {"missing at open, then put there",
         {},
         {a},
         [&](Disk& d) {
             ASSERT_TRUE(d.reaches({{a, missing(a)}})) << "missing at open";
             d.put(a, framesOf(30));
         },
         {{a, "1.000 s"}},
         {}},
        {"written over by a shorter movie", {a}, {a}, [&](Disk& d) { d.make(a, framesOf(10)); }, {{a, "0.333 s"}},
         {{a, 1.0 / 3}}},
        {"replaced by a longer movie", {a}, {a}, [&](Disk& d) { d.put(a, framesOf(60)); }, {{a, "2.000 s"}},
         {{a, 2.0}}},
        {"its folder renamed", {"in/a.mov", "in/b.mov"}, {"in/a.mov", "in/b.mov"},
         [&](Disk& d) { fs::rename(d.path("in"), d.path("out")); },
         {{"in/a.mov", missing(a)}, {"in/b.mov", missing(b)}},
         {}},
        {"its folder renamed and back",
         {"in/a.mov", "in/b.mov"},
         {"in/a.mov", "in/b.mov"},
         [&](Disk& d) {
             fs::rename(d.path("in"), d.path("out"));
             ASSERT_TRUE(d.reaches({{"in/a.mov", missing(a)}, {"in/b.mov", missing(b)}})) << "shown missing";
             fs::rename(d.path("out"), d.path("in"));
         },
         {{"in/a.mov", "1.000 s"}, {"in/b.mov", "1.000 s"}},
         {}},
        {"a folder above it renamed", {"in/deep/a.mov"}, {"in/deep/a.mov"},
         [&](Disk& d) { fs::rename(d.path("in"), d.path("out")); }, {{"in/deep/a.mov", missing(a)}}, {}},
        // Reached through links: what happens where they lead is seen.
        {"a link's target renamed away and back",
         {"real/a.mov"},
         {a},
         targetAwayAndBack,
         {{a, "1.000 s"}},
         {},
         {{a, "real/a.mov"}}},
        {"the last target of a link to a link renamed away and back",
         {"real/a.mov"},
         {a},
         targetAwayAndBack,
         {{a, "1.000 s"}},
         {},
         {{"hop", "real/a.mov"}, {a, "hop"}}},
        {"the folder a linked folder leads to renamed away and back",
         {"real/a.mov"},
         {"in/a.mov"},
         [&](Disk& d) {
             fs::rename(d.path("real"), d.path("away"));
             ASSERT_TRUE(d.reaches({{"in/a.mov", missing(a)}})) << "shown missing";
             fs::rename(d.path("away"), d.path("real"));
         },
         {{"in/a.mov", "1.000 s"}},
         {},
         {{"in", "real"}}},
        {"a link pointed at another movie, which is then renamed away",
         {"real/a.mov"},
         {a},
         [&](Disk& d) {
             d.make("real/long.mov", framesOf(60));
             fs::create_symlink("real/long.mov", d.path("next"));
             fs::rename(d.path("next"), d.path(a));
             ASSERT_TRUE(d.reaches({{a, "2.000 s"}})) << "read as the movie it leads to";
             fs::rename(d.path("real/long.mov"), d.path("real/away.mov"));
         },
         {{a, missing(a)}},
         {{a, 2.0}},
         {{a, "real/a.mov"}}},
        {"a link's target missing at open, then put there",
         {},
         {a},
         [&](Disk& d) {
             ASSERT_TRUE(d.reaches({{a, missing(a)}})) << "missing at open";
             d.put("real/a.mov", framesOf(30));
         },
         {{a, "1.000 s"}},
         {},
         {{a, "real/a.mov"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Disk disk;
        for (const std::string& file : c.files)
            disk.make(file, framesOf(30));
        for (const auto& [link, leads] : c.links)
            fs::create_symlink(leads, disk.path(link));
        disk.load(c.items);
        std::map<std::string, std::string> opened;
        for (const std::string& item : c.items)
            opened[item] = fs::exists(disk.path(item)) ? "1.000 s" : missing(fs::path(item).filename().string());
        ASSERT_TRUE(disk.reaches(opened)) << "as it opens";
        EXPECT_TRUE(disk.catalog->takeChangedRecords().empty()) << "the files are as their records say";
        EXPECT_TRUE(disk.catalog->watchesEveryFile());

        c.change(disk);
        // Each case says for itself whether it holds.
        if (!disk.reaches(c.shown)) {
            ADD_FAILURE() << "never noticed";
            continue;
        }
        ASSERT_FALSE(disk.told.empty());
        EXPECT_EQ(disk.told.back(), c.shown) << "the views are told";

        std::map<std::string, double> records;
        for (const MediaFacts& facts : disk.catalog->takeChangedRecords())
            for (const auto& [name, item] : disk.items)
                if (item.id == facts.id)
                    records[name] = facts.duration;
        ASSERT_EQ(records.size(), c.records.size());
        for (const auto& [name, duration] : c.records)
            EXPECT_NEAR(records[name], duration, 1e-6) << name;
        for (const auto& [name, item] : disk.items) {
            const LoadedMediaRef* media = disk.catalog->loaded().find(item.id);
            if (!media)
                continue;
            const auto now = MediaImporter::load(item.path, item.id);
            if (!now.ok()) {
                ADD_FAILURE() << name << ": shown loaded, but its file can't be read";
                continue;
            }
            EXPECT_EQ((*now)->duration, (*media)->duration) << name << ": not read as the file it now is";
        }
    }
}

// Syncing and backup tools touch files: a file whose time alone moved reads
// as it did, so it is the same file, and nothing read or made from it is
// read or made again. One written over in place with as many other bytes
// (and the same disk and file of it) is another file.
TEST(MediaCatalogFiles, AFileTouchedIsTheSameFileAndOneWrittenOverWithAsManyOtherBytesIsAnother)
{
    // Uncompressed sound, so that another sound of the same length has as
    // many bytes.
    av::fixtures::Sound tone;
    tone.encoder = "pcm_s16le";
    tone.container = "wav";
    av::fixtures::Sound quieter = tone;
    quieter.sample = [](long long frame, int) { return 0.1 * std::sin(double(frame) * 0.05); };
    const auto later = [](const std::string& path) {
        fs::last_write_time(path, fs::last_write_time(path) + std::chrono::minutes(1));
    };
    const struct {
        const char* name;
        std::function<void(Disk&)> change;
        bool another;
    } cases[] = {
        {"touched", [&](Disk& d) { later(d.path("a.wav")); }, false},
        {"written over in place with as many other bytes",
         [&](Disk& d) {
             ASSERT_EQ(av::fixtures::writeSound(d.path("other.wav"), quieter), "");
             ASSERT_EQ(fs::file_size(d.path("other.wav")), fs::file_size(d.path("a.wav")));
             std::ifstream in(d.path("other.wav"), std::ios::binary);
             const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
             std::fstream(d.path("a.wav"), std::ios::in | std::ios::out | std::ios::binary)
                 .write(bytes.data(), std::streamsize(bytes.size()));
             later(d.path("a.wav"));
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Disk disk({20ms, 200ms}, [](MediaWorkers& workers) {
            workers.waveform = [](const LoadedMediaRef&) -> Result<Waveform, MediaError> {
                return Waveform{{0.5f}, {0.0f}};
            };
        });
        ASSERT_EQ(av::fixtures::writeSound(disk.path("a.wav"), tone), "");
        disk.make("sentinel.mov", framesOf(30));
        disk.load({"a.wav", "sentinel.mov"});
        ASSERT_TRUE(disk.reaches({{"a.wav", "1.000 s"}, {"sentinel.mov", "1.000 s"}})) << disk.states()["a.wav"];
        const UUID id = disk.items["a.wav"].id;
        disk.catalog->requestWaveform({id});
        ASSERT_TRUE(foundation::mainloop::runMainLoopUntil([&] { return disk.catalog->waveforms().contains(id); },
                                                           kPatienceMs));
        const LoadedMediaRef read = disk.catalog->loaded().at(id);
        // The records were written for movies: the sound file's is followed.
        disk.catalog->takeChangedRecords();

        c.change(disk);
        // The watch tells in order: once the sentinel, renamed after the
        // change, is seen missing, the change has been looked at.
        fs::rename(disk.path("sentinel.mov"), disk.path("sentinel (old).mov"));
        ASSERT_TRUE(disk.reaches({{"a.wav", "1.000 s"}, {"sentinel.mov", missing("sentinel.mov")}}));
        ASSERT_TRUE(foundation::mainloop::runMainLoopUntil([&] { return !disk.catalog->isLoading(id); }, kPatienceMs));
        ASSERT_TRUE(disk.catalog->loaded().contains(id));
        EXPECT_EQ(disk.catalog->loaded().at(id) != read, c.another) << "read again";
        EXPECT_EQ(!disk.catalog->waveforms().contains(id), c.another) << "its waveform forgotten";
        EXPECT_TRUE(disk.catalog->takeChangedRecords().empty()) << "as long as before";
        EXPECT_EQ(disk.catalog->readerFailed(disk.path("a.wav")), MediaCatalog::FileCheck::unchanged)
            << "as it was read last";
    }
}

// Whatever the watch hasn't told yet (it gathers a burst for a while, and may
// have no watch left to give where the system's limit is reached) is found
// as soon as the catalog is asked to look, or a reader reports the file.
TEST(MediaCatalogFiles, ALookOrAReadersReportFindsAChangeAtOnce)
{
    const struct {
        const char* name;
        std::function<MediaCatalog::FileCheck(Disk&)> ask;
        MediaCatalog::FileCheck said;
    } askings[] = {
        {"looked at again",
         [](Disk& d) {
             d.catalog->lookAgain();
             return MediaCatalog::FileCheck::gone;
         },
         MediaCatalog::FileCheck::gone},
        {"reported by a reader", [](Disk& d) { return d.catalog->readerFailed(d.path("a.mov")); },
         MediaCatalog::FileCheck::gone},
    };
    for (const auto& asking : askings) {
        SCOPED_TRACE(asking.name);
        Disk disk({std::chrono::hours(1), std::chrono::hours(1)});
        disk.make("a.mov", framesOf(30));
        disk.load({"a.mov"});
        ASSERT_TRUE(disk.reaches({{"a.mov", "1.000 s"}}));
        EXPECT_EQ(disk.catalog->readerFailed(disk.path("a.mov")), MediaCatalog::FileCheck::unchanged)
            << "a file still as it was read";
        EXPECT_EQ(disk.catalog->readerFailed(disk.path("other.mov")), MediaCatalog::FileCheck::unknown);
        const std::size_t posts = disk.told.size();

        fs::rename(disk.path("a.mov"), disk.path("b.mov"));
        EXPECT_EQ(asking.ask(disk), asking.said);
        EXPECT_EQ(disk.states(), (std::map<std::string, std::string>{{"a.mov", missing("a.mov")}}))
            << "recorded at once";
        ASSERT_EQ(disk.told.size(), posts + 1) << "posted once";
        EXPECT_EQ(disk.told.back(), disk.states());
    }
}

// What was made from a file (a reversed copy, a waveform) is of that file:
// once another stands in its place, it is forgotten and made again from the
// new one, and a job still at work on the old file when it was replaced
// leaves nothing behind.
TEST(MediaCatalogFiles, WhatWasMadeFromAReplacedFileIsMadeAgainFromTheNewOne)
{
    foundation::mainloop::application();
    Folder folder;
    std::vector<std::function<void()>> held; // jobs the test runs itself
    bool holding = false;
    MediaWorkers workers = MediaWorkers::standard();
    workers.watch = {std::chrono::hours(1), std::chrono::hours(1)};
    auto pool = workers.run;
    workers.run = [&](std::function<void()> job) {
        if (holding)
            held.push_back(std::move(job));
        else
            pool(std::move(job));
    };
    workers.reverse = [](const LoadedMediaRef& source, const MediaWorkers::Folder&) -> MediaWorkers::LoadResult {
        return source; // the copy carries the duration of what it was made from
    };
    workers.waveform = [](const LoadedMediaRef& source) -> Result<Waveform, MediaError> {
        return Waveform{{float(source->duration)}, {0.0f}};
    };
    auto catalog = MediaCatalog::make(std::move(workers));
    const auto run = [&] {
        while (!held.empty()) {
            auto jobs = std::move(held);
            held.clear();
            for (auto& job : jobs)
                job();
            foundation::mainloop::runMainLoopFor(5);
        }
    };
    const auto idle = [&] {
        return foundation::mainloop::runMainLoopUntil(
            [&] { return !catalog->isBusy() && !catalog->isLoadingAny(); }, kPatienceMs);
    };

    MediaItem walk;
    walk.id = UUID::random();
    walk.displayName = "walk.mov";
    walk.path = movie(folder, "walk.mov", framesOf(30, true));
    walk.duration = 1;
    walk.hasAudio = true;
    walk.pixelWidth = 64;
    walk.pixelHeight = 36;
    catalog->load({walk});
    ASSERT_TRUE(idle());
    catalog->requestReversed({walk.id});
    ASSERT_TRUE(idle());
    ASSERT_TRUE(catalog->reversed().contains(walk.id));

    // A waveform of the file is being read as it is replaced by a
    // half-second movie, and the catalog looks.
    holding = true;
    catalog->requestWaveform({walk.id});
    ASSERT_EQ(held.size(), 1u);
    ASSERT_EQ(av::fixtures::write(walk.path, framesOf(15, true)), "");
    catalog->lookAgain();
    EXPECT_FALSE(catalog->loaded().contains(walk.id)) << "what was read of the old file is gone at once";
    EXPECT_FALSE(catalog->reversed().contains(walk.id));
    run();
    ASSERT_TRUE(catalog->loaded().contains(walk.id));
    EXPECT_NEAR(catalog->loaded().at(walk.id)->duration, 0.5, 1e-6);
    EXPECT_FALSE(catalog->waveforms().contains(walk.id)) << "the old file's waveform is kept";
    holding = false;

    catalog->requestReversed({walk.id});
    catalog->requestWaveform({walk.id});
    ASSERT_TRUE(idle());
    ASSERT_TRUE(catalog->reversed().contains(walk.id));
    EXPECT_NEAR(catalog->reversed().at(walk.id)->duration, 0.5, 1e-6) << "made from the new file";
    ASSERT_TRUE(catalog->waveforms().contains(walk.id));
    EXPECT_NEAR(catalog->waveforms().at(walk.id).peaks.front(), 0.5, 1e-6) << "made from the new file";
}

} // namespace mediaCatalogFilesTests

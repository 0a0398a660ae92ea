// The files of a project's media changing on disk while the project is open,
// as a person changes them in a file manager beside the editor: the catalog
// notices each change through its watch of their folders, and what it then
// records (and posts) is what the views show: a file gone is missing, as a
// load finds it; one back is loaded again; one replaced is read as the file
// it now is, its record to follow it.

#include "core/media/MediaCatalog.h"
#include "core/media/tests/MediaTesting.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/tests/MainLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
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

    explicit Disk(foundation::FileWatch::Options watch = {20ms, 200ms})
    {
        foundation::mainloop::application();
        MediaWorkers workers = MediaWorkers::standard();
        workers.watch = watch;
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
    const struct {
        const char* name;
        std::vector<std::string> files; // on disk when the project opens
        std::vector<std::string> items;
        std::function<void(Disk&)> change;
        std::map<std::string, std::string> shown;
        // The length each item's record is to follow to, where it changes.
        std::map<std::string, double> records;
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Disk disk;
        for (const std::string& file : c.files)
            disk.make(file, framesOf(30));
        disk.load(c.items);
        std::map<std::string, std::string> opened;
        for (const std::string& item : c.items)
            opened[item] = std::find(c.files.begin(), c.files.end(), item) == c.files.end()
                               ? missing(fs::path(item).filename().string())
                               : "1.000 s";
        ASSERT_TRUE(disk.reaches(opened)) << "as it opens";
        EXPECT_TRUE(disk.catalog->takeChangedRecords().empty()) << "the files are as their records say";
        EXPECT_TRUE(disk.catalog->watchesEveryFile());

        c.change(disk);
        ASSERT_TRUE(disk.reaches(c.shown)) << "noticed";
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
            EXPECT_EQ(MediaImporter::load(item.path, item.id).value()->duration, (*media)->duration)
                << name << ": not read as the file it now is";
        }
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

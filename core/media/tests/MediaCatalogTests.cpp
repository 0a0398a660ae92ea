#include "core/media/MediaCatalog.h"
#include "core/media/tests/MediaTesting.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/tests/MainLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace mediaCatalogTests {

using namespace ravelmoss;
using namespace ravelmoss::mediatest;
using foundation::NotificationCenter;

namespace {

Time seconds(double s)
{
    return Time::fromSeconds(s, 600);
}

TimeRange span(double from, double to)
{
    return TimeRange::fromStartEnd(seconds(from), seconds(to));
}

// A catalog whose workers answer from scripts and whose jobs wait until the
// test runs them, so that every step between request and result can be seen.
struct Harness {
    Folder folder;
    std::vector<std::function<void()>> pending;
    std::map<std::string, int> calls;
    std::vector<TimeRange> matteRanges;
    std::vector<ClosedRange> scanRanges;
    std::map<std::string, LoadedMediaRef> media;       // by file name: what loading answers
    bool automatic = false; // jobs run on threads of their own as they come
    bool reverseFails = false, matteFails = false, waveformFails = false, isolationAvailable = true;
    bool writtenLasting = true; // whether scripts and heard sounds are made with all they need
    std::shared_ptr<MediaCatalog> catalog;
    int posts = 0;
    std::vector<bool> postedOnMain;
    NotificationCenter::Observation observation;

    Harness()
    {
        foundation::mainloop::application();
        MediaWorkers workers;
        workers.run = [this](std::function<void()> job) {
            if (automatic)
                std::thread(std::move(job)).detach();
            else
                pending.push_back(std::move(job));
        };
        workers.load = [this](const std::string& path, const UUID& id) -> MediaWorkers::LoadResult {
            ++calls["load"];
            auto found = media.find(fs::path(path).filename().string());
            if (found == media.end())
                return fail(MediaError(MediaImportError::unsupported(path)));
            auto copy = std::make_shared<LoadedMedia>(*found->second);
            copy->id = id;
            copy->url = path;
            return LoadedMediaRef(copy);
        };
        workers.reverse = [this](const LoadedMediaRef& source, const MediaWorkers::Folder&) -> MediaWorkers::LoadResult {
            ++calls["reverse"];
            if (reverseFails)
                return fail(MediaError(ReversedMediaError::writeFailed(source->fileName())));
            return source;
        };
        workers.isolationAvailable = [this] { return isolationAvailable; };
        workers.isolate = [this](const LoadedMediaRef& source, const MediaWorkers::Folder&) -> MediaWorkers::LoadResult {
            ++calls["isolate"];
            return source;
        };
        workers.matte = [this](const LoadedMediaRef& source, const TimeRange& range,
                               const MediaWorkers::Folder&) -> Result<PersonMatte, MediaError> {
            ++calls["matte"];
            matteRanges.push_back(range);
            if (matteFails)
                return fail(MediaError(PersonMatteError::writeFailed(source->fileName())));
            return PersonMatte{source, range};
        };
        workers.script = [this](const TransitionScript::Request& request, const CowMap<UUID, LoadedMediaRef>&,
                                const MediaWorkers::Folder&) {
            ++calls["script"];
            return Written<TransitionScript>{{{"LINE " + std::to_string(int(request.from.seconds))}}, writtenLasting};
        };
        workers.heard = [this](const HeardSound::Request&, const CowMap<UUID, LoadedMediaRef>&, const std::string&,
                               const MediaWorkers::Folder&) {
            ++calls["heard"];
            return Written<HeardSound>{HeardSound{{}, {{0.5f}}}, writtenLasting};
        };
        workers.handScan = [this](const LoadedMediaRef&, const MediaWorkers::Folder&, const ClosedRange& range) {
            ++calls["hands"];
            scanRanges.push_back(range);
            return HandScan{range, std::vector<std::vector<HandScan::Hand>>(HandScan::frameCount(range))};
        };
        workers.waveform = [this](const LoadedMediaRef&) -> Result<Waveform, MediaError> {
            ++calls["waveform"];
            if (waveformFails)
                return fail(MediaError(av::AssetReaderError::unreadable));
            return Waveform{{0.5f}, {0.25f}};
        };
        catalog = MediaCatalog::make(std::move(workers));
        observation = NotificationCenter::defaultCenter().addObserver(
            std::string(MediaCatalog::didChange), catalog.get(), NotificationCenter::Delivery::mainQueue,
            [this](const auto&) {
                ++posts;
                postedOnMain.push_back(foundation::isMainThread());
            });

        // What the scripted loader opens.
        auto video = std::make_shared<LoadedMedia>();
        video->kind = MediaKind::video;
        video->videoTimeRange = span(0, 14);
        video->audioTrack = av::AssetTrack{};
        video->displaySize = {1920, 1080};
        media["video.mov"] = video;
        auto still = std::make_shared<LoadedMedia>();
        still->kind = MediaKind::image;
        media["still.png"] = still;
        auto sound = std::make_shared<LoadedMedia>();
        sound->kind = MediaKind::audio;
        sound->audioTrack = av::AssetTrack{};
        media["sound.wav"] = sound;
        auto silent = std::make_shared<LoadedMedia>();
        silent->kind = MediaKind::video;
        silent->videoTimeRange = span(0, 5);
        media["silent.mov"] = silent;
    }

    MediaItem item(const std::string& name)
    {
        writeText(folder / name, "x");
        MediaItem item;
        item.id = UUID::random();
        item.displayName = name;
        item.path = (folder / name).string();
        return item;
    }

    // Runs every waiting job, and what they queue on the main thread, until
    // nothing is left.
    void settle()
    {
        for (int round = 0; round < 100; ++round) {
            auto jobs = std::move(pending);
            pending.clear();
            for (auto& job : jobs)
                job();
            QCoreApplication::processEvents();
            if (pending.empty())
                break;
        }
        QCoreApplication::processEvents();
    }

    // Loads items through the catalog and waits for them.
    std::vector<UUID> loaded(const std::vector<std::string>& names)
    {
        std::vector<MediaItem> items;
        std::vector<UUID> ids;
        for (const auto& name : names) {
            items.push_back(item(name));
            ids.push_back(items.back().id);
        }
        catalog->load(items);
        settle();
        return ids;
    }
};

} // namespace

TEST(MediaCatalogLoading, OneJobPerItemAPostPerJobAndFailuresTriedAgain)
{
    Harness h;
    MediaItem video = h.item("video.mov");
    MediaItem unknown = h.item("unknown.mov"); // the scripted loader refuses it
    h.catalog->load({video, video, unknown});
    // Started, not finished: in flight, nothing posted yet.
    EXPECT_TRUE(h.catalog->isLoading(video.id));
    EXPECT_TRUE(h.catalog->isLoading(unknown.id));
    EXPECT_EQ(h.pending.size(), 2u);
    EXPECT_EQ(h.posts, 0);
    h.catalog->load({video});
    EXPECT_EQ(h.pending.size(), 2u);

    h.settle();
    EXPECT_EQ(h.posts, 2);
    EXPECT_EQ(h.postedOnMain, (std::vector<bool>{true, true}));
    EXPECT_FALSE(h.catalog->isLoading(video.id));
    ASSERT_TRUE(h.catalog->loaded().contains(video.id));
    EXPECT_EQ(h.catalog->loaded().at(video.id)->id, video.id);
    ASSERT_TRUE(h.catalog->failed().contains(unknown.id));
    EXPECT_FALSE(h.catalog->loaded().contains(unknown.id));

    // Loaded items are skipped; failed ones are tried again, and a success
    // clears the failure.
    h.media["unknown.mov"] = h.media["video.mov"];
    h.catalog->load({video, unknown});
    EXPECT_EQ(h.pending.size(), 1u);
    EXPECT_TRUE(h.catalog->failed().contains(unknown.id)); // the old failure stays while it runs
    h.settle();
    EXPECT_TRUE(h.catalog->loaded().contains(unknown.id));
    EXPECT_FALSE(h.catalog->failed().contains(unknown.id));
    EXPECT_EQ(h.calls["load"], 3);
    EXPECT_EQ(h.posts, 3);
}

TEST(MediaCatalogLoading, AMissingFileIsRecordedWithItsDisplayName)
{
    Harness h;
    MediaItem gone;
    gone.id = UUID::random();
    gone.displayName = "Beach";
    gone.path = (h.folder / "beach.mov").string();
    EXPECT_EQ(MediaCatalog::fileURL(gone), std::nullopt);
    h.catalog->load({gone});
    EXPECT_TRUE(h.catalog->isLoading(gone.id));
    h.settle();
    EXPECT_FALSE(h.catalog->isLoading(gone.id));
    ASSERT_TRUE(h.catalog->failed().contains(gone.id));
    EXPECT_EQ(errorDescription(h.catalog->failed().at(gone.id)), "The media file \u201C" "Beach\u201D can't be found.");
    EXPECT_EQ(h.calls["load"], 0);
    EXPECT_EQ(h.posts, 1);

    MediaItem present = h.item("video.mov");
    EXPECT_EQ(MediaCatalog::fileURL(present), present.path);
}

// An item's record is all there is until its file has loaded; then a movie
// that came without a sound track has none to be heard, whatever the record
// (saved before its sound was left out) says. A record saying there is no
// sound is never overruled, and a file that can't be found keeps its record.
TEST(MediaCatalogLoading, WhetherAnItemCanBeHeardGoesByWhatLoaded)
{
    Harness h;
    const struct {
        const char* file;
        bool record, beforeLoading, loaded;
    } cases[] = {
        {"video.mov", true, true, true},
        {"silent.mov", true, true, false},
        {"video.mov", false, false, false},
        {"still.png", false, false, false},
        {"gone.mov", true, true, true},
    };
    std::vector<MediaItem> items;
    for (const auto& c : cases) {
        MediaItem item = h.item(c.file);
        if (std::string(c.file) == "gone.mov")
            fs::remove(item.path);
        item.hasAudio = c.record;
        items.push_back(item);
    }
    h.catalog->load(items);
    for (std::size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(h.catalog->hasAudio(items[i]), cases[i].beforeLoading) << cases[i].file << " " << cases[i].record;
    h.settle();
    ASSERT_EQ(h.catalog->loaded().size(), 4u);
    ASSERT_TRUE(h.catalog->failed().contains(items[4].id));
    for (std::size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(h.catalog->hasAudio(items[i]), cases[i].loaded) << cases[i].file << " " << cases[i].record;
}

TEST(MediaCatalogLoading, AddingFilesImportsThemInOrderAndPostsOnceAtTheEnd)
{
    Harness h;
    h.item("video.mov");
    h.item("still.png");
    std::optional<MediaCatalog::AddedMedia> result;
    h.catalog->addMedia({(h.folder / "video.mov").string(), (h.folder / "bad.mov").string(),
                         (h.folder / "still.png").string()},
                        [&](MediaCatalog::AddedMedia added) { result = std::move(added); });
    // One import at a time: the second starts when the first has ended.
    EXPECT_EQ(h.pending.size(), 1u);
    h.settle();
    ASSERT_TRUE(result);
    ASSERT_EQ(result->items.size(), 2u);
    EXPECT_EQ(result->items[0].displayName, "video.mov");
    EXPECT_EQ(result->items[1].displayName, "still.png");
    EXPECT_EQ(result->items[1].kind, MediaKind::image);
    ASSERT_EQ(result->errors.size(), 1u);
    EXPECT_EQ(errorDescription(result->errors[0]), "\u201C" "bad.mov\u201D is not a video, image or audio file.");
    EXPECT_TRUE(h.catalog->loaded().contains(result->items[0].id));
    EXPECT_TRUE(h.catalog->loaded().contains(result->items[1].id));
    EXPECT_TRUE(h.catalog->failed().isEmpty());
    EXPECT_EQ(h.posts, 1);

    std::optional<MediaCatalog::AddedMedia> none;
    h.catalog->addMedia({}, [&](MediaCatalog::AddedMedia added) { none = std::move(added); });
    h.settle();
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->items.empty() && none->errors.empty());
    EXPECT_EQ(h.posts, 2);
}

TEST(MediaCatalogRequests, ReversedCopiesNeedALoadedVideoAndAreMadeOnce)
{
    Harness h;
    MediaItem late = h.item("video.mov");
    auto ids = h.loaded({"video.mov", "still.png", "sound.wav"});
    const UUID video = ids[0];

    h.catalog->requestReversed({video, video, ids[1], ids[2], late.id});
    EXPECT_TRUE(h.catalog->isReversing(video));
    EXPECT_TRUE(h.catalog->isBusy());
    h.catalog->requestReversed({video});
    EXPECT_EQ(h.pending.size(), 1u);
    const int postsBefore = h.posts;
    h.settle();
    EXPECT_EQ(h.posts, postsBefore + 1);
    EXPECT_FALSE(h.catalog->isReversing(video));
    EXPECT_TRUE(h.catalog->reversed().contains(video));
    EXPECT_FALSE(h.catalog->reversed().contains(ids[1]));

    // An item that loads later is reversed at the next request.
    h.catalog->load({late});
    h.settle();
    h.reverseFails = true;
    h.catalog->requestReversed({late.id});
    h.settle();
    ASSERT_TRUE(h.catalog->reverseFailed().contains(late.id));
    EXPECT_EQ(errorDescription(h.catalog->reverseFailed().at(late.id)),
              "A reversed copy of \u201Cvideo.mov\u201D couldn't be written.");
    // A failure is final for the document.
    h.reverseFails = false;
    h.catalog->requestReversed({late.id, video});
    EXPECT_TRUE(h.pending.empty());
    EXPECT_EQ(h.calls["reverse"], 2);
}

TEST(MediaCatalogRequests, IsolationWithoutTheEffectChangesNothing)
{
    Harness h;
    auto ids = h.loaded({"video.mov", "silent.mov"});
    h.isolationAvailable = false;
    const int posts = h.posts;
    h.catalog->requestIsolated(ids);
    EXPECT_TRUE(h.pending.empty());
    h.settle();
    EXPECT_EQ(h.posts, posts);
    EXPECT_TRUE(h.catalog->isolationFailed().isEmpty());

    h.isolationAvailable = true;
    h.catalog->requestIsolated(ids);
    EXPECT_TRUE(h.catalog->isIsolating(ids[0]));
    EXPECT_FALSE(h.catalog->isIsolating(ids[1])); // no sound to isolate
    h.settle();
    EXPECT_TRUE(h.catalog->isolated().contains(ids[0]));
}

TEST(MediaCatalogRequests, MattesAreWidenedCoveredAndReplaced)
{
    Harness h;
    const UUID video = h.loaded({"video.mov"})[0];

    // 12.3–15.2 s on a 14 s track: a job for 11–14 s.
    h.catalog->requestMatte({{video, span(12.3, 15.2)}});
    EXPECT_TRUE(h.catalog->isMatting(video));
    EXPECT_TRUE(h.catalog->hasMattingJobs());
    h.settle();
    ASSERT_EQ(h.matteRanges.size(), 1u);
    EXPECT_EQ(h.matteRanges[0], TimeRange::fromStartEnd(Time(11, 1), Time(14, 1)));
    ASSERT_TRUE(h.catalog->mattes().contains(video));

    // Covered: inside the matte, and (its track holding no more) the same
    // request reaching past the track's end.
    h.catalog->requestMatte({{video, span(12.5, 13.9)}});
    h.catalog->requestMatte({{video, span(12.3, 15.2)}});
    EXPECT_TRUE(h.pending.empty());

    // Beyond the matte: a wider one replaces it.
    h.catalog->requestMatte({{video, span(3.4, 5.2)}});
    h.settle();
    ASSERT_EQ(h.matteRanges.size(), 2u);
    EXPECT_EQ(h.matteRanges[1], TimeRange::fromStartEnd(Time(2, 1), Time(7, 1)));
    EXPECT_EQ(h.catalog->mattes().at(video).sourceRange, h.matteRanges[1]);

    // A start before the track begins at the track's start.
    h.catalog->requestMatte({{video, span(0.4, 1.0)}});
    h.settle();
    EXPECT_EQ(h.matteRanges.back().start, Time::zero());

    // A failure keeps the old matte; the same range is not tried again, a
    // range the old matte doesn't cover is.
    h.matteFails = true;
    h.catalog->requestMatte({{video, span(8.2, 9.0)}});
    h.settle();
    EXPECT_TRUE(h.catalog->matteFailed().contains(video));
    EXPECT_EQ(h.catalog->mattes().at(video).sourceRange, h.matteRanges[2]);
    h.catalog->requestMatte({{video, span(8.2, 9.0)}});
    h.catalog->requestMatte({{video, span(8.5, 8.9)}});
    EXPECT_TRUE(h.pending.empty());
    h.matteFails = false;
    h.catalog->requestMatte({{video, span(10.5, 12.0)}});
    h.settle();
    EXPECT_EQ(h.matteRanges.back(), TimeRange::fromStartEnd(Time(9, 1), Time(13, 1)));
    EXPECT_FALSE(h.catalog->matteFailed().contains(video));
    EXPECT_EQ(h.calls["matte"], 5);
}

TEST(MediaCatalogRequests, AFailedMatteWithoutAnEarlierOneIsNotTriedAgain)
{
    Harness h;
    auto ids = h.loaded({"video.mov", "still.png"});
    h.matteFails = true;
    h.catalog->requestMatte({{ids[0], span(1, 2)}, {ids[1], span(1, 2)}});
    EXPECT_EQ(h.pending.size(), 1u); // a still has no matte
    h.settle();
    ASSERT_TRUE(h.catalog->matteFailed().contains(ids[0]));
    EXPECT_EQ(errorDescription(h.catalog->matteFailed().at(ids[0])),
              "The people in \u201Cvideo.mov\u201D couldn't be saved for an effects shot.");
    h.catalog->requestMatte({{ids[0], span(6, 9)}});
    EXPECT_TRUE(h.pending.empty());
    // Ranges that can't be matted start nothing: outside the track, not numeric.
    h.matteFails = false;
    auto other = h.loaded({"silent.mov"})[0];
    h.catalog->requestMatte({{other, span(7, 9)}, });
    h.catalog->requestMatte({{other, TimeRange{Time::indefinite(), Time(1, 1)}}});
    EXPECT_TRUE(h.pending.empty());
}

// What leaves a range of a movie without a matte, as the export and the
// editor ask it: the recorded failure, but only where no stored matte covers
// the range (the part of it the video track holds, as a request finds it).
TEST(MediaCatalogRequests, AMatteFailureCountsWhereNoStoredMatteCoversTheRange)
{
    Harness h;
    const UUID video = h.loaded({"video.mov"})[0];
    EXPECT_EQ(h.catalog->matteFailure(video, span(1, 2)), nullptr) << "nothing failed";
    h.catalog->requestMatte({{video, span(12, 13)}}); // matted from 11 s to the track's end, 14 s
    h.settle();
    h.matteFails = true;
    h.catalog->requestMatte({{video, span(2, 3)}});
    h.settle();
    ASSERT_TRUE(h.catalog->matteFailed().contains(video));
    ASSERT_TRUE(h.catalog->mattes().contains(video)) << "the old matte stays";
    const struct {
        TimeRange range;
        bool failed;
    } cases[] = {
        {span(11.5, 13.5), false}, // inside the stored matte
        {span(11, 14), false},     // its very bounds
        {span(12, 20), false},     // past the track's end, which has no pictures to matte
        {span(10.5, 12), true},    // reaching before it
        {span(2, 3), true},        // the range that failed
    };
    for (const auto& c : cases) {
        const MediaError* failure = h.catalog->matteFailure(video, c.range);
        EXPECT_EQ(failure != nullptr, c.failed) << c.range.start.seconds() << " to " << c.range.end().seconds();
        if (failure) {
            EXPECT_EQ(errorDescription(*failure), "The people in \u201Cvideo.mov\u201D couldn't be saved for an effects shot.");
        }
    }
    // A later matte clears the failure.
    h.matteFails = false;
    h.catalog->requestMatte({{video, span(5, 6)}});
    h.settle();
    EXPECT_EQ(h.catalog->matteFailure(video, span(2, 3)), nullptr);
}

TEST(MediaCatalogRequests, HandScansCoverTheirRangeBoundsIncluded)
{
    Harness h;
    auto ids = h.loaded({"video.mov", "still.png"});
    h.catalog->requestHandScan({{ids[0], {2.0, 4.0}}, {ids[1], {0.0, 1.0}}});
    EXPECT_EQ(h.pending.size(), 2u);
    EXPECT_TRUE(h.catalog->isBusy());
    h.settle();
    EXPECT_EQ(h.calls["hands"], 2);
    h.catalog->requestHandScan({{ids[0], {2.0, 4.0}}, {ids[1], {0.5, 1.0}}});
    h.catalog->requestHandScan({{ids[0], {3.0, 3.5}}});
    EXPECT_TRUE(h.pending.empty());
    // 0.01 s past the scan: exactly the asked range is scanned.
    h.catalog->requestHandScan({{ids[0], {2.0, 4.01}}});
    h.settle();
    EXPECT_EQ(h.scanRanges.back(), (ClosedRange{2.0, 4.01}));
    EXPECT_EQ(h.catalog->hands().at(ids[0]).source, (ClosedRange{2.0, 4.01}));
    // NaN is never covered: it is never scanned rather than scanned for ever.
    h.catalog->requestHandScan({{ids[0], {std::nan(""), 1.0}}});
    EXPECT_TRUE(h.pending.empty());
    EXPECT_EQ(h.calls["hands"], 3);
}

TEST(MediaCatalogRequests, WaveformsScriptsAndHeardSoundsAreMadeOnce)
{
    Harness h;
    auto ids = h.loaded({"video.mov", "silent.mov", "sound.wav"});
    h.waveformFails = true;
    h.catalog->requestWaveform({ids[0], ids[1], ids[2]});
    EXPECT_EQ(h.pending.size(), 2u); // the silent movie has no sound
    h.settle();
    ASSERT_TRUE(h.catalog->waveforms().contains(ids[0]));
    EXPECT_EQ(h.catalog->waveforms().at(ids[0]), Waveform{});
    h.waveformFails = false;
    h.catalog->requestWaveform({ids[0], ids[2]});
    EXPECT_TRUE(h.pending.empty());

    // Scripts and heard sounds don't need their media loaded.
    const UUID unknown = UUID::random();
    TransitionScript::Request script{TransitionKind::trailerCard, {unknown, 0.0}, {ids[0], 2.0}};
    TransitionScript::Request negativeZero{TransitionKind::trailerCard, {unknown, -0.0}, {ids[0], 2.0}};
    HeardSound::Request heard{{{unknown, {0.0, 1.0}, 0.0, 1.0}}, 1.0, true};
    HeardSound::Request nan{{{unknown, {0.0, std::nan("")}, 0.0, 1.0}}, 1.0, true};
    h.catalog->requestScript({script, negativeZero});
    h.catalog->requestHeard({heard, nan}, "en-US");
    EXPECT_TRUE(h.catalog->isWriting(script));
    EXPECT_TRUE(h.catalog->isHearing(heard));
    EXPECT_FALSE(h.catalog->isHearing(nan));
    EXPECT_EQ(h.pending.size(), 2u);
    h.settle();
    EXPECT_EQ(h.catalog->scripts().at(script).lines, std::vector<std::string>{"LINE 0"});
    EXPECT_TRUE(h.catalog->heard().contains(heard));
    h.catalog->requestScript({script});
    h.catalog->requestHeard({heard, nan}, "en-US");
    EXPECT_TRUE(h.pending.empty());
}

TEST(MediaCatalogRequests, ProvisionalScriptsAndHeardSoundsAreMadeAgainOnceMoreMediaHasLoaded)
{
    Harness h;
    const UUID first = h.loaded({"video.mov"})[0];
    const UUID later = UUID::random();
    const TransitionScript::Request script{TransitionKind::trailerCard, {first, 0.0}, {later, 2.0}};
    const HeardSound::Request heard{{{later, {0.0, 1.0}, 0.0, 1.0}}, 1.0, true};
    auto ask = [&] {
        h.catalog->requestScript({script});
        h.catalog->requestHeard({heard}, "en-US");
    };

    // Made while the second file is still missing: shown, but not final.
    h.writtenLasting = false;
    ask();
    h.settle();
    EXPECT_TRUE(h.catalog->scripts().contains(script));
    EXPECT_TRUE(h.catalog->heard().contains(heard));
    EXPECT_EQ(h.calls["script"], 1);
    EXPECT_EQ(h.calls["heard"], 1);

    // Asking again before anything has loaded could only give the same
    // answer, so nothing runs (and a finished job can't start a loop).
    ask();
    EXPECT_TRUE(h.pending.empty());

    // A file that fails to load changes nothing either.
    h.loaded({"unknown.mov"});
    ask();
    EXPECT_TRUE(h.pending.empty());

    // Once another file has loaded, both are made again; the old result
    // stays on show while they are.
    h.loaded({"video.mov"});
    h.writtenLasting = true;
    ask();
    EXPECT_TRUE(h.catalog->isWriting(script));
    EXPECT_TRUE(h.catalog->isHearing(heard));
    EXPECT_TRUE(h.catalog->scripts().contains(script));
    h.settle();
    EXPECT_EQ(h.calls["script"], 2);
    EXPECT_EQ(h.calls["heard"], 2);

    // Lasting results are kept for the session, whatever loads later.
    h.loaded({"video.mov"});
    ask();
    EXPECT_TRUE(h.pending.empty());
}

TEST(MediaCatalogRequests, ASnapshotIsTakenAtOneInstantAndSharesStorage)
{
    Harness h;
    const UUID video = h.loaded({"video.mov"})[0];
    h.catalog->requestReversed({video});
    const MediaSources before = h.catalog->mediaSources();
    h.settle();
    const MediaSources after = h.catalog->mediaSources();
    EXPECT_FALSE(before.reversed.contains(video));
    EXPECT_TRUE(after.reversed.contains(video));
    EXPECT_TRUE(after.media.contains(video));
    // Shared, not copied: the same storage and the same loaded media object.
    EXPECT_TRUE(after.media.sharesStorageWith(h.catalog->loaded()));
    EXPECT_EQ(after.media.at(video).get(), h.catalog->loaded().at(video).get());
}

TEST(MediaCatalogRequests, IdleMeansNoDerivedJobLoadsDontCount)
{
    Harness h;
    MediaItem item = h.item("video.mov");
    h.catalog->load({item});
    EXPECT_FALSE(h.catalog->isBusy());
    bool idle = false;
    h.catalog->waitUntilIdle([&] { idle = true; });
    EXPECT_TRUE(idle); // at its first check
    h.settle();

    h.catalog->requestMatte({{item.id, span(1, 2)}});
    idle = false;
    h.catalog->waitUntilIdle([&] { idle = true; });
    foundation::mainloop::runMainLoopFor(250);
    EXPECT_FALSE(idle);
    auto jobs = std::move(h.pending);
    h.pending.clear();
    for (auto& job : jobs)
        job();
    // The next check, a tenth of a second on, finds the catalog idle.
    ASSERT_TRUE(foundation::mainloop::runMainLoopUntil([&] { return idle; }, 5000));
}

// The editor asks again for everything after every change; a matte that keeps
// failing must still let the catalog become idle, or export would wait for ever.
TEST(MediaCatalogRequests, AMatteThatKeepsFailingLetsTheCatalogBecomeIdle)
{
    Harness h;
    const UUID video = h.loaded({"video.mov"})[0];
    // A matte exists, then every further matte fails.
    h.catalog->requestMatte({{video, span(1, 2)}});
    h.settle();
    h.matteFails = true;
    auto editor = NotificationCenter::defaultCenter().addObserver(
        std::string(MediaCatalog::didChange), h.catalog.get(), NotificationCenter::Delivery::mainQueue,
        [&](const auto&) {
            h.catalog->requestMatte({{video, span(9, 13.5)}});
            h.catalog->requestReversed({video});
        });
    h.automatic = true;
    h.catalog->requestMatte({{video, span(9, 13.5)}});
    bool idle = false;
    h.catalog->waitUntilIdle([&] { idle = true; });
    ASSERT_TRUE(foundation::mainloop::runMainLoopUntil([&] { return idle; }, 5000));
    EXPECT_EQ(h.calls["matte"], 2);
    EXPECT_TRUE(h.catalog->matteFailed().contains(video));
}

// The catalog with this system's own workers: real files opened on the
// utility pool, derived media written into the given folders.
TEST(MediaCatalogWithStandardWorkers, LoadsAndDerivesRealFilesOffTheMainThread)
{
    foundation::mainloop::application();
    Folder folder;
    auto catalog = MediaCatalog::make();
    catalog->reversedCacheDirectory = folder / "Reversed";
    catalog->matteCacheDirectory = folder / "Mattes";
    catalog->handCacheDirectory = folder / "Hand Paths";
    int posts = 0;
    auto observation = NotificationCenter::defaultCenter().addObserver(
        std::string(MediaCatalog::didChange), catalog.get(), NotificationCenter::Delivery::mainQueue,
        [&](const auto&) { ++posts; });

    av::fixtures::Movie shape;
    shape.frameCount = 15;
    MediaItem video;
    video.id = UUID::random();
    video.displayName = "clip.mov";
    video.path = movie(folder, "clip.mov", shape);
    MediaItem damaged;
    damaged.id = UUID::random();
    damaged.displayName = "damaged.mov";
    damaged.path = (folder / "damaged.mov").string();
    writeText(damaged.path, "not a movie");
    catalog->load({video, damaged});
    ASSERT_TRUE(foundation::mainloop::runMainLoopUntil([&] { return posts == 2; }));
    ASSERT_TRUE(catalog->loaded().contains(video.id));
    ASSERT_TRUE(catalog->failed().contains(damaged.id));
    EXPECT_EQ(errorDescription(catalog->failed().at(damaged.id)), "\u201C" "damaged.mov\u201D is not a media file.");

    catalog->requestReversed({video.id});
    catalog->requestMatte({{video.id, TimeRange::fromStartEnd(Time::zero(), Time(1, 4))}});
    catalog->requestHandScan({{video.id, {0.0, 0.25}}});
    EXPECT_TRUE(catalog->isBusy());
    bool idle = false;
    catalog->waitUntilIdle([&] { idle = true; });
    ASSERT_TRUE(foundation::mainloop::runMainLoopUntil([&] { return idle; }, 240000)); // a loaded machine can take minutes
    EXPECT_EQ(posts, 5);
    const MediaSources sources = catalog->mediaSources();
    ASSERT_TRUE(sources.reversed.contains(video.id));
    EXPECT_EQ(sources.reversed.at(video.id)->id, video.id);
    ASSERT_TRUE(sources.mattes.contains(video.id));
    // The detectors of this system find nobody yet: a black matte of the
    // whole track (the request widened by a second each way).
    EXPECT_EQ(sources.mattes.at(video.id).sourceRange, TimeRange::fromStartEnd(Time::zero(), Time(1, 2)));
    ASSERT_TRUE(sources.hands.contains(video.id));
    EXPECT_EQ(sources.hands.at(video.id).frames.size(), 8u);
    for (const auto& name : Folder::names(folder / "Reversed"))
        EXPECT_NE(name.rfind("writing-", 0), 0u) << name;
}

// A derived file lost while the project is open (a cache cleaner removes it,
// or cuts it short, or writes over it, or takes the whole cache folder): a
// reader that fails on it tells the catalog, which forgets it once, however
// often it is told, and makes it again at the next request under the same
// name, every time it is lost. A failure on a file that is still as it was
// made, or on a file the catalog didn't make, forgets nothing.
TEST(MediaCatalogWithStandardWorkers, ADerivedFileLostWhileOpenIsForgottenOnceAndMadeAgain)
{
    foundation::mainloop::application();
    Folder folder;
    const fs::path cache = folder / "Cache";
    auto catalog = MediaCatalog::make();
    catalog->reversedCacheDirectory = cache / "Reversed";
    catalog->isolatedCacheDirectory = cache / "Isolated";
    catalog->matteCacheDirectory = cache / "Mattes";
    int posts = 0;
    auto observation = NotificationCenter::defaultCenter().addObserver(
        std::string(MediaCatalog::didChange), catalog.get(), NotificationCenter::Delivery::mainQueue,
        [&](const auto&) { ++posts; });

    av::fixtures::Movie shape;
    shape.frameCount = 15;
    shape.audio = true;
    MediaItem walk;
    walk.id = UUID::random();
    walk.displayName = "walk.mov";
    walk.path = movie(folder, "walk.mov", shape);
    walk.hasAudio = true;
    catalog->load({walk});
    ASSERT_TRUE(foundation::mainloop::runMainLoopUntil([&] { return catalog->loaded().contains(walk.id); }, 60000));

    const auto orNull = [](const LoadedMediaRef* found) { return found ? *found : LoadedMediaRef(); };
    const struct {
        const char* name;
        std::function<void()> request;
        std::function<LoadedMediaRef()> held;
    } kinds[] = {
        {"reversed copy", [&] { catalog->requestReversed({walk.id}); },
         [&] { return orNull(catalog->reversed().find(walk.id)); }},
        {"isolated voice", [&] { catalog->requestIsolated({walk.id}); },
         [&] { return orNull(catalog->isolated().find(walk.id)); }},
        {"person matte", [&] { catalog->requestMatte({{walk.id, span(0, 0.25)}}); },
         [&] {
             const PersonMatte* matte = catalog->mattes().find(walk.id);
             return matte ? matte->media : LoadedMediaRef();
         }},
    };
    const struct {
        const char* name;
        std::function<void(const fs::path& file)> lose;
    } losses[] = {
        {"removed", [](const fs::path& file) { fs::remove(file); }},
        {"removed again", [](const fs::path& file) { fs::remove(file); }},
        {"cut short", [](const fs::path& file) { fs::resize_file(file, fs::file_size(file) / 2); }},
        {"written over", [](const fs::path& file) { writeText(file, "not a movie"); }},
        {"cache folder removed", [&](const fs::path&) { fs::remove_all(cache); }},
    };
    const auto made = [&](const auto& kind) {
        kind.request();
        bool idle = false;
        catalog->waitUntilIdle([&] { idle = true; });
        EXPECT_TRUE(foundation::mainloop::runMainLoopUntil([&] { return idle; }, 240000)) << "never made";
        return kind.held();
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        LoadedMediaRef held = made(kind);
        ASSERT_TRUE(held);
        const std::string file = held->url;
        ASSERT_TRUE(fs::exists(file));
        EXPECT_EQ(catalog->derivedFile(file).has_value(), true);
        EXPECT_FALSE(catalog->forgetUnreadableFile(file)) << "a file as it was made is kept";
        EXPECT_FALSE(catalog->forgetUnreadableFile(walk.path)) << "the source is no derived file";
        EXPECT_EQ(kind.held(), held);

        for (const auto& loss : losses) {
            SCOPED_TRACE(loss.name);
            loss.lose(file);
            const int before = posts;
            EXPECT_TRUE(catalog->forgetUnreadableFile(file));
            EXPECT_FALSE(kind.held()) << "still held";
            EXPECT_FALSE(catalog->forgetUnreadableFile(file)) << "forgotten twice";
            foundation::mainloop::runMainLoopFor(20);
            EXPECT_EQ(posts, before + 1);

            const LoadedMediaRef again = made(kind);
            ASSERT_TRUE(again) << "not made again";
            EXPECT_NE(again, held);
            EXPECT_EQ(again->url, file) << "made under another name";
            EXPECT_TRUE(MediaImporter::load(file, walk.id).ok()) << "what lies at the name doesn't open";
            EXPECT_EQ(again->duration, held->duration);
            held = again;
        }
        EXPECT_TRUE(catalog->reverseFailed().isEmpty());
        EXPECT_TRUE(catalog->isolationFailed().isEmpty());
        EXPECT_TRUE(catalog->matteFailed().isEmpty());
    }
}

} // namespace mediaCatalogTests

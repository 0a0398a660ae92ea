// The derived media a project needs that couldn't be made: which failures of
// the catalog a project uses, what the editor says of each once, and which of
// them would spoil an exported movie. Plain logic: a catalog whose makers
// fail as scripted, no window.

#include "Ravelmoss/editor/DerivedMediaTroubles.h"
#include "Ravelmoss/editor/OnceNotices.h"
#include "core/media/MediaCatalog.h"
#include "core/media/MediaWorkers.h"
#include "core/model/Project.h"
#include "platform/av/tests/Fixtures.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace ravelmoss {
namespace derivedMediaTroubleTests {
namespace {

TEST(OnceNotices, EachKeyIsToldOnceAndWhatComesTogetherIsToldTogether)
{
    OnceNotices notices;
    EXPECT_EQ(notices.take(), "") << "nothing to tell";
    EXPECT_TRUE(notices.add("reversed a", "First."));
    EXPECT_FALSE(notices.add("reversed a", "First, again.")) << "a key is told once";
    EXPECT_TRUE(notices.add("matte a", "Second."));
    EXPECT_TRUE(notices.hasPending());
    EXPECT_EQ(notices.take(), "First.\n\nSecond.");
    EXPECT_FALSE(notices.hasPending());
    EXPECT_EQ(notices.take(), "") << "taken once";
    // Told before is told for good, whatever the message says now.
    EXPECT_FALSE(notices.add("reversed a", "First."));
    EXPECT_TRUE(notices.wasTold("matte a"));
    EXPECT_FALSE(notices.wasTold("isolated a"));
    EXPECT_EQ(notices.take(), "");
}

const std::string fullDisk = becauseOf(std::make_error_code(std::errc::no_space_on_device));

// Three movies whose reversed copy, isolated voice and people can't be made:
// walk.mov's copy and crowd.mov's people for want of room, talk.mov's voice
// because its sound can't be read. The makers answer at once.
struct FailedCatalog {
    std::string folder = av::fixtures::temporaryFolder();
    std::shared_ptr<MediaCatalog> catalog;
    MediaItem walk = item("walk.mov"), talk = item("talk.mov"), crowd = item("crowd.mov");

    MediaItem item(const std::string& name)
    {
        MediaItem made;
        made.id = UUID::random();
        made.kind = MediaKind::video;
        made.displayName = name;
        made.path = folder + "/" + name;
        made.pixelWidth = 64;
        made.pixelHeight = 36;
        made.duration = 2;
        made.hasAudio = true;
        std::ofstream(made.path) << "a movie";
        return made;
    }

    FailedCatalog()
    {
        MediaWorkers workers;
        workers.run = [](std::function<void()> job) { job(); };
        workers.load = [](const std::string& path, const UUID& id) -> MediaWorkers::LoadResult {
            auto media = std::make_shared<LoadedMedia>();
            media->id = id;
            media->url = path;
            media->kind = MediaKind::video;
            media->videoTrack = av::AssetTrack{};
            media->audioTrack = av::AssetTrack{};
            media->videoTimeRange = TimeRange::fromStartEnd(Time::zero(), Time(2, 1));
            media->audioTimeRange = media->videoTimeRange;
            media->displaySize = {64, 36};
            media->duration = 2;
            return LoadedMediaRef(media);
        };
        workers.reverse = [](const LoadedMediaRef& source, const MediaWorkers::Folder&) -> MediaWorkers::LoadResult {
            return fail(MediaError(ReversedMediaError::writeFailed(source->fileName(), fullDisk)));
        };
        workers.isolationAvailable = [] { return true; };
        workers.isolate = [](const LoadedMediaRef& source, const MediaWorkers::Folder&) -> MediaWorkers::LoadResult {
            return fail(MediaError(IsolatedAudioError::unreadable(source->fileName())));
        };
        workers.matte = [](const LoadedMediaRef& source, const TimeRange&,
                           const MediaWorkers::Folder&) -> Result<PersonMatte, MediaError> {
            return fail(MediaError(PersonMatteError::writeFailed(source->fileName(), fullDisk)));
        };
        catalog = MediaCatalog::make(std::move(workers));
        catalog->load({walk, talk, crowd});
        EXPECT_TRUE(testing::turnUntil([&] { return catalog->loaded().size() == 3; })) << "the movies never loaded";
        catalog->requestReversed({walk.id});
        catalog->requestIsolated({talk.id});
        catalog->requestMatte({{crowd.id, TimeRange::fromStartEnd(Time::zero(), Time(2, 1))}});
        EXPECT_TRUE(testing::turnUntil(
            [&] {
                return catalog->reverseFailed().size() == 1 && catalog->isolationFailed().size() == 1 &&
                       catalog->matteFailed().size() == 1;
            }))
            << "the makers' failures were never recorded";
    }
    ~FailedCatalog() { std::filesystem::remove_all(folder); }

    // A project of one two-second clip of each movie, in that order.
    Project project() const
    {
        Project made(64, 36, 30);
        for (const MediaItem& media : {walk, talk, crowd}) {
            made.media.append(media);
            made.insertClip(media, static_cast<std::int64_t>(made.clips.size()));
        }
        return made;
    }
};

void addEffect(Project& project, EffectKind kind, std::int64_t start, std::int64_t duration)
{
    EffectLayer layer;
    layer.id = UUID::random();
    layer.start = start;
    layer.duration = duration;
    layer.effect = Effect::make(UUID::random(), kind);
    project.addEffect(layer);
}

TEST(DerivedMediaTroubles, TheFailuresAProjectUsesAreToldAndThoseThatSpoilTheMovieRefuseItsExport)
{
    FailedCatalog f;
    using Kind = DerivedTrouble::Kind;
    struct Found {
        Kind kind;
        const MediaItem* media;
        bool spoilsExport;
    };
    struct Case {
        const char* name;
        std::function<void(Project&)> edit;
        std::vector<Found> found;
    };
    const Case cases[] = {
        {"nothing that failed is used", [](Project&) {}, {}},
        {"walk.mov reversed", [](Project& p) { p.clips.edit()[0].reversed = true; }, {{Kind::reversed, &f.walk, true}}},
        // A held picture needs no reversed copy.
        {"walk.mov reversed and frozen",
         [](Project& p) {
             p.clips.edit()[0].reversed = true;
             p.clips.edit()[0].freezeFrame = true;
         },
         {}},
        {"talk.mov's voice isolated", [](Project& p) { p.clips.edit()[1].isolation = 1.0; },
         {{Kind::isolated, &f.talk, true}}},
        // Isolation set to nothing mixes in none of the isolated voice: the
        // movie sounds as it would.
        {"talk.mov's isolation at nothing", [](Project& p) { p.clips.edit()[1].isolation = 0.0; },
         {{Kind::isolated, &f.talk, false}}},
        {"talk.mov's voice isolated in an overlay",
         [&](Project& p) {
             auto overlay = p.addOverlay(f.talk, 0, std::nullopt);
             ASSERT_TRUE(overlay);
             p.overlays.edit().back().isolation = 0.5;
         },
         {{Kind::isolated, &f.talk, true}}},
        // An effect that finds people looks for them in every picture without
        // a matte: slower, but the movie is whole.
        {"thermal vision over crowd.mov", [](Project& p) { addEffect(p, EffectKind::thermal, 120, 60); },
         {{Kind::matte, &f.crowd, false}}},
        // Clones are copies of the matted people: none without a matte.
        {"clones over crowd.mov", [](Project& p) { addEffect(p, EffectKind::clones, 120, 60); },
         {{Kind::matte, &f.crowd, true}}},
        // Over walk.mov only, whose people were never asked for.
        {"clones over walk.mov", [](Project& p) { addEffect(p, EffectKind::clones, 0, 60); }, {}},
        {"everything at once, in order",
         [](Project& p) {
             addEffect(p, EffectKind::clones, 0, 180);
             p.clips.edit()[1].isolation = 1.0;
             p.clips.edit()[0].reversed = true;
         },
         {{Kind::reversed, &f.walk, true}, {Kind::isolated, &f.talk, true}, {Kind::matte, &f.crowd, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Project project = f.project();
        c.edit(project);
        const auto troubles = derivedTroubles(project, *f.catalog);
        ASSERT_EQ(troubles.size(), c.found.size());
        std::optional<std::string> refusal;
        for (std::size_t i = 0; i < troubles.size(); ++i) {
            EXPECT_EQ(troubles[i].kind, c.found[i].kind) << i;
            EXPECT_EQ(troubles[i].mediaID, c.found[i].media->id) << i;
            EXPECT_EQ(troubles[i].spoilsExport, c.found[i].spoilsExport) << i;
            EXPECT_NE(troubles[i].notice.find("\u201C" + c.found[i].media->displayName + "\u201D"), std::string::npos)
                << troubles[i].notice;
            if (troubles[i].spoilsExport && !refusal)
                refusal = troubles[i].refusal;
        }
        EXPECT_EQ(exportRefusal(project, *f.catalog), refusal);
    }
}

// What the user reads: the maker's failure, how to get the file made, and
// what the project does until then; the export names the clips it would
// spoil and why.
TEST(DerivedMediaTroubles, TheWordsSayWhatFailedHowToMakeItAndWhatHappensMeanwhile)
{
    FailedCatalog f;
    Project project = f.project();
    project.clips.edit()[0].reversed = true;
    project.clips.edit()[1].isolation = 1.0;
    addEffect(project, EffectKind::thermal, 120, 60);
    const auto troubles = derivedTroubles(project, *f.catalog);
    ASSERT_EQ(troubles.size(), 3u);
    EXPECT_EQ(troubles[0].notice,
              "A reversed copy of \u201Cwalk.mov\u201D couldn't be written because the disk is full. Make room on "
              "the disk, then open the project again to try once more; until then its reversed clips play forwards "
              "and the movie can't be exported.");
    EXPECT_EQ(troubles[0].refusal,
              "The movie wasn't exported: the reversed clips of \u201Cwalk.mov\u201D would play forwards. A reversed "
              "copy of \u201Cwalk.mov\u201D couldn't be written because the disk is full. Make room on the disk, then "
              "open the project again to try once more.");
    EXPECT_EQ(troubles[1].notice,
              "The sound of \u201Ctalk.mov\u201D couldn't be read. Open the project again to try once more; until "
              "then its clips play their sound as recorded and the movie can't be exported.");
    EXPECT_EQ(troubles[1].refusal,
              "The movie wasn't exported: the voice in the clips of \u201Ctalk.mov\u201D wouldn't be isolated. The "
              "sound of \u201Ctalk.mov\u201D couldn't be read. Open the project again to try once more.");
    EXPECT_EQ(troubles[2].notice,
              "The people in \u201Ccrowd.mov\u201D couldn't be saved for an effects shot because the disk is full. "
              "Make room on the disk, then open the project again to try once more; until then its effects look "
              "for the people in every picture as it is drawn, which is slower.");
    EXPECT_FALSE(troubles[2].spoilsExport);
    // One key per kind and media: what a notice is told once by.
    EXPECT_NE(troubles[0].key(), troubles[1].key());
    DerivedTrouble sameMediaOtherKind = troubles[0];
    sameMediaOtherKind.kind = DerivedTrouble::Kind::matte;
    EXPECT_NE(sameMediaOtherKind.key(), troubles[0].key());
}

// An export whose derived file was lost each time it was made again while
// the movie was being written: named by the movie it was made from and
// what it is, never by the file's own name in the cache.
TEST(DerivedMediaTroubles, AFileLostWhileExportingIsSaidOfItsMovie)
{
    FailedCatalog f;
    const Project project = f.project();
    const struct {
        DerivedKind kind;
        std::string words;
    } cases[] = {
        {DerivedKind::reversed,
         "The movie wasn't exported: the reversed clips of \u201Cwalk.mov\u201D would play forwards. The reversed copy "
         "of \u201Cwalk.mov\u201D couldn't be read: it was removed or changed while the movie was being written. "
         "Export again to try once more."},
        {DerivedKind::isolated,
         "The movie wasn't exported: the voice in the clips of \u201Cwalk.mov\u201D wouldn't be isolated. The "
         "isolated voice of \u201Cwalk.mov\u201D couldn't be read: it was removed or changed while the movie was "
         "being written. Export again to try once more."},
        {DerivedKind::matte,
         "The movie wasn't exported: the clones of the people in \u201Cwalk.mov\u201D would be missing. The people "
         "saved from \u201Cwalk.mov\u201D for effects shots couldn't be read: they were removed or changed while the "
         "movie was being written. Export again to try once more."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lostFileRefusal(project, DerivedFile{c.kind, f.walk.id}), c.words);
}

} // namespace
} // namespace derivedMediaTroubleTests
} // namespace ravelmoss

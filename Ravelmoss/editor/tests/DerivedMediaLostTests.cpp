// Derived media removed from the cache while the project is open, as a cache
// cleaner does: the editor makes it again, as opening the project again
// would, and the preview and the export play the project as it asks, with
// nothing to say; until it is made the preview shows what it shows before it
// was first made, never a black picture. Where it can't be made again the
// user is told in the words of the other derived-media failures.

#include "EditorFixtures.h"
#include "Ravelmoss/document/DocumentController.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/editor/EditorWindow.h"
#include "Ravelmoss/editor/EditorWindowController.h"
#include "Ravelmoss/editor/ExportSheetController.h"
#include "Ravelmoss/viewer/PreviewEngine.h"
#include "core/media/MediaCatalog.h"
#include "core/media/MediaWorkers.h"
#include "core/media/tests/MediaTesting.h"
#include "core/model/Project.h"
#include "platform/av/FrameSource.h"
#include "platform/av/Player.h"
#include "platform/av/tests/Fixtures.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QColor>
#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ravelmoss {
namespace derivedMediaLostTests {
namespace {

namespace fs = std::filesystem;
namespace fx = av::fixtures;
using testing::mediaItem;

// The fixture index the preview shows: its grey back to the stored luma code.
int indexShown(const QImage& frame)
{
    if (frame.isNull())
        return -1;
    const QColor c(frame.pixel(frame.width() / 2, frame.height() / 2));
    return fx::indexOfLuma(16 + c.green() * 219.0 / 255);
}

// A window on a 64 × 36 project of one 30-frame clip of walk.mov (with
// sound, frame i showing index i), changed by `edit`, its catalog's derived
// files in a cache folder of the test's own.
struct OpenProject {
    std::string folder = fx::temporaryFolder();
    fs::path cache = fs::path(folder) / "Cache";
    MediaItem walk = mediaItem(MediaKind::video, 1, true, "walk.mov");
    std::shared_ptr<MediaCatalog> catalog = MediaCatalog::make(MediaWorkers::standard());
    DocumentController documents;
    EditorWindow* window = nullptr;

    explicit OpenProject(const std::function<void(Project&)>& edit)
    {
        fx::Movie shape;
        shape.audio = true;
        walk.path = folder + "/walk.mov";
        EXPECT_EQ(fx::write(walk.path, shape), "");
        Project project(64, 36, 30);
        project.media.append(walk);
        project.insertClip(walk, 0);
        edit(project);
        catalog->reversedCacheDirectory = cache / "Reversed";
        catalog->isolatedCacheDirectory = cache / "Isolated";
        catalog->matteCacheDirectory = cache / "Mattes";
        auto document = std::make_unique<ProjectDocument>(ProjectDocument::Clock{}, catalog);
        document->setInitialProject(project);
        window = new EditorWindow(std::move(document), documents);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        catalog->load({walk});
    }
    ~OpenProject()
    {
        delete window;
        fs::remove_all(folder);
    }
    EditorWindowController& editor() { return window->controller(); }
    PreviewEngine& engine() { return *editor().previewEngine(); }
    // Loaded, every derived job done and the preview built from them.
    bool settled()
    {
        return testing::turnUntil(
            [&] { return catalog->loaded().size() == 1 && !catalog->isBusy() && !engine().isBuilding(); },
            std::chrono::minutes(4));
    }
    QMessageBox* told() const { return window->findChild<QMessageBox*>("editorError"); }

    // Runs the export sheet into `movie`: the path revealed, or the status
    // line the sheet stopped on.
    struct Exported {
        bool written = false;
        std::string status;
    };
    Exported exportTo(const std::string& movie)
    {
        editor().perform("exportVideo:");
        QPointer<ExportSheetController> sheet = editor().exportSheet();
        EXPECT_TRUE(sheet);
        if (!sheet)
            return {};
        QString revealed;
        sheet->chooseFile = [&](const QString&, ExportContainer) { return QString::fromStdString(movie); };
        sheet->revealFile = [&](const QString& shown) { revealed = shown; };
        sheet->chooseDestination();
        EXPECT_TRUE(testing::turnUntil([&] { return !revealed.isEmpty() || !sheet || !sheet->isRunning(); },
                                       std::chrono::minutes(4)))
            << "the export never ended";
        Exported done{revealed.toStdString() == movie, sheet ? sheet->statusText().toStdString() : std::string()};
        if (sheet && !done.written)
            sheet->cancel();
        EXPECT_TRUE(testing::turnUntil([&] { return sheet.isNull(); })) << "the sheet stayed";
        return done;
    }
};

// The fixture index of every picture of a written movie.
std::vector<int> indexesOf(const std::string& movie)
{
    std::vector<int> indexes;
    auto media = MediaImporter::load(movie, UUID::random());
    if (!media)
        return indexes;
    for (const auto& frame : mediatest::decodeFrames(**media))
        indexes.push_back(fx::indexOfLuma(frame.mean));
    return indexes;
}

// Two lossy encodings (the reversed copy's, then the preview's or the
// export's) move a picture's grey by up to two codes of the three between
// indexes: an index is read within one of the one meant. Forwards, backwards
// and black still lie far apart at the frames probed.
bool near(int shown, int meant)
{
    return std::abs(shown - meant) <= 1;
}

// Whether a movie's pictures show the fixture's indexes `meant`.
bool showsIndexes(const std::vector<int>& indexes, const std::vector<int>& meant)
{
    if (indexes.size() != meant.size())
        return false;
    for (std::size_t i = 0; i < meant.size(); ++i)
        if (!near(indexes[i], meant[i]))
            return false;
    return true;
}

TEST(EditorDerivedMediaLost, AReversedCopyLostWhileOpenIsMadeAgainForThePreviewAndTheExport)
{
    // The clip backwards, then again forwards.
    OpenProject open([](Project& p) {
        p.insertClip(p.media[0], 1);
        p.clips.edit()[0].reversed = true;
    });
    ASSERT_TRUE(open.settled()) << "the copy was never made";
    ASSERT_TRUE(open.catalog->reversed().contains(open.walk.id));
    const std::string copy = open.catalog->reversed().at(open.walk.id)->url;
    ASSERT_TRUE(fs::exists(copy));

    av::Player& player = open.engine().player();
    std::vector<int> pictures; // every picture the preview shows
    const auto output = player.addVideoOutput([&](const QImage& frame) { pictures.push_back(indexShown(frame)); });
    const auto shows = [&](std::int64_t frame, int index) {
        open.editor().setPlayhead(frame);
        return testing::turnUntil([&] { return near(indexShown(player.currentImage()), index); });
    };
    ASSERT_TRUE(shows(5, 24)) << "frame 5 of a 30-frame clip played backwards shows the source's 24";

    const struct {
        const char* name;
        std::function<void()> lose;
    } losses[] = {
        {"removed", [&] { fs::remove(copy); }},
        {"removed again", [&] { fs::remove(copy); }},
        {"written over", [&] { std::ofstream(copy, std::ios::trunc) << "not a movie"; }},
        {"cache folder removed", [&] { fs::remove_all(open.cache); }},
    };
    // Frames whose picture backwards lies well apart from the one before,
    // and from their own picture forwards.
    const std::int64_t frames[] = {9, 21, 12, 25};
    std::size_t step = 0;
    for (const auto& loss : losses) {
        SCOPED_TRACE(loss.name);
        pictures.clear();
        loss.lose();
        // A paused preview lets go of its decoders after a while; the next
        // picture opens the file afresh. Not while the player is still
        // reading (opening the clip that comes next, say): a decoder open
        // before the loss would go on reading the file as it was.
        ASSERT_TRUE(testing::turnUntil(
            [&] {
                av::FrameSource::closeUnused(std::chrono::milliseconds(0));
                return player.openDecoders() == 0;
            }))
            << "the paused preview never let go of its decoders";
        const std::int64_t frame = frames[step++];
        EXPECT_TRUE(shows(frame, 29 - int(frame))) << "the preview never played it backwards again: "
                                                   << indexShown(player.currentImage());
        EXPECT_TRUE(open.settled());
        EXPECT_TRUE(fs::exists(copy)) << "not made again";
        // Forwards while it is made, as before it was first made; never black.
        for (const int shown : pictures)
            EXPECT_TRUE(near(shown, 29 - int(frame)) || near(shown, int(frame)))
                << "the preview showed " << shown << " of " << ::testing::PrintToString(pictures);
        EXPECT_FALSE(open.told()) << open.told()->text().toStdString();
    }
    player.removeObserver(output);

    // The export: a copy removed before it starts is found by the build, one
    // cut short by the reading (the sheet's poster shows the forward clip,
    // where the playhead is); either is made again and the movie written
    // whole.
    open.editor().setPlayhead(45);
    std::vector<int> whole;
    for (int i = 29; i >= 0; --i)
        whole.push_back(i);
    for (int i = 0; i < 30; ++i)
        whole.push_back(i);
    const struct {
        const char* name;
        std::function<void()> lose;
    } beforeExport[] = {
        {"removed", [&] { fs::remove(copy); }},
        {"cut short", [&] { fs::resize_file(copy, fs::file_size(copy) / 3); }},
    };
    int run = 0;
    for (const auto& loss : beforeExport) {
        SCOPED_TRACE(loss.name);
        ASSERT_TRUE(open.settled());
        loss.lose();
        const std::string movie = open.folder + "/out" + std::to_string(++run) + ".mov";
        const auto done = open.exportTo(movie);
        EXPECT_TRUE(done.written) << done.status;
        const auto written = indexesOf(movie);
        EXPECT_TRUE(showsIndexes(written, whole)) << ::testing::PrintToString(written);
        EXPECT_FALSE(open.told()) << open.told()->text().toStdString();
    }
}

// A derived file lost while the project is open, whose folder has since
// become a file, so that it can't be made again: the editor says so once in
// the words of a derived file that couldn't be made, and an export it would
// spoil is refused in the same words, naming the movie, never the cache file.
TEST(EditorDerivedMediaLost, WhatCantBeMadeAgainIsToldInTheWordsOfItsKind)
{
    const std::string why = " couldn't be written because the cache folder can't be written to.";
    const std::string again = " Open the project again to try once more";
    const auto clones = [](Project& p) {
        EffectLayer layer;
        layer.id = UUID::random();
        layer.start = 0;
        layer.duration = 30;
        layer.effect = Effect::make(UUID::random(), EffectKind::clones);
        p.addEffect(layer);
    };
    const struct {
        const char* name;
        std::function<void(Project&)> edit;
        std::function<std::string(const MediaCatalog&, const UUID&)> file;
        std::string notice, refusal;
    } kinds[] = {
        {"reversed copy", [](Project& p) { p.clips.edit()[0].reversed = true; },
         [](const MediaCatalog& c, const UUID& id) { return c.reversed().at(id)->url; },
         "A reversed copy of \u201Cwalk.mov\u201D" + why + again +
             "; until then its reversed clips play forwards and the movie can't be exported.",
         "The movie wasn't exported: the reversed clips of \u201Cwalk.mov\u201D would play forwards. A reversed copy "
         "of \u201Cwalk.mov\u201D" + why + again + "."},
        {"isolated voice", [](Project& p) { p.clips.edit()[0].isolation = 1.0; },
         [](const MediaCatalog& c, const UUID& id) { return c.isolated().at(id)->url; },
         "The voice in \u201Cwalk.mov\u201D couldn't be isolated because the cache folder can't be written to." +
             again + "; until then its clips play their sound as recorded and the movie can't be exported.",
         "The movie wasn't exported: the voice in the clips of \u201Cwalk.mov\u201D wouldn't be isolated. The voice "
         "in \u201Cwalk.mov\u201D couldn't be isolated because the cache folder can't be written to." + again + "."},
        {"person matte", clones, [](const MediaCatalog& c, const UUID& id) { return c.mattes().at(id).media->url; },
         "The people in \u201Cwalk.mov\u201D couldn't be saved for an effects shot because the cache folder can't be "
         "written to." + again + "; until then its clones are missing and the movie can't be exported.",
         "The movie wasn't exported: the clones of the people in \u201Cwalk.mov\u201D would be missing. The people in "
         "\u201Cwalk.mov\u201D couldn't be saved for an effects shot because the cache folder can't be written to." +
             again + "."},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        OpenProject open(kind.edit);
        ASSERT_TRUE(open.settled()) << "never made";
        const std::string file = kind.file(*open.catalog, open.walk.id);
        ASSERT_TRUE(fs::exists(file));
        EXPECT_FALSE(open.told()) << "said while it was made";

        fs::remove_all(open.cache);
        std::ofstream(open.cache) << "a file, not a folder";
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run);
            const std::string movie = open.folder + "/out.mov";
            const auto done = open.exportTo(movie);
            EXPECT_FALSE(done.written) << "written as if whole";
            EXPECT_FALSE(fs::exists(movie));
            EXPECT_EQ(done.status, kind.refusal);
            if (run == 1) {
                EXPECT_TRUE(testing::turnUntil([&] { return open.told() != nullptr; })) << "nothing said";
                if (open.told()) {
                    EXPECT_EQ(open.told()->text().toStdString(), kind.notice);
                    open.told()->close();
                    EXPECT_TRUE(testing::turnUntil([&] { return !open.told(); }));
                }
            } else {
                EXPECT_FALSE(QTest::qWaitFor([&] { return open.told() != nullptr; }, 500)) << "said again";
            }
        }
    }
}

} // namespace
} // namespace derivedMediaLostTests
} // namespace ravelmoss

// A movie whose derived file can't be made because the cache folder can't be
// written to (a file stands where it should be): the window says so once,
// when the user asks for it, naming the movie and the reason, and an export
// that would come out other than the project asks is refused in the sheet's
// status line, naming the clips and why, with no movie written.

#include "EditorFixtures.h"
#include "Ravelmoss/document/DocumentController.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/editor/EditorWindow.h"
#include "Ravelmoss/editor/EditorWindowController.h"
#include "Ravelmoss/editor/ExportSheetController.h"
#include "core/media/MediaCatalog.h"
#include "core/media/MediaWorkers.h"
#include "core/model/Project.h"
#include "platform/av/tests/Fixtures.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QMessageBox>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace ravelmoss {
namespace derivedMediaNoticeTests {
namespace {

using testing::mediaItem;

void addEffect(Project& project, EffectKind kind)
{
    EffectLayer layer;
    layer.id = UUID::random();
    layer.start = 0;
    layer.duration = 30;
    layer.effect = Effect::make(UUID::random(), kind);
    project.addEffect(layer);
}

TEST(EditorDerivedMedia, WhatCantBeMadeIsToldOnceAndAnExportItWouldSpoilIsRefused)
{
    const std::string why = " couldn't be written because the cache folder can't be written to.";
    const std::string again = " Open the project again to try once more";
    struct Case {
        const char* name;
        QString action; // the user's edit that asks for the derived file
        std::function<void(Project&)> edit;
        std::string notice;
        std::string refusal; // empty: the movie is exported whole
    };
    const Case cases[] = {
        {"reverse", "Reverse", [](Project& p) { p.clips.edit()[0].reversed = true; },
         "A reversed copy of \u201Cwalk.mov\u201D" + why + again +
             "; until then its reversed clips play forwards and the movie can't be exported.",
         "The movie wasn't exported: the reversed clips of \u201Cwalk.mov\u201D would play forwards. A reversed copy "
         "of \u201Cwalk.mov\u201D" + why + again + "."},
        {"isolate", "Isolate Voice", [](Project& p) { p.clips.edit()[0].isolation = 1.0; },
         "The voice in \u201Cwalk.mov\u201D couldn't be isolated because the cache folder can't be written to." +
             again + "; until then its clips play their sound as recorded and the movie can't be exported.",
         "The movie wasn't exported: the voice in the clips of \u201Cwalk.mov\u201D wouldn't be isolated. The voice "
         "in \u201Cwalk.mov\u201D couldn't be isolated because the cache folder can't be written to." + again + "."},
        {"clones", "Add Effect", [](Project& p) { addEffect(p, EffectKind::clones); },
         "The people in \u201Cwalk.mov\u201D couldn't be saved for an effects shot because the cache folder can't be "
         "written to." + again + "; until then its clones are missing and the movie can't be exported.",
         "The movie wasn't exported: the clones of the people in \u201Cwalk.mov\u201D would be missing. The people in "
         "\u201Cwalk.mov\u201D couldn't be saved for an effects shot because the cache folder can't be written to." +
             again + "."},
        // Without a matte the effect looks for the people in every picture:
        // said, but the movie is whole and is written.
        {"thermal vision", "Add Effect", [](Project& p) { addEffect(p, EffectKind::thermal); },
         "The people in \u201Cwalk.mov\u201D couldn't be saved for an effects shot because the cache folder can't be "
         "written to." + again + "; until then its effects look for the people in every picture as it is drawn, "
         "which is slower.",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = av::fixtures::temporaryFolder();
        av::fixtures::Movie shape;
        shape.audio = true;
        MediaItem walk = mediaItem(MediaKind::video, 1, true, "walk.mov");
        walk.path = folder + "/walk.mov";
        ASSERT_EQ(av::fixtures::write(walk.path, shape), "");
        Project project(64, 36, 30);
        project.media.append(walk);
        project.insertClip(walk, 0);

        // Every derived file goes into a folder under a file.
        std::ofstream(folder + "/blocked") << "a file, not a folder";
        auto catalog = MediaCatalog::make(MediaWorkers::standard());
        catalog->reversedCacheDirectory = catalog->isolatedCacheDirectory = catalog->matteCacheDirectory =
            std::filesystem::path(folder) / "blocked" / "Cache";
        DocumentController documents;
        auto document = std::make_unique<ProjectDocument>(ProjectDocument::Clock{}, catalog);
        document->setInitialProject(project);
        auto* window = new EditorWindow(std::move(document), documents);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        catalog->load({walk});
        ASSERT_TRUE(testing::turnUntil([&] { return catalog->loaded().size() == 1 && !catalog->isBusy(); }))
            << "the movie never loaded";
        const auto told = [&] { return window->findChild<QMessageBox*>("editorError"); };
        ASSERT_FALSE(told()) << "nothing to say before it is asked for";

        ProjectDocument& open = window->document();
        open.edit(c.action, std::nullopt, c.edit);
        // The makers fail at once, on the folder: the word comes with the
        // catalog's next change.
        EXPECT_TRUE(testing::turnUntil([&] { return told() != nullptr; })) << "nothing said";
        if (told()) {
            EXPECT_EQ(told()->text().toStdString(), c.notice);
            told()->close();
            ASSERT_TRUE(testing::turnUntil([&] { return !told(); })) << "the message stayed";
        }

        // Undo and redo take the need away and bring it back, the catalog
        // tells the editor of changes: the failure isn't said again.
        for (int i = 0; i < 2; ++i) {
            open.undo();
            open.redo();
        }
        foundation::NotificationCenter::defaultCenter().post(std::string(MediaCatalog::didChange), catalog.get());
        ASSERT_TRUE(testing::turnUntil([&] { return !catalog->isBusy(); }));
        EXPECT_FALSE(QTest::qWaitFor([&] { return told() != nullptr; }, 500)) << "said again";

        const std::string movie = folder + "/out.mov";
        window->controller().perform("exportVideo:");
        QPointer<ExportSheetController> sheet = window->controller().exportSheet();
        ASSERT_TRUE(sheet);
        QString revealed;
        sheet->chooseFile = [&](const QString&, ExportContainer) { return QString::fromStdString(movie); };
        sheet->revealFile = [&](const QString& shown) { revealed = shown; };
        sheet->chooseDestination();
        ASSERT_TRUE(testing::turnUntil([&] { return !revealed.isEmpty() || !sheet || !sheet->isRunning(); }))
            << "the export never ended";
        if (c.refusal.empty()) {
            EXPECT_EQ(revealed.toStdString(), movie) << (sheet ? sheet->statusText().toStdString() : "");
            EXPECT_TRUE(std::filesystem::exists(movie));
        } else {
            EXPECT_TRUE(revealed.isEmpty()) << "written as if whole: " << revealed.toStdString();
            EXPECT_FALSE(std::filesystem::exists(movie));
            EXPECT_TRUE(sheet) << "the sheet closed";
            if (sheet) {
                EXPECT_EQ(sheet->statusText().toStdString(), c.refusal);
                sheet->cancel();
            }
        }
        delete window;
        std::filesystem::remove_all(folder);
    }
}

} // namespace
} // namespace derivedMediaNoticeTests
} // namespace ravelmoss

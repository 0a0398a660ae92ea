/*
 * Builds real movies on disk, opens them as an untitled project in a shown editor window, and
 * drives that window's export sheet without a file dialog. Construction returns only after the
 * window is exposed and the catalog holds both movies, or once those waits give up with a recorded
 * failure. An export then goes from the editor's command to the sheet, whose file callbacks are
 * replaced to supply the destination and record what is revealed.
 */
#pragma once

#include "EditorFixtures.h"
#include "Ravelmoss/document/DocumentController.h"
#include "Ravelmoss/document/LocalPath.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/editor/EditorWindow.h"
#include "Ravelmoss/editor/EditorWindowController.h"
#include "Ravelmoss/editor/ExportSheetController.h"
#include "core/media/MediaCatalog.h"
#include "core/model/Transition.h"
#include "platform/av/tests/Fixtures.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace ravelmoss::testing {

// A window on a 128 × 72 project of two one-second clips of real movies
// with sound, a 10-frame dissolve between them and a title over both.
struct MovieWindow {
    std::string folder = av::fixtures::temporaryFolder();
    DocumentController documents;
    EditorWindow* window = nullptr;

    explicit MovieWindow(DynamicRange range)
    {
        Project project(128, 72, 30);
        project.dynamicRange = range;
        for (const char* name : {"first.mov", "second.mov"}) {
            av::fixtures::Movie shape;
            shape.audio = true;
            shape.width = 128;
            shape.height = 72;
            const std::string path = folder + "/" + name;
            EXPECT_EQ(av::fixtures::write(path, shape), "");
            MediaItem item = mediaItem(MediaKind::video, 1, true, name);
            item.path = path;
            item.pixelWidth = 128;
            item.pixelHeight = 72;
            project.media.append(item);
            // The index is the current clip count, 0 and then 1, so each clip goes after the last
            // one and the transition set at 0 below has a second clip to lead into.
            project.insertClip(item, static_cast<std::int64_t>(project.clips.size()));
        }
        Transition dissolve;
        dissolve.duration = 10;
        project.setTransition(dissolve, 0);
        TextOverlay title = TitlePreset::all().front().make(5, 30);
        title.string = "Hello";
        title.duration = 30;
        project.addTitle(title);
        window = documents.openUntitled(project);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        MediaCatalog& catalog = window->document().catalog();
        std::vector<MediaItem> media(project.media.begin(), project.media.end());
        catalog.load(media);
        // Loading finishes as the event loop turns, so wait for both items here; otherwise a test
        // could start exporting before its media is there.
        EXPECT_TRUE(testing::turnUntil([&] { return catalog.loaded().size() == 2; }));
    }
    ~MovieWindow()
    {
        // The window goes first, while the document controller that opened it still exists and
        // before the movies it uses are deleted.
        delete window;
        std::filesystem::remove_all(folder);
    }
    EditorWindowController& editor() { return window->controller(); }

    // Opens the sheet, sets its options and runs it into `path`.
    ExportSheetController* exportTo(const std::string& path, ExportOptions options)
    {
        // Returns null, with a failure recorded, when the command brings up no sheet, so callers
        // must check the result.
        editor().perform("exportVideo:");
        ExportSheetController* sheet = editor().exportSheet();
        EXPECT_TRUE(sheet);
        if (!sheet)
            return nullptr;
        sheet->setOptions(options);
        // Paths as bytes, whatever their names.
        sheet->chooseFile = [path](const QString&, ExportContainer) { return pathString(path); };
        // Captures the fixture itself, so the fixture must outlive any reveal; the destination
        // above is copied and has no such tie.
        sheet->revealFile = [this](const QString& shown) { revealed = pathBytes(shown); };
        // Comes last because the options and both callbacks must be in place before the sheet asks
        // for a destination.
        sheet->chooseDestination();
        return sheet;
    }
    // Stays empty until the sheet reveals a file, then holds the latest path as bytes, comparable
    // with the one given to exportTo.
    std::string revealed;
};

} // namespace ravelmoss::testing

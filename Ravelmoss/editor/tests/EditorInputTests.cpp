// Keys, menu validation and import through a real editor window.
#include "Ravelmoss/editor/EditorWindow.h"

#include "EditorFixtures.h"
#include "Ravelmoss/document/AppDelegate.h"
#include "Ravelmoss/document/DocumentController.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/editor/EditorWindowController.h"
#include "Ravelmoss/editor/ExportSheetController.h"
#include "Ravelmoss/inspector/ClipPanel.h"
#include "Ravelmoss/inspector/InspectorViewController.h"
#include "Ravelmoss/inspector/OverlayPanel.h"
#include "Ravelmoss/timeline/TimelineView.h"
#include "Ravelmoss/timeline/TimelineViewController.h"
#include "core/media/MediaCatalog.h"
#include "core/model/Transition.h"
#include "platform/av/tests/Fixtures.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace ravelmoss {
namespace {

using testing::TwoClipProject;

// An open window on the two-clip project (clips 0 ..< 60 and 60 ..< 120) with
// a title at 30 ..< 90 centred in the frame.
struct WindowFixture : TwoClipProject {
    DocumentController documents;
    EditorWindow* window = nullptr;
    UUID titleID;

    WindowFixture()
    {
        TextOverlay title = TitlePreset::all().front().make(30, 30);
        title.duration = 60;
        title.centerX = 0.5;
        title.centerY = 0.5;
        titleID = title.id;
        project.addTitle(title);
        window = documents.openUntitled(project);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    // Gone without asking about unsaved changes.
    ~WindowFixture() { delete window; }
    EditorWindowController& editor() { return window->controller(); }
    ProjectDocument& document() { return window->document(); }
    const TextOverlay& title() { return document().project().texts[*document().project().textIndex(titleID)]; }
};

TEST(EditorKeys, PlainKeysReachTheEditorButTypingStaysInFields)
{
    WindowFixture f;
    QWidget* central = f.window->centralWidget();
    central->setFocusPolicy(Qt::StrongFocus);
    central->setFocus();
    QTest::keyClick(central, Qt::Key_Right);
    EXPECT_EQ(f.editor().playhead(), 1);
    QTest::keyClick(central, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(f.editor().playhead(), 31) << "Shift steps one second";
    QTest::keyClick(central, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(f.editor().playhead(), 31) << "Ctrl-Right is the menus' or the view's";
    QTest::keyClick(central, Qt::Key_End);
    EXPECT_EQ(f.editor().playhead(), 119);
    QTest::keyClick(central, Qt::Key_Home);
    EXPECT_EQ(f.editor().playhead(), 0);
    QTest::keyClick(central, Qt::Key_Left);
    EXPECT_EQ(f.editor().playhead(), 0);

    // A menu shortcut on a plain key the editor takes (Space for Play) must
    // not fire as well.
    QAction play(QStringLiteral("Play"), f.window);
    play.setShortcut(Qt::Key_Space);
    f.window->addAction(&play);
    int triggered = 0;
    QObject::connect(&play, &QAction::triggered, [&] { ++triggered; });
    QTest::keyClick(central, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(central, Qt::Key_Space);
    EXPECT_EQ(triggered, 0);
    // Edit ▸ Delete shows the Delete key; the key still reaches the editor,
    // or a text field, first.
    QAction erase(QStringLiteral("Delete"), f.window);
    erase.setShortcut(Qt::Key_Delete);
    f.window->addAction(&erase);
    QObject::connect(&erase, &QAction::triggered, [&] { ++triggered; });
    QTest::keyClick(central, Qt::Key_Delete);
    EXPECT_EQ(triggered, 0);

    auto* field = new QLineEdit(central);
    field->show();
    field->setFocus();
    QTest::keyClicks(field, "a b");
    QTest::keyClick(field, Qt::Key_Left);
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), "ab");
    QTest::keyClick(field, Qt::Key_Home);
    QTest::keyClick(field, Qt::Key_Delete);
    EXPECT_EQ(field->text(), "b");
    EXPECT_EQ(triggered, 0) << "Delete in a text field is the field's";
    EXPECT_EQ(f.editor().playhead(), 0);
    EXPECT_TRUE(EditorWindowController::isTextEntry(field));
    EXPECT_FALSE(EditorWindowController::isTextEntry(central));
}

TEST(EditorKeys, ArrowsNudgeTheSelectedTitleAsOneUndoStep)
{
    WindowFixture f;
    EditorWindowController& editor = f.editor();
    editor.setPlayhead(40);
    editor.setSelection({Selection::text(f.titleID)});
    ASSERT_EQ(editor.playhead(), 40) << "the title is on screen already";
    const int steps = f.document().history().count();
    EXPECT_TRUE(editor.handleKey(Qt::Key_Right, false));
    EXPECT_TRUE(editor.handleKey(Qt::Key_Right, true));
    EXPECT_TRUE(editor.handleKey(Qt::Key_Down, false));
    EXPECT_DOUBLE_EQ(f.title().centerX, 0.5 + 11.0 / 640);
    EXPECT_DOUBLE_EQ(f.title().centerY, 0.5 + 1.0 / 360);
    EXPECT_EQ(editor.playhead(), 40) << "arrows nudge the title instead of the playhead";
    EXPECT_EQ(f.document().history().count(), steps + 1);
    EXPECT_EQ(f.document().history().undoText(), "Move Title");
    f.document().undo();
    EXPECT_DOUBLE_EQ(f.title().centerX, 0.5);

    // Outside the title's frames Right steps the playhead; Up is passed on.
    editor.setPlayhead(100);
    editor.setSelection({Selection::text(f.titleID)});
    editor.setPlayhead(100);
    EXPECT_TRUE(editor.handleKey(Qt::Key_Right, false));
    EXPECT_EQ(editor.playhead(), 101);
    EXPECT_FALSE(editor.handleKey(Qt::Key_Up, false));
    EXPECT_FALSE(editor.handleKey(Qt::Key_A, false));
}

TEST(EditorMenus, CommandsThatCannotApplyAreDisabled)
{
    DocumentController documents;
    EditorWindow* empty = documents.openUntitled(Project(640, 360, 30));
    EditorWindowController& editor = empty->controller();
    for (const char* action : {"exportVideo:", "togglePlayback:", "addEffectFromMenu:", "splitClip:", "delete:",
                               "selectAll:", "addCrossDissolve:", "addFreezeFrame:", "detachAudio:"})
        EXPECT_FALSE(editor.validate(action)) << action;
    for (const char* action : {"toggleLoopPlayback:", "importMedia:", "addTitle:", "toggleTimeline:"})
        EXPECT_TRUE(editor.validate(action)) << action;
    QAction toggle;
    editor.validate("toggleTimeline:", &toggle);
    EXPECT_EQ(toggle.text(), "Hide Timeline");
    EXPECT_TRUE(editor.perform("toggleTimeline:"));
    editor.validate("toggleTimeline:", &toggle);
    EXPECT_EQ(toggle.text(), "Show Timeline");
    // The toolbar's buttons are not validated: Export stays clickable while
    // "Export Video…" is off, and clicking it on an empty movie opens nothing.
    QAction* exportButton = empty->findChild<QAction*>("export");
    ASSERT_TRUE(exportButton);
    empty->validateCommands();
    EXPECT_TRUE(exportButton->isEnabled());
    exportButton->trigger();
    EXPECT_FALSE(editor.exportSheetShown());
    QAction* fullScreenButton = empty->findChild<QAction*>("fullScreenPreview");
    ASSERT_TRUE(fullScreenButton);
    EXPECT_TRUE(fullScreenButton->isEnabled());
    empty->close();

    WindowFixture f;
    f.editor().setPlayhead(30);
    for (const char* action : {"exportVideo:", "togglePlayback:", "splitClip:", "addFreezeFrame:", "selectAll:"})
        EXPECT_TRUE(f.editor().validate(action)) << action;
    f.editor().setPlayhead(60);
    EXPECT_FALSE(f.editor().validate("splitClip:")) << "on the cut between the clips";
}

// With a 15-frame dissolve the second clip starts at 45, and the dissolve is
// seen from 45 through 59. There Split Clip at Playhead and Add Freeze Frame
// are off in the menu; their keys and the timeline's buttons say why, by the
// playhead, and change nothing. Out of the dissolve the same key cuts.
TEST(EditorMenus, ACutInsideADissolveIsRefusedInWords)
{
    TwoClipProject scene;
    Transition dissolve;
    dissolve.duration = 15;
    scene.project.setTransition(dissolve, 0);
    DocumentController documents;
    AppDelegate delegate{documents}; // routes the menu bar's commands as the application does
    documents.setMenuBarFactory([&delegate] { return delegate.makeMenuBar(); });
    const std::unique_ptr<EditorWindow> window(documents.openUntitled(scene.project));
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EditorWindowController& editor = window->controller();
    ProjectDocument& document = window->document();
    const Project opened = document.project();
    TimelineViewController* timeline = editor.timeline();
    ASSERT_TRUE(timeline);
    QWidget* view = timeline->timelineView();
    const auto button = [&](const QString& tip) -> QToolButton* {
        for (QToolButton* found : timeline->findChildren<QToolButton*>())
            if (found->toolTip() == tip)
                return found;
        return nullptr;
    };
    const struct {
        const char* action;
        Qt::Key key;
        Qt::KeyboardModifier modifier;
        QString button;
        const char* words;
    } commands[] = {
        {"splitClip:", Qt::Key_B, Qt::ControlModifier, "Split Clip at Playhead (Ctrl+B)", "can't be split inside a transition"},
        {"addFreezeFrame:", Qt::Key_F, Qt::AltModifier, "Add Freeze Frame at Playhead (Alt+F)",
         "can't be added inside a transition"},
    };
    editor.setPlayhead(50);
    window->validateCommands();
    const int steps = document.history().count();
    for (const auto& command : commands) {
        SCOPED_TRACE(command.action);
        QAction* item = window->findChild<QAction*>(command.action);
        ASSERT_TRUE(item);
        EXPECT_FALSE(item->isEnabled()) << "the menu item";
        for (const bool byKey : {true, false}) {
            SCOPED_TRACE(byKey ? "its key" : "its button");
            QToolTip::hideText();
            ASSERT_TRUE(testing::turnUntil([] { return !QToolTip::isVisible(); })) << "an earlier tip stayed";
            view->setFocus();
            if (byKey) {
                QTest::keyClick(view, command.key, command.modifier);
            } else {
                QToolButton* pressed = button(command.button);
                ASSERT_TRUE(pressed);
                QTest::mouseClick(pressed, Qt::LeftButton);
            }
            ASSERT_TRUE(testing::turnUntil([] { return QToolTip::isVisible(); })) << "nothing said";
            EXPECT_TRUE(QToolTip::text().contains(command.words)) << QToolTip::text().toStdString();
            EXPECT_EQ(document.project(), opened);
            EXPECT_EQ(document.history().count(), steps);
        }
    }
    QToolTip::hideText();

    editor.setPlayhead(30);
    window->validateCommands();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(document.project().clips.size(), 3u);
    EXPECT_EQ(document.history().undoText(), "Split Clip");
}

TEST(EditorImport, ImportsEachFileOnceAndReportsTheFirstRefusal)
{
    WindowFixture f;
    const std::string folder = av::fixtures::temporaryFolder();
    const std::string movie = folder + "/clip.mov";
    av::fixtures::Movie shape;
    shape.audio = true;
    ASSERT_EQ(av::fixtures::write(movie, shape), "");
    const std::string text = folder + "/notes.mov";
    std::ofstream(text) << "not a movie";

    std::optional<std::vector<MediaItem>> result;
    const auto import = [&](const QStringList& paths) {
        result.reset();
        f.editor().importFiles(paths, [&](std::vector<MediaItem> items) { result = std::move(items); });
        EXPECT_TRUE(testing::turnUntil([&] { return result.has_value(); }));
    };
    const std::size_t before = f.document().project().media.size();
    import({QString::fromStdString(text), QString::fromStdString(movie), QString::fromStdString(folder)});
    ASSERT_EQ(result->size(), 1u);
    EXPECT_EQ((*result)[0].path, movie);
    EXPECT_TRUE((*result)[0].hasAudio);
    EXPECT_EQ(f.document().project().media.size(), before + 1);
    EXPECT_EQ(f.document().history().undoText(), "Import Media");
    auto* refusal = f.window->findChild<QMessageBox*>("editorError");
    ASSERT_TRUE(refusal) << "the first refusal is shown";
    EXPECT_TRUE(refusal->text().contains("notes.mov")) << refusal->text().toStdString();
    refusal->close();

    // The same file again is the known item: no second import, no step.
    const int steps = f.document().history().count();
    import({QString::fromStdString(movie)});
    ASSERT_EQ(result->size(), 1u);
    EXPECT_EQ(f.document().project().media.size(), before + 1);
    EXPECT_EQ(f.document().history().count(), steps);
    std::filesystem::remove_all(folder);
}

// A movie whose sound can't be read (its sound track's timescale stated as
// 0xFFFFFFFF) comes in with its pictures alone, and the window says so once:
// when it is added, not when it is imported again as the known item.
TEST(EditorImport, AMovieWhoseSoundCantBeReadComesInSilentAndSaysSo)
{
    WindowFixture f;
    const std::string folder = av::fixtures::temporaryFolder();
    const std::string movie = folder + "/muted.mov";
    av::fixtures::Movie shape;
    shape.audio = true;
    ASSERT_EQ(av::fixtures::write(movie, shape), "");
    ASSERT_EQ(av::fixtures::setSoundTimescale(movie, 0xFFFFFFFFu), "");

    std::optional<std::vector<MediaItem>> result;
    const auto told = [&] { return f.window->findChild<QMessageBox*>("editorError"); };
    for (int time = 0; time < 2; ++time) {
        SCOPED_TRACE(time == 0 ? "added" : "known");
        result.reset();
        f.editor().importFiles({QString::fromStdString(movie)}, [&](std::vector<MediaItem> items) { result = std::move(items); });
        ASSERT_TRUE(testing::turnUntil([&] { return result.has_value(); })) << "the import never answered";
        ASSERT_EQ(result->size(), 1u);
        EXPECT_FALSE((*result)[0].hasAudio);
        if (time == 1) {
            EXPECT_FALSE(told()) << "said again";
            break;
        }
        ASSERT_TRUE(told()) << "nothing said";
        EXPECT_EQ(told()->text().toStdString(), "The sound of \u201Cmuted.mov\u201D is damaged or incomplete and "
                                                "can't be read, so the video was added without it.");
        told()->close();
        ASSERT_TRUE(testing::turnUntil([&] { return !told(); })) << "the message stayed";
    }
    std::filesystem::remove_all(folder);
}

// A chained Ogg file whose second link has another sample rate comes in
// lasting its first link's 5 s, and the window says once, when it is added,
// from where the sound was left out and why. It came in lasting the second
// link's own length, 4.6 s, with nothing said.
TEST(EditorImport, AChainedSoundCutWhereALinkInAnotherFormatBeginsSaysSo)
{
    WindowFixture f;
    const std::string folder = av::fixtures::temporaryFolder();
    const std::string path = folder + "/recorded.ogg";
    std::vector<av::fixtures::Sound> links(2);
    for (av::fixtures::Sound& link : links) {
        link.encoder = "libvorbis";
        link.container = "ogg";
    }
    links[1].sampleRate = 44100;
    links[0].frames = 5 * 48000;
    links[1].frames = 5 * 44100;
    ASSERT_EQ(av::fixtures::writeChainedSound(path, links), "");

    std::optional<std::vector<MediaItem>> result;
    const auto told = [&] { return f.window->findChild<QMessageBox*>("editorError"); };
    f.editor().importFiles({QString::fromStdString(path)}, [&](std::vector<MediaItem> items) { result = std::move(items); });
    ASSERT_TRUE(testing::turnUntil([&] { return result.has_value(); })) << "the import never answered";
    ASSERT_EQ(result->size(), 1u);
    EXPECT_NEAR((*result)[0].duration, 5.0, 1e-3);
    ASSERT_TRUE(told()) << "nothing said";
    EXPECT_EQ(told()->text().toStdString(), "The sound of \u201Crecorded.ogg\u201D from 0:05.0 on has another sample "
                                            "rate and can't be read, so the file was added up to 0:05.0.");
    told()->close();
    ASSERT_TRUE(testing::turnUntil([&] { return !told(); })) << "the message stayed";
    std::filesystem::remove_all(folder);
}

// A project saved while a movie's unreadable sound (its sound track's
// timescale stated as 0xFFFFFFFF) still came in with it keeps an item that
// says the movie has sound. Opened now, the movie loads without it, and
// everything that offers sound goes by what loaded: the inspector says the
// clip and the overlay have none, the export sheet says the movie has no
// sound, and the clip's sound can't be detached. The saved record
// stays as it was, and the document unchanged. The same project with the
// movie whole still offers its sound.
TEST(EditorOpen, AMovieSavedWithSoundThatCantBeReadOffersNone)
{
    const struct {
        const char* name;
        bool spoiled;
    } cases[] = {{"whole", false}, {"spoiled", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = av::fixtures::temporaryFolder();
        const std::string movie = folder + "/saved.mov";
        av::fixtures::Movie shape;
        shape.audio = true;
        ASSERT_EQ(av::fixtures::write(movie, shape), "");
        if (c.spoiled) {
            ASSERT_EQ(av::fixtures::setSoundTimescale(movie, 0xFFFFFFFFu), "");
        }
        Project saved(640, 360, 30);
        MediaItem item = testing::mediaItem(MediaKind::video, 1, true, "saved.mov");
        item.path = movie;
        saved.media.append(item);
        saved.insertClip(item, 0);
        const auto overlay = saved.addOverlay(item, 0, std::nullopt);
        ASSERT_TRUE(overlay);
        const QString package = QString::fromStdString(folder + "/Saved.ravelmoss");
        {
            ProjectDocument writer;
            writer.setInitialProject(saved);
            ASSERT_FALSE(writer.save(package));
        }

        DocumentController documents;
        QString error;
        EditorWindow* window = documents.openDocument(package, &error);
        ASSERT_TRUE(window) << error.toStdString();
        ProjectDocument& document = window->document();
        EditorWindowController& editor = window->controller();
        const bool heard = !c.spoiled;
        // The clip is inspected while the movie is still loading: the
        // inspector follows what loaded.
        auto* inspector = window->findChild<InspectorViewController*>();
        ASSERT_TRUE(inspector);
        editor.setClipTool(ClipTool::audio);
        editor.setSelection({Selection::clip(document.project().clips[0].id)});
        auto* clipPanel = dynamic_cast<ClipPanel*>(inspector->panel());
        ASSERT_TRUE(clipPanel);
        ASSERT_TRUE(testing::turnUntil([&] { return document.catalog().loaded().contains(item.id); }))
            << "the movie never loaded";
        EXPECT_EQ(document.catalog().failed().size(), 0u);
        EXPECT_TRUE(testing::turnUntil([&] { return clipPanel->noAudio->isHidden() == heard; }))
            << "\u201CThis clip has no audio.\u201D is " << (heard ? "shown" : "not shown");
        EXPECT_EQ(clipPanel->audioRow->isHidden(), !heard) << "the clip's sound controls";
        EXPECT_EQ(editor.validate("detachAudio:"), heard);
        editor.setOverlayTool(OverlayTool::audio);
        editor.setSelection({Selection::overlay(overlay->id)});
        auto* overlayPanel = dynamic_cast<OverlayPanel*>(inspector->panel());
        ASSERT_TRUE(overlayPanel);
        EXPECT_EQ(overlayPanel->audioRow->isHidden(), !heard) << "the overlay's sound controls";
        EXPECT_EQ(overlayPanel->noAudio->isHidden(), heard) << "\u201CThis overlay has no audio.\u201D";

        ASSERT_TRUE(editor.perform("exportVideo:"));
        QPointer<ExportSheetController> sheet = editor.exportSheet();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->hasAudio(), heard);
        const QString said = heard ? QStringLiteral("The movie's sound, as AAC stereo.")
                                   : QStringLiteral("The movie has no sound. Some players and upload services "
                                                    "expect an audio track.");
        QStringList lines;
        for (const QLabel* label : sheet->findChildren<QLabel*>())
            if (label->text().startsWith(QStringLiteral("The movie")))
                lines << label->text();
        EXPECT_EQ(lines.join(QStringLiteral(" | ")).toStdString(), said.toStdString());
        sheet->cancel();
        EXPECT_TRUE(testing::turnUntil([&] { return sheet.isNull(); })) << "the sheet stayed";

        // Going by what loaded changed neither the record nor the document.
        EXPECT_TRUE(document.project().mediaItem(item.id)->hasAudio);
        EXPECT_FALSE(document.isModified());
        delete window;
        std::filesystem::remove_all(folder);
    }
}

TEST(EditorImport, ClosingTheWindowDuringAnImportDropsItCleanly)
{
    const std::string folder = av::fixtures::temporaryFolder();
    const std::string movie = folder + "/late.mov";
    ASSERT_EQ(av::fixtures::write(movie, av::fixtures::Movie{}), "");
    bool answered = false;
    std::shared_ptr<MediaCatalog> catalog;
    {
        WindowFixture f;
        catalog = f.document().sharedCatalog();
        f.editor().importFiles({QString::fromStdString(movie)}, [&](std::vector<MediaItem>) { answered = true; });
    } // the window closes and goes away while the file is still opening
    // The opening runs its course; what it would answer comes in the same turn.
    ASSERT_TRUE(testing::turnUntil([&] { return catalog->loaded().size() == 1; })) << "the file never opened";
    EXPECT_FALSE(answered);
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace ravelmoss

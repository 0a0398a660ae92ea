// Every command the editor's table says edits the project or moves the
// selection or the playhead, run as the menu runs it: one that edits
// changes the project and leaves exactly one step in the document's
// history, which Undo and Redo walk back and forth exactly; one that moves
// leaves the project and the history alone. The commands and what each is
// said to change come from the table itself, so that one added to it later
// is tried here without anyone remembering to.

#include "EditorFixtures.h"
#include "Ravelmoss/document/CommandReach.h"
#include "Ravelmoss/document/DocumentController.h"
#include "Ravelmoss/document/MainMenu.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/editor/EditorActions.h"
#include "Ravelmoss/editor/EditorCaptions.h"
#include "Ravelmoss/editor/EditorWindow.h"
#include "Ravelmoss/editor/EditorWindowController.h"
#include "Ravelmoss/library/LibraryGridController.h"
#include "Ravelmoss/library/LibraryViewController.h"
#include "core/media/MediaCatalog.h"
#include "core/model/Transition.h"
#include "platform/av/tests/Fixtures.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ravelmoss {
namespace {

using testing::mediaItem;

// Two one-second movies with sound and two seconds of music, written once
// for every window of the test.
struct WrittenMedia {
    std::string folder = av::fixtures::temporaryFolder();
    std::vector<MediaItem> items;

    WrittenMedia()
    {
        for (const char* name : {"first.mov", "second.mov"}) {
            av::fixtures::Movie shape;
            shape.audio = true;
            MediaItem item = mediaItem(MediaKind::video, 1, true, name);
            item.path = folder + "/" + name;
            EXPECT_EQ(av::fixtures::write(item.path, shape), "") << name;
            items.push_back(item);
        }
        av::fixtures::Sound sound;
        sound.frames = 2 * 48000;
        MediaItem music = mediaItem(MediaKind::audio, 2, true, "music.flac");
        music.path = folder + "/music.flac";
        EXPECT_EQ(av::fixtures::writeSound(music.path, sound), "");
        items.push_back(music);
    }
    ~WrittenMedia() { std::filesystem::remove_all(folder); }

    // Clips A (first.mov, 0 ..< 30), B (second.mov, 30 ..< 60) and C
    // (first.mov held on its last frame for 15 frames, 50 ..< 95) with a
    // 10-frame dissolve from B to C; a title over A and another, of another
    // style, over B; second.mov laid over A; an exposure effect over A; and
    // the music under all of it.
    Project project() const
    {
        const MediaItem& first = items[0];
        const MediaItem& second = items[1];
        const MediaItem& music = items[2];
        Project project(128, 72, 30);
        for (const MediaItem& item : items)
            project.media.append(item);
        project.insertClip(first, 0);
        project.insertClip(second, 1);
        project.insertClip(first, 2);
        project.setClipDuration(2, 45);
        Transition dissolve;
        dissolve.duration = 10;
        project.setTransition(dissolve, 1);
        TextOverlay title = TitlePreset::all().front().make(5, 30);
        title.string = "Hello";
        title.duration = 30;
        project.addTitle(title);
        TextOverlay other = TitlePreset::all().back().make(40, 30);
        other.string = "Second";
        project.addTitle(other);
        project.addOverlay(second, 10);
        project.addEffect(EffectLayer::make(UUID::random(), 0, 30, Effect::make(UUID::random(), EffectKind::exposure)));
        project.addAudio(music, 0, std::nullopt, AudioRole::music);
        return project;
    }
};

// Speech heard in any sound, at once: captions need an engine, and this
// machine may have none.
EditorCaptions::Transcriber speechEverywhere()
{
    return {true, [](const LoadedMedia&, const std::string&) -> Result<TranscriptOutcome, TranscriptionError> {
                Transcript transcript;
                transcript.words = {{"Hello", 0.0, 0.3}, {"there.", 0.3, 0.6}};
                return TranscriptOutcome{transcript};
            }};
}

// An open, active window on the project with its media loaded and the main
// menu in its menu bar, so that each command is sent with the item the
// user would choose (an Add Effect item carries its kind).
struct CommandWindow {
    QObject router;
    DocumentController documents;
    EditorWindow* window = nullptr;

    explicit CommandWindow(const WrittenMedia& media)
    {
        documents.setMenuBarFactory(
            [this] { return buildMenuBar(mainMenuDefinition(QStringLiteral("Ravelmoss"), true), &router); });
        window = documents.openUntitled(media.project());
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        // Detach Audio and Add Captions ask the loaded media whether a
        // clip's sound can be heard.
        MediaCatalog& catalog = document().catalog();
        catalog.load(media.items);
        EXPECT_TRUE(testing::turnUntil([&] { return catalog.loaded().size() == media.items.size(); }))
            << "the movies and the music did not load";
        editor().captions().setTranscriber(speechEverywhere());
    }
    ~CommandWindow()
    {
        delete window;
        // A style copied for Paste Style is no business of the tests after.
        QApplication::clipboard()->clear();
    }

    EditorWindowController& editor() { return window->controller(); }
    ProjectDocument& document() { return window->document(); }
    const Project& project() { return document().project(); }
    QAction* menuItem(const char* name) { return window->findChild<QAction*>(QString::fromUtf8(name)); }
    // Undo and Redo as their menu items send them.
    void undo() { window->perform(QStringLiteral("undo:"), menuItem("undo:")); }
    void redo() { window->perform(QStringLiteral("redo:"), menuItem("redo:")); }
};

// The states a command is tried in, in turn, until it can apply. Each sets
// the playhead and the selection afresh.
struct EditorState {
    const char* what;
    std::function<void(CommandWindow&)> enter;
};

void placeEditor(CommandWindow& w, std::int64_t playhead, SelectionSet selection)
{
    w.editor().setPlayhead(playhead);
    w.editor().setSelection(std::move(selection));
}

const std::vector<EditorState>& editorStates()
{
    static const std::vector<EditorState> states{
        {"nothing selected, the playhead inside clip A", [](CommandWindow& w) { placeEditor(w, 15, {}); }},
        {"clip A selected", [](CommandWindow& w) { placeEditor(w, 15, {Selection::clip(w.project().clips[0].id)}); }},
        {"clips A and B selected",
         [](CommandWindow& w) {
             placeEditor(w, 15, {Selection::clip(w.project().clips[0].id), Selection::clip(w.project().clips[1].id)});
         }},
        {"the dissolve selected",
         [](CommandWindow& w) { placeEditor(w, 15, {Selection::transition(w.project().clips[1].id)}); }},
        {"clip C, which holds its last frame, selected",
         [](CommandWindow& w) { placeEditor(w, 15, {Selection::clip(w.project().clips[2].id)}); }},
        {"the first title selected, the second's style copied",
         [](CommandWindow& w) {
             placeEditor(w, 15, {Selection::text(w.project().texts[1].id)});
             ASSERT_TRUE(w.editor().perform(QStringLiteral("copyStyle:"), w.menuItem("copyStyle:")));
             w.editor().setSelection({Selection::text(w.project().texts[0].id)});
         }},
        {"first.mov chosen in the library",
         [](CommandWindow& w) {
             placeEditor(w, 15, {});
             LibraryGridController& grid = w.editor().library()->mediaGrid();
             grid.view();
             grid.setSelection({0}, true);
         }},
    };
    return states;
}

// Where the history stands and what Undo and Redo would take, in words a
// failure can print.
std::string historyMark(const ProjectHistory& history)
{
    return std::to_string(history.index()) + " of " + std::to_string(history.count()) + " steps done, undo \"" +
           history.undoText().toStdString() + "\", redo \"" + history.redoText().toStdString() + "\"";
}

TEST(EditCommandHistory, EveryEditingCommandIsOneStepThatUndoAndRedoWalkExactly)
{
    const WrittenMedia media;
    int tried = 0;
    for (const EditorAction& action : editorActions()) {
        if (action.reach != CommandReach::edits && action.reach != CommandReach::moves)
            continue;
        ++tried;
        const QString name = QString::fromUtf8(action.name);
        SCOPED_TRACE(action.name);
        CommandWindow w(media);
        // Null for a command no menu item sends (a toolbar's or a pane's).
        QAction* sender = w.menuItem(action.name);

        const EditorState* entered = nullptr;
        for (const EditorState& state : editorStates()) {
            state.enter(w);
            if (w.editor().validate(name, sender)) {
                entered = &state;
                break;
            }
        }
        if (!entered) {
            ADD_FAILURE() << action.name << " can apply in none of the states tried: add one where it can";
            continue;
        }
        SCOPED_TRACE(entered->what);

        const Project before = w.project();
        const std::string marked = historyMark(w.document().history());
        const int done = w.document().history().index();
        ASSERT_TRUE(w.editor().perform(name, sender));
        // Captions are heard on a worker and become their step when it answers.
        ASSERT_TRUE(testing::turnUntil([&] { return w.editor().captions().transcribing().empty(); }))
            << name.toStdString() << ": the captions were still being heard";
        const Project after = w.project();
        const ProjectHistory& history = w.document().history();

        if (action.reach == CommandReach::moves) {
            EXPECT_TRUE(after == before) << "a command said to move the selection or the playhead changed the project";
            EXPECT_EQ(historyMark(history), marked) << "a command that changed nothing changed the history";
            continue;
        }
        if (after == before) {
            ADD_FAILURE() << "a command said to edit changed nothing, leaving " << historyMark(history);
            continue;
        }
        EXPECT_EQ(history.index(), done + 1) << "one step done";
        EXPECT_EQ(history.count(), history.index()) << "nothing left to redo";
        const std::string stepName = history.undoText().toStdString();
        EXPECT_FALSE(stepName.empty());
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round == 1 ? "first undo and redo" : "second undo and redo");
            w.undo();
            // Projects are compared whole; they have no printer, so a
            // mismatch is told in words rather than as a byte dump.
            EXPECT_TRUE(w.project() == before) << "Undo gives back the project as it was before the command";
            EXPECT_EQ(history.index(), done);
            EXPECT_EQ(history.redoText().toStdString(), stepName);
            w.redo();
            EXPECT_TRUE(w.project() == after) << "Redo gives back the project as the command left it";
            EXPECT_EQ(history.index(), done + 1);
            EXPECT_EQ(history.count(), done + 1) << "Undo and Redo neither add steps nor drop them";
            EXPECT_EQ(history.undoText().toStdString(), stepName);
        }
    }
    EXPECT_GT(tried, 0) << "the table names no editing command";
}

} // namespace
} // namespace ravelmoss

// The canvas over the editor's viewer: it reaches the editor through its
// host, types into a title just added, hands the title back to the preview
// when the typing ends, keeps typing while a menu or another window borrows
// the keyboard, and ends typing before edits made from outside.

#include "EditorFixtures.h"
#include "Ravelmoss/canvas/CanvasGeometry.h"
#include "Ravelmoss/canvas/CanvasOverlayView.h"
#include "Ravelmoss/canvas/ShownPicture.h"
#include "Ravelmoss/canvas/TitleTextEditor.h"
#include "Ravelmoss/controls/AppConstants.h"
#include "Ravelmoss/controls/TimecodeField.h"
#include "Ravelmoss/document/AppDelegate.h"
#include "Ravelmoss/document/DocumentController.h"
#include "Ravelmoss/document/FilePanels.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/document/tests/MenuFixtures.h"
#include "Ravelmoss/editor/EditorActions.h"
#include "Ravelmoss/editor/EditorWindow.h"
#include "Ravelmoss/editor/EditorWindowController.h"
#include "Ravelmoss/inspector/EditorInspector.h"
#include "Ravelmoss/timeline/TimelineView.h"
#include "Ravelmoss/timeline/TimelineViewController.h"
#include "Ravelmoss/viewer/EnginePreview.h"
#include "Ravelmoss/viewer/FullScreenPreviewController.h"
#include "Ravelmoss/viewer/ViewerViewController.h"
#include "base/SplitMix.h"
#include "core/media/MediaCatalog.h"
#include "core/model/JSON.h"
#include "platform/av/tests/Fixtures.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QContextMenuEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QSettings>
#include <QSize>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ravelmoss {
namespace {

TEST(CanvasHost, TheViewersCanvasTypesIntoANewTitleAndEndsBeforeOutsideEdits)
{
    testing::TwoClipProject fixture;
    ProjectDocument document;
    document.setInitialProject(fixture.project);
    QMainWindow window;
    window.resize(1200, 900);
    auto editor = std::make_unique<EditorWindowController>(&document, &window, std::make_unique<EnginePreview>());
    editor->setUp();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    ViewerViewController* viewer = editor->viewer();
    ASSERT_NE(viewer, nullptr);
    CanvasOverlayView* canvas = viewer->canvas();
    ASSERT_NE(canvas->editor(), nullptr);
    EXPECT_TRUE(canvas->isVisible());
    EXPECT_EQ(canvas->QWidget::geometry(), viewer->playerView()->geometry()) << "edge to edge over the picture";

    // "Add Title": the new title's whole text is ready to be typed over.
    editor->insertTitle(TitlePreset::all().front().make, 10, std::nullopt, std::nullopt);
    const auto single = singleSelection(editor->selection());
    ASSERT_TRUE(single && single->kind == Selection::Kind::text);
    const UUID id = single->id;
    const auto stored = [&] { return document.project().texts[*document.project().textIndex(id)].string; };
    ASSERT_EQ(canvas->editingID(), id);
    EXPECT_EQ(editor->liveTextID(), id) << "the preview leaves the title out while it is typed into";
    TitleTextEditor* text = canvas->textEditor();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->textCursor().selectedText().toStdString(), stored());
    QTest::keyClicks(text, "Hi");
    EXPECT_EQ(stored(), "Hi");

    // Choosing another item ends the typing and keeps the text.
    editor->setSelection({Selection::clip(fixture.clip(0).id)});
    EXPECT_FALSE(canvas->editingID());
    EXPECT_EQ(stored(), "Hi");

    // Selecting the title being typed into keeps the typing going.
    canvas->beginEditingTitle(id, false);
    editor->setSelection({Selection::text(id)});
    EXPECT_EQ(canvas->editingID(), id);

    // An edit of the title from outside first ends the typing: the text
    // left blank gets its old text back before the effect is added.
    QTest::keyClick(canvas->textEditor(), Qt::Key_Backspace);
    QTest::keyClick(canvas->textEditor(), Qt::Key_Backspace);
    EXPECT_EQ(stored(), "");
    editor->addTextEffect(TextEffectKind::typeOn, {id}, 10);
    EXPECT_FALSE(canvas->editingID());
    EXPECT_EQ(stored(), "Hi");
    EXPECT_EQ(document.history().undoText(), "Add Type On");

    // Closing as the window does: the panes go before the editor.
    editor->tearDown();
    delete window.takeCentralWidget();
    editor.reset();
}

// A user's double-click, through the window as the desktop delivers it: the
// press and release, a turn of the event loop (where the window lays out
// what the first click changed), and the second press within the
// double-click interval.
void doubleClick(QWidget* window, QPoint at)
{
    QWindow* handle = window->windowHandle();
    QTest::mousePress(handle, Qt::LeftButton, {}, at);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, at);
    // The test kit moves its clock past the interval after every release.
    QTest::lastMouseTimestamp -= QGuiApplication::styleHints()->mouseDoubleClickInterval() - 20;
    QTest::qWait(50);
    QTest::mousePress(handle, Qt::LeftButton, {}, at);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, at);
}

// A double-click on a title types into the title the first click hit, with
// the insertion point after its last character, whether or not the title
// was selected: selecting it brings the inspector's row above the viewer,
// which moves the picture down between the two clicks.
TEST(CanvasHost, ADoubleClickOnATitleTypesAtTheEndOfItsText)
{
    testing::TwoClipProject fixture;
    TextOverlay title = TextOverlay::make(UUID::random(), 0, 120, "BIG");
    title.fadeIn = 0;
    title.fadeOut = 0;
    fixture.project.texts.append(title);
    ProjectDocument document;
    document.setInitialProject(fixture.project);
    QMainWindow window;
    window.resize(1200, 900);
    auto editor = std::make_unique<EditorWindowController>(&document, &window, std::make_unique<EnginePreview>());
    editor->setUp();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    editor->setPlayhead(30);
    CanvasOverlayView* canvas = editor->viewer()->canvas();
    const auto titleCentre = [&] {
        const Rect frame = canvas->geometry().titleFrame(title);
        return canvas->mapTo(&window, QPoint(int(frame.midX()), int(frame.midY())));
    };

    for (const bool selected : {false, true}) {
        const std::string which = selected ? "a selected title" : "a title not selected";
        editor->setSelection(selected ? SelectionSet{Selection::text(title.id)} : SelectionSet{});
        ASSERT_TRUE(testing::turnUntil([&] { return canvas->isVisible() && canvas->width() > 0; }));
        QTest::qWait(50);
        const QPoint at = titleCentre();
        doubleClick(&window, at);
        if (!selected) {
            EXPECT_NE(titleCentre(), at) << "the picture moved between the clicks, as the inspector's row came";
        }
        EXPECT_EQ(canvas->editingID(), title.id) << which;
        TitleTextEditor* text = canvas->textEditor();
        if (!text)
            continue;
        EXPECT_FALSE(text->textCursor().hasSelection())
            << which << ": \"" << text->textCursor().selectedText().toStdString() << "\" is selected";
        EXPECT_EQ(text->textCursor().position(), 3) << which << ": the insertion point is after the last letter";
        canvas->finishEditing();
    }

    editor->tearDown();
    delete window.takeCentralWidget();
    editor.reset();
}

// An editor window with the application's menu bar on a 320 × 180 project
// at 30 fps: an empty timeline, or one grey movie clip of `clipFrames`,
// with `grain`, noise over its left half.
struct TitleWindow {
    std::string folder;
    DocumentController documents;
    // Routes the menu bar's commands as the application does.
    AppDelegate delegate{documents};
    // Gone once closed: the window deletes itself.
    QPointer<EditorWindow> window;
    // How far the documents' clock runs ahead of the wall clock: moved on,
    // it lets the coalescing window lapse without the test waiting it out.
    std::chrono::milliseconds clockAhead{0};

    explicit TitleWindow(int clipFrames, bool grain = false)
    {
        documents.setMenuBarFactory([this] { return delegate.makeMenuBar(); });
        documents.setDocumentClock([this] { return std::chrono::system_clock::now() + clockAhead; });
        Project project(320, 180, 30);
        if (clipFrames > 0) {
            folder = av::fixtures::temporaryFolder();
            av::fixtures::Movie grey;
            grey.width = 320;
            grey.height = 180;
            grey.frameCount = clipFrames;
            grey.flatLuma = 110;
            grey.grain = grain;
            MediaItem item = testing::mediaItem(MediaKind::video, clipFrames / 30.0, false, "grey.mov");
            item.path = folder + "/grey.mov";
            item.pixelWidth = 320;
            item.pixelHeight = 180;
            EXPECT_EQ(av::fixtures::write(item.path, grey), "");
            project.media.append(item);
            project.insertClip(item, 0);
        }
        window = documents.openUntitled(project);
        window->resize(1200, 800);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        if (clipFrames > 0) {
            MediaCatalog& catalog = window->document().catalog();
            std::vector<MediaItem> media(project.media.begin(), project.media.end());
            catalog.load(media);
            EXPECT_TRUE(testing::turnUntil([&] { return catalog.loaded().size() == 1; })) << "the movie loads";
        }
    }
    ~TitleWindow()
    {
        delete window.data();
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }
    EditorWindowController& editor() { return window->controller(); }
    CanvasOverlayView* canvas() { return editor().viewer()->canvas(); }
    std::string stored(const UUID& id)
    {
        const Project& project = window->document().project();
        const auto index = project.textIndex(id);
        return index ? project.texts[*index].string : std::string("(gone)");
    }
    // "Add Title": the title opens for typing with its text selected.
    UUID addTitle()
    {
        editor().insertTitle(TitlePreset::all().front().make, 0, std::nullopt, std::nullopt);
        const auto single = singleSelection(editor().selection());
        EXPECT_TRUE(single && canvas()->editingID() == single->id);
        return single ? single->id : UUID();
    }
    // A key as the desktop delivers it: to whatever has the keyboard.
    void type(const char* keys)
    {
        for (const char* key = keys; *key; ++key)
            QTest::keyClick(window->windowHandle(), *key);
    }
    void escape() { QTest::keyClick(window->windowHandle(), Qt::Key_Escape); }
    bool waitUntilTypingEnds() { return testing::turnUntil([&] { return !canvas()->editingID(); }); }
    QPoint titleCentre(const UUID& id)
    {
        const Project& project = window->document().project();
        const Rect frame = canvas()->geometry().titleFrame(project.texts[*project.textIndex(id)]);
        return canvas()->mapTo(window, QPoint(int(frame.midX()), int(frame.midY())));
    }
    QMenu* openMenu(const QString& title) { return testing::openMenu(window->menuBar(), title); }
    // Chooses a command of a menu with the mouse, as a user does.
    void choose(const QString& menuTitle, const QString& action)
    {
        QMenu* menu = openMenu(menuTitle);
        ASSERT_TRUE(menu) << menuTitle.toStdString() << " did not open";
        QAction* item = testing::menuItem(menu, action);
        ASSERT_TRUE(item) << action.toStdString();
        ASSERT_TRUE(item->isEnabled()) << action.toStdString() << " is off";
        ASSERT_TRUE(testing::clickMenuItem(menu, item)) << action.toStdString();
        ASSERT_TRUE(keyboardBack()) << "the keyboard did not come back after " << action.toStdString();
    }
    // After a menu: a window is active again, as the desktop leaves it (the
    // offscreen platform leaves the closed menu active), and the menu bar,
    // which a menu closed with Escape leaves the keyboard to, has given it
    // back to where it was.
    bool keyboardBack() { return testing::keyboardBack(window); }
    // Opens a menu and closes it again with Escape, choosing nothing.
    void openAndClose(const QString& title)
    {
        QMenu* menu = openMenu(title);
        ASSERT_TRUE(menu) << title.toStdString() << " did not open";
        QTest::keyClick(menu, Qt::Key_Escape);
        ASSERT_TRUE(testing::turnUntil([] { return QApplication::activePopupWidget() == nullptr; }));
        ASSERT_TRUE(keyboardBack()) << "the keyboard did not come back after " << title.toStdString();
    }
};

// Every save panel answered with one package, in a folder of its own that
// goes with the helper.
struct SavePanelsAnswer {
    QTemporaryDir folder;
    QString package;
    std::optional<ScopedFileChooser> answering;

    explicit SavePanelsAnswer(const char* name) : package(folder.filePath(QString::fromUtf8(name)))
    {
        FileChooser chooser;
        chooser.chooseSaveLocation = [this](QWidget*, const QString&, const QString&, const QString&) {
            return package;
        };
        answering.emplace(chooser);
    }
    SavePanelsAnswer(const SavePanelsAnswer&) = delete;
    SavePanelsAnswer& operator=(const SavePanelsAnswer&) = delete;
};

// Light pixels in the middle third of the preview's picture, where the
// white title stands: what a person sees of it.
int titleInk(PlayerView* player)
{
    const QImage frame = player->frame();
    int count = 0;
    for (int y = frame.height() / 3; y < frame.height() * 2 / 3; ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const QColor c = frame.pixelColor(x, y);
            count += c.red() > 200 && c.green() > 200 && c.blue() > 200;
        }
    return count;
}

// The grey of the picture's top-left corner, away from the title.
int cornerGrey(PlayerView* player)
{
    const QImage frame = player->frame();
    return frame.isNull() ? -1 : qGray(frame.pixel(frame.width() / 10, frame.height() / 10));
}

// Each end of typing into a title gives the title back to the preview, on
// the frame the user is on, however often it is edited: over an empty
// timeline (where leaving the title out left no movie at all), over a clip,
// and reaching past the last clip. While it is typed into, the preview
// leaves it out and shows what lies under it.
TEST(CanvasHost, ATitleTypedIntoIsDrawnAgainByThePreviewAfterEachEnd)
{
    struct Case {
        const char* name;
        int clipFrames;
        int under; // the grey under the title while it is left out
    };
    const Case cases[] = {{"over an empty timeline", 0, 0},
                          {"over a clip", 120, 100},
                          {"reaching past the clip", 30, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TitleWindow f(c.clipFrames);
        PlayerView* player = f.editor().viewer()->playerView();
        const UUID id = f.addTitle();
        f.escape();
        ASSERT_TRUE(f.waitUntilTypingEnds());
        f.editor().setPlayhead(60);
        const auto drawn = [&] { return titleInk(player) > 20; };
        const auto leftOut = [&] { return !player->frame().isNull() && titleInk(player) == 0; };
        ASSERT_TRUE(testing::turnUntil(drawn)) << "the new title is never drawn";

        for (int round = 1; round <= 2; ++round) {
            doubleClick(f.window, f.titleCentre(id));
            ASSERT_EQ(f.canvas()->editingID(), id) << "round " << round;
            EXPECT_TRUE(testing::turnUntil(leftOut))
                << "round " << round << ": the preview draws the title under the editor";
            EXPECT_NEAR(cornerGrey(player), c.under, 12) << "round " << round << ": the picture under the title";
            f.type("!");
            f.escape();
            ASSERT_TRUE(f.waitUntilTypingEnds()) << "round " << round;
            EXPECT_TRUE(testing::turnUntil(drawn)) << "round " << round << ": the title is gone from the preview";
            EXPECT_EQ(f.editor().playhead(), 60);
        }
        EXPECT_EQ(f.stored(id), "Title!!");

        // The inspector's sliders hand the title to the canvas while they
        // move and give it back once they are let go.
        EditorInspector inspector(&f.editor());
        inspector.setLiveTextID(id);
        EXPECT_TRUE(testing::turnUntil(leftOut)) << "the preview draws the title the inspector moves";
        inspector.letGoOfTitle(id);
        EXPECT_TRUE(testing::turnUntil(drawn)) << "the title is gone from the preview after the inspector let go";
    }
}

// A title typed into is never shown where the movie has none, as the movie
// plays on: neither by the typing view nor by the canvas, at any frame shown
// until the playhead is well past the title's end. Added with its keys
// (Ctrl+Shift+T) while the movie plays; and typed into while paused, then
// played on with the viewer's Play button, which takes no keyboard from the
// title. Whatever holds the typing, the movie is played on past the title.
TEST(CanvasHost, ATitleTypedIntoIsNeverShownOutsideItsSpanAsTheMoviePlaysOn)
{
    for (const bool addedWhilePlaying : {true, false}) {
        SCOPED_TRACE(addedWhilePlaying ? "added while the movie plays" : "typed into, then played on");
        TitleWindow f(300);
        EditorWindowController& editor = f.editor();
        QToolButton* play = editor.viewer()->playButton();
        editor.setPlayhead(30);
        if (addedWhilePlaying) {
            play->click();
            ASSERT_TRUE(testing::turnUntil([&] { return editor.preview().isPlaying() && editor.playhead() > 33; }))
                << "the movie never plays";
        }
        QTest::keyClick(f.window->windowHandle(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
        const auto single = singleSelection(editor.selection());
        ASSERT_TRUE(single && f.canvas()->editingID() == single->id) << "the typing never began";
        const UUID id = single->id;
        const Project& project = f.window->document().project();
        const TextOverlay title = project.texts[*project.textIndex(id)];
        ASSERT_GE(title.start, 30);
        const std::int64_t end = title.start + title.duration;
        ASSERT_LT(end + 15, project.totalFrames());

        std::vector<std::int64_t> shownOutside;
        const auto look = [&] {
            const std::int64_t frame = editor.shownFrame();
            if (frame >= title.start && frame < end)
                return;
            const TitleTextEditor* typing = f.canvas()->textEditor();
            const std::vector<UUID> drawn = f.canvas()->drawnTitles();
            const bool shown = (typing && typing->isVisible()) || std::find(drawn.begin(), drawn.end(), id) != drawn.end();
            if (shown && (shownOutside.empty() || shownOutside.back() != frame))
                shownOutside.push_back(frame);
        };
        QObject::connect(&editor, &EditorWindowController::playheadChanged, f.window.data(), look);
        if (!editor.preview().isPlaying())
            play->click();
        EXPECT_TRUE(testing::turnUntil(
            [&] {
                look();
                return editor.playhead() >= end + 15;
            },
            std::chrono::seconds(20)))
            << "the movie never played past the title";
        EXPECT_TRUE(shownOutside.empty()) << "the title shown at " << shownOutside.size() << " frames outside "
                                          << title.start << "..." << end << ", the first " << shownOutside.front();
    }
}

// A title typed into is laid on what the viewer shows under it, as the
// movie lays it on its frame: a black box at 55 % over the project's white
// background shows as it will be drawn (179, where the widget painter gave
// 115), and when the picture under it changes while the typing goes on (the
// background made mid-grey from elsewhere) the typing view follows it (88,
// where the painter gave 58).
TEST(CanvasHost, TheTitleTypedIsLaidOnWhatTheViewerShowsAndFollowsItsChanges)
{
    TitleWindow f(0);
    ProjectDocument& document = f.window->document();
    document.edit("White", std::nullopt, [](Project& project) { project.backgroundColor = RGBAColor::white(); });
    const UUID id = f.addTitle();
    f.escape();
    ASSERT_TRUE(f.waitUntilTypingEnds());
    document.edit("Box", std::nullopt, [&](Project& project) {
        TextOverlay& title = project.texts.editAt(*project.textIndex(id));
        title.backgroundColor = RGBAColor{0, 0, 0, 0.55};
        title.shadow = false;
    });
    doubleClick(f.window, f.titleCentre(id));
    ASSERT_EQ(f.canvas()->editingID(), id);
    TitleTextEditor* editor = f.canvas()->textEditor();
    ASSERT_NE(editor, nullptr);

    // In the box, left of the letters, halfway down.
    const auto boxGrey = [&] {
        const QRectF box = editor->boxRect();
        const QImage shot = editor->grab().toImage();
        const double ratio = shot.devicePixelRatio();
        return qGray(shot.pixel(int((box.left() + 3) * ratio), int(box.center().y() * ratio)));
    };
    const auto shows = [&](int grey) {
        return testing::turnUntil([&] { return std::abs(boxGrey() - grey) <= 4; });
    };
    EXPECT_TRUE(shows(179)) << "over white the box shows " << boxGrey();
    document.edit("Grey", std::nullopt, [](Project& project) {
        project.backgroundColor = RGBAColor{128 / 255.0, 128 / 255.0, 128 / 255.0, 1};
    });
    ASSERT_EQ(f.canvas()->editingID(), id) << "the typing goes on";
    EXPECT_TRUE(shows(88)) << "over mid-grey the box shows " << boxGrey();

    // A window made smaller shows the picture smaller: the typing view lays
    // the title over it as it now is.
    f.window->resize(900, 640);
    const auto sized = [&] {
        const QSize canvas = f.canvas()->size() * f.canvas()->devicePixelRatio();
        return editor->picture().image().size() == canvas;
    };
    EXPECT_TRUE(testing::turnUntil(sized)) << "the picture under the typing keeps its old size";
    EXPECT_TRUE(shows(88)) << "in the smaller window the box shows " << boxGrey();
}

// What the viewer shows under its canvas: the player's picture over the
// box around it.
QImage viewersPicture(PlayerView* player)
{
    const auto* box = dynamic_cast<const ColorView*>(player->parentWidget());
    return player->picture(box ? box->color() : QColor(Qt::black));
}

// What an input method composes, as it last told the title: the text and
// its formats.
struct Composition {
    QString preedit;
    QList<QInputMethodEvent::Attribute> attributes;
};

// A typing view made afresh from the title and the text of the one kept
// between keys, with its insertion point and what an input method composes
// there, over what the viewer shows now, in a canvas of the viewer's
// canvas's size.
struct FreshTyping {
    QWidget canvas;
    TitleTextEditor* editor = new TitleTextEditor(&canvas);

    FreshTyping(TitleWindow& f, const UUID& id, const std::optional<Composition>& composing)
    {
        const TitleTextEditor* kept = f.canvas()->textEditor();
        const CanvasGeometry g = f.canvas()->geometry();
        const Project& project = f.window->document().project();
        const TextOverlay& title = project.texts[*project.textIndex(id)];
        canvas.resize(f.canvas()->size());
        editor->setPlainText(kept->toPlainText());
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(kept->textCursor().anchor());
        cursor.setPosition(kept->textCursor().position(), QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);
        const QImage shown = viewersPicture(f.editor().viewer()->playerView());
        editor->setPicture(ShownPicture(shown, kept->picture().rolledOff()));
        editor->configure(title, g.titleFrame(title), g.canvasScale(),
                          {double(project.width), double(project.height)});
        if (composing) {
            QInputMethodEvent event(composing->preedit, composing->attributes);
            QApplication::sendEvent(editor, &event);
        }
    }
};

// What a person sees of a typing view: the view over the viewer's picture.
QImage seenOver(TitleTextEditor* view, const QImage& picture)
{
    QImage drawn = view->grab().toImage();
    const double ratio = drawn.devicePixelRatio();
    drawn.setDevicePixelRatio(1);
    const QPoint at(int(std::lround(view->x() * ratio)), int(std::lround(view->y() * ratio)));
    QImage seen = picture.copy(QRect(at, drawn.size())).convertToFormat(QImage::Format_RGB32);
    seen.setDevicePixelRatio(1);
    QPainter painter(&seen);
    painter.drawImage(0, 0, drawn);
    return seen;
}

// Whether two typing views show alike over the viewer's picture: where each
// lies, and what is seen of them, but for what lies under the kept view's
// insertion point (a typing view made afresh has not the keyboard, and
// shows none). Within 8 codes: a line's drawing is kept for any place
// within the same 64th of a pixel, so that a kept line may stand up to a
// 64th of a pixel from where a fresh view draws it; the edges of its
// letters and the slope of its shadow then cover a pixel by up to four
// codes of alpha more or less, which show as a few codes of colour (up to
// 6 over 120 seeds of this table). A key whose rows are not laid again, or
// a picture of another size left under the view, is off by tens.
::testing::AssertionResult showAlike(TitleTextEditor* kept, TitleTextEditor* fresh, const QImage& picture)
{
    if (kept->geometry() != fresh->geometry())
        return ::testing::AssertionFailure()
               << "the kept view lies at " << kept->geometry().x() << ", " << kept->geometry().y() << " ("
               << kept->width() << " × " << kept->height() << "), a fresh one at " << fresh->geometry().x() << ", "
               << fresh->geometry().y() << " (" << fresh->width() << " × " << fresh->height() << ")";
    const QImage a = seenOver(kept, picture), b = seenOver(fresh, picture);
    const double ratio = kept->devicePixelRatioF();
    const QRectF caret = kept->insertionPointRect();
    const QRect unseen = QRectF(caret.x() * ratio, caret.y() * ratio, caret.width() * ratio, caret.height() * ratio)
                             .toAlignedRect()
                             .adjusted(-3, -1, 3, 1);
    int differing = 0, worst = 0;
    QPoint worstAt;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (unseen.contains(x, y))
                continue;
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q))});
            if (d <= 8)
                continue;
            ++differing;
            if (d > worst)
                worst = d, worstAt = QPoint(x, y);
        }
    if (differing == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " pixels differ by more than 8 codes, the worst by " << worst
                                         << " at (" << worstAt.x() << ", " << worstAt.y() << "): kept "
                                         << QColor(a.pixel(worstAt)).name().toStdString() << ", fresh "
                                         << QColor(b.pixel(worstAt)).name().toStdString();
}

// The typing view, kept from one key to the next and laying again over the
// picture only what each key changed, shows after every step what a typing
// view made afresh from the same title and text shows over the same
// picture: over seeded random runs of the steps a typing is made of, a
// line broken and joined again, text pasted, an input method's composition
// begun, changed and committed, the title restyled and the window resized
// as the typing goes on.
TEST(CanvasHost, TheTypingViewKeptBetweenKeysShowsWhatOneMadeAfreshShows)
{
    struct Typing {
        TitleWindow& f;
        UUID id;
        std::uint64_t seed;
        std::uint64_t draw = 0;
        std::optional<Composition> composing = std::nullopt;

        // A draw of the seed's, in [0, n).
        int pick(int n) { return std::min(int(seededRandoms(seed, draw++) * n), n - 1); }
        QWindow* keys() { return f.window->windowHandle(); }
        TitleTextEditor* editor() { return f.canvas()->textEditor(); }
        void compose(Composition composition)
        {
            composing = std::move(composition);
            QInputMethodEvent event(composing->preedit, composing->attributes);
            QApplication::sendEvent(editor(), &event);
        }
    };
    QTextCharFormat underlined;
    underlined.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    QTextCharFormat clause = underlined;
    clause.setBackground(QColor(200, 220, 255));
    using Attribute = QInputMethodEvent::Attribute;
    struct Step {
        const char* name;
        // An input method holds the keys while it composes: the keys and the
        // clipboard wait until it has committed, its own changes and commit
        // until it has begun.
        enum class When { typing, composing, either } when;
        std::function<void(Typing&)> take;
    };
    const Step steps[] = {
        {"a letter", Step::When::typing,
         [](Typing& t) { QTest::keyClick(t.keys(), "aWgj"[t.pick(4)]); }},
        {"Return", Step::When::typing, [](Typing& t) { QTest::keyClick(t.keys(), Qt::Key_Return); }},
        {"BackSpace", Step::When::typing, [](Typing& t) { QTest::keyClick(t.keys(), Qt::Key_Backspace); }},
        {"a move of the insertion point", Step::When::typing,
         [](Typing& t) {
             const Qt::Key moves[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_Home, Qt::Key_End};
             QTest::keyClick(t.keys(), moves[t.pick(6)]);
         }},
        {"a paste", Step::When::typing,
         [](Typing& t) {
             QApplication::clipboard()->setText(t.pick(2) ? QStringLiteral("at the Lido\nW") : QStringLiteral("jig"));
             QTest::keyClick(t.keys(), Qt::Key_V, Qt::ControlModifier);
         }},
        {"a composition begun", Step::When::typing,
         [&](Typing& t) {
             t.compose({QStringLiteral("にほ"), {Attribute(QInputMethodEvent::TextFormat, 0, 2, underlined),
                                                 Attribute(QInputMethodEvent::Cursor, 2, 1, {})}});
         }},
        {"a composition changed", Step::When::composing,
         [&](Typing& t) {
             t.compose({QStringLiteral("日本ご"), {Attribute(QInputMethodEvent::TextFormat, 0, 3, underlined),
                                                  Attribute(QInputMethodEvent::TextFormat, 0, 2, clause),
                                                  Attribute(QInputMethodEvent::Cursor, 2, 1, {})}});
         }},
        {"a composition committed", Step::When::composing,
         [](Typing& t) {
             QInputMethodEvent event;
             event.setCommitString(QStringLiteral("日本語"));
             QApplication::sendEvent(t.editor(), &event);
             t.composing.reset();
         }},
        {"a restyle", Step::When::either,
         [](Typing& t) {
             const int look = t.pick(4);
             const double size = 0.05 + 0.01 * t.pick(6);
             t.f.window->document().edit("Restyle", std::nullopt, [&](Project& project) {
                 TextOverlay& title = project.texts.editAt(*project.textIndex(t.id));
                 title.fontSize = size;
                 title.color = RGBAColor::white();
                 title.backgroundColor.reset();
                 title.lineBoxes.reset();
                 title.shadow = true;
                 switch (look) {
                 case 0: break;
                 case 1: title.color = {1, 0.84, 0.1, 1}; break;
                 case 2:
                     title.backgroundColor = RGBAColor{0, 0, 0, 0.55};
                     title.shadow = false;
                     break;
                 case 3:
                     title.color = {0.05, 0.05, 0.05, 1};
                     title.backgroundColor = RGBAColor::white();
                     title.lineBoxes = true;
                     title.shadow = false;
                     break;
                 }
             });
         }},
        {"a resize of the window", Step::When::either,
         [](Typing& t) {
             const QSize sizes[] = {{1200, 800}, {980, 640}, {1300, 760}, {1040, 820}};
             const QSize size = sizes[t.pick(4)];
             t.f.window->resize(size);
             EXPECT_TRUE(testing::turnUntil([&] { return t.f.window->size() == size; })) << "the window keeps its size";
         }},
    };

    for (const std::uint64_t seed : {1, 2, 3}) {
        // Noise under the title's left half: a picture of another size or
        // place shows under its shadow and its boxes.
        TitleWindow f(120, true);
        QApplication::clipboard()->clear();
        const UUID id = f.addTitle();
        Typing t{f, id, seed};
        std::string trail;
        for (int i = 0; i < 30; ++i) {
            const bool composing = bool(t.composing);
            std::vector<const Step*> open;
            for (const Step& s : steps)
                if (s.when == Step::When::either || (s.when == Step::When::composing) == composing)
                    open.push_back(&s);
            const Step& step = *open[std::size_t(t.pick(int(open.size())))];
            trail += std::string(trail.empty() ? "" : ", ") + step.name;
            step.take(t);
            SCOPED_TRACE("seed " + std::to_string(seed) + ", step " + std::to_string(i + 1) + ": " + trail);
            ASSERT_EQ(f.canvas()->editingID(), id) << "the typing ended";
            // A view made afresh is handed the viewer's picture as one that
            // lacks the title. The kept view lays the title only once the
            // preview has drawn a picture without it (until then it shows its
            // marks alone, lest the title be seen twice), and lays it over
            // the picture it was last handed: the two compare once the
            // hand-over is done and the kept view holds what the viewer shows.
            ASSERT_TRUE(testing::turnUntil([&] {
                const QImage shown =
                    viewersPicture(f.editor().viewer()->playerView()).convertToFormat(QImage::Format_RGB32);
                return t.editor()->laysTitle() && t.editor()->picture().image() == shown;
            })) << "the typing view never laid the title over the picture the viewer shows";
            const FreshTyping fresh(f, id, t.composing);
            ASSERT_TRUE(showAlike(t.editor(), fresh.editor, fresh.editor->picture().image()));
        }
    }
    QApplication::clipboard()->clear();
}

// Typing into a title goes on while the keyboard is lent to a menu, the menu
// bar or another window, and after it comes back without a command; the
// next key lands in the title. A click elsewhere in the window, and a menu
// command that edits, end it first.
TEST(CanvasHost, TypingIntoATitleGoesOnWhileMenusAndOtherWindowsBorrowTheKeyboard)
{
    TitleWindow f(0);
    const UUID id = f.addTitle();
    f.type("A");
    ASSERT_EQ(f.stored(id), "A");

    struct Borrow {
        const char* name;
        std::function<void()> lendAndReturn;
    };
    QWidget other;
    const Borrow borrows[] = {
        {"a menu opened with the mouse and closed with Escape",
         [&] {
             QMenu* view = f.openMenu("View");
             ASSERT_TRUE(view);
             QTest::keyClick(view, Qt::Key_Escape);
         }},
        {"a menu left for the next one with an arrow key, then closed with Escape",
         [&] {
             QMenu* edit = f.openMenu("Edit");
             ASSERT_TRUE(edit);
             QTest::keyClick(edit, Qt::Key_Right);
             ASSERT_TRUE(testing::turnUntil(
                 [&] { return QApplication::activePopupWidget() && QApplication::activePopupWidget() != edit; }))
                 << "the arrow key did not move along the menu bar";
             QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
         }},
        {"a menu opened and closed again with the mouse",
         [&] {
             ASSERT_TRUE(f.openMenu("Modify"));
             QMenuBar* bar = f.window->menuBar();
             for (QAction* item : bar->actions())
                 if (item->text() == "Modify")
                     QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(item).center());
         }},
        {"the title's own context menu closed with Escape",
         [&] {
             TitleTextEditor* text = f.canvas()->textEditor();
             ASSERT_TRUE(text);
             QTimer::singleShot(100, [] {
                 if (QWidget* menu = QApplication::activePopupWidget())
                     QTest::keyClick(menu, Qt::Key_Escape);
             });
             QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(2, 2), text->viewport()->mapToGlobal(QPoint(2, 2)));
             QApplication::sendEvent(text->viewport(), &menu);
         }},
        {"another window in front for a while",
         [&] {
             other.resize(200, 100);
             other.show();
             other.activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
             f.window->activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(f.window));
         }},
    };
    char letter = 'b';
    for (const Borrow& b : borrows) {
        SCOPED_TRACE(b.name);
        if (!f.canvas()->editingID())
            f.canvas()->beginEditingTitle(id, false);
        const std::string before = f.stored(id);
        const int steps = f.window->document().history().count();
        b.lendAndReturn();
        EXPECT_TRUE(testing::turnUntil([] { return QApplication::activePopupWidget() == nullptr; }))
            << "a menu stayed open";
        QTest::qWait(20);
        EXPECT_EQ(f.canvas()->editingID(), id) << "the typing ended";
        const char typed[] = {letter++, 0};
        f.type(typed);
        EXPECT_EQ(f.stored(id), before + typed) << "the key did not land in the title";
        EXPECT_EQ(f.window->document().history().count(), steps) << "the project changed: "
            << f.window->document().history().undoText().toStdString();
    }
    other.hide();
    const std::string expected = f.stored(id);

    // A click elsewhere in the window ends it, keeping what was typed.
    TimelineView* timeline = f.editor().timeline()->timelineView();
    QTest::mouseClick(timeline, Qt::LeftButton, {}, QPoint(timeline->width() - 10, timeline->height() - 10));
    EXPECT_TRUE(f.waitUntilTypingEnds()) << "a click on the timeline left the typing going";
    EXPECT_EQ(f.stored(id), expected);

    // Commands that edit end the typing first and then do what they say: a
    // new title ends the typing into this one, its text left blank given
    // back first; the full-screen preview ends it before it opens.
    f.editor().setSelection({Selection::text(id)});
    f.canvas()->beginEditingTitle(id, true);
    QTest::keyClick(f.window->windowHandle(), Qt::Key_Backspace);
    ASSERT_EQ(f.stored(id), "");
    f.choose("Edit", "addTitle:");
    EXPECT_EQ(f.stored(id), expected) << "the blank title did not get its text back";
    const auto added = singleSelection(f.editor().selection());
    ASSERT_TRUE(added && added->id != id);
    EXPECT_EQ(f.canvas()->editingID(), added->id);

    f.choose("View", "toggleFullScreenPreview:");
    EXPECT_FALSE(f.canvas()->editingID());
    ASSERT_TRUE(f.editor().fullScreenPreview());
    f.editor().fullScreenPreview()->close();
}

// Every file panel the application asks for for as long as it lives: a
// modal window, as the real panels are, that the user cancels.
struct CancelledFilePanels {
    static void cancelled(QWidget* parent)
    {
        QDialog panel(parent);
        panel.exec();
    }
    static FileChooser panels()
    {
        FileChooser chooser;
        chooser.chooseFolder = [](QWidget* parent, const QString&, const QString&) {
            cancelled(parent);
            return QString();
        };
        chooser.chooseFiles = [](QWidget* parent, const QString&, const QString&, const QString&) {
            cancelled(parent);
            return QStringList();
        };
        chooser.chooseSaveLocation = [](QWidget* parent, const QString&, const QString&, const QString&) {
            cancelled(parent);
            return QString();
        };
        return chooser;
    }
    ScopedFileChooser answering{panels()};
};

// Closes the first popup or window that opens after it is made, as a user
// does: a popup with Escape or a click beside it, a dialog with Cancel, any
// other window by closing it. It watches from a timer, so that it also
// closes a modal panel in whose loop the command that opened it waits.
class CloseWhatOpens {
public:
    enum class How { escape, clickBeside };
    // `watch` runs on every look, before anything is closed: it sees what
    // the command left while it was open.
    CloseWhatOpens(QWidget* window, How how, std::function<void()> watch = {})
        : window_(window), how_(how), watch_(std::move(watch))
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible())
                before_.insert(widget);
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { closeOne(); });
        timer_.start();
    }
    // The class of what was closed; empty while nothing has opened.
    const std::string& closed() const { return closed_; }
    // What was closed was a popup (a popover).
    bool closedAPopup() const { return popup_; }

private:
    void closeOne()
    {
        if (watch_)
            watch_();
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible() || before_.contains(widget) || qobject_cast<QMenu*>(widget)
                || widget->windowType() == Qt::ToolTip)
                continue;
            timer_.stop();
            closed_ = widget->metaObject()->className();
            popup_ = widget->windowType() == Qt::Popup;
            if (widget->windowType() == Qt::Popup && how_ == How::escape)
                QTest::keyClick(widget->windowHandle(), Qt::Key_Escape);
            else if (widget->windowType() == Qt::Popup)
                QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, {}, QPoint(window_->width() / 2, 5));
            else if (auto* dialog = qobject_cast<QDialog*>(widget))
                dialog->reject();
            else
                widget->close();
            return;
        }
    }

    QWidget* window_;
    How how_;
    std::function<void()> watch_;
    QSet<QWidget*> before_;
    QTimer timer_;
    std::string closed_;
    bool popup_ = false;
};

// A menu command that opens a popover, a sheet, a panel or a window leaves
// nothing behind for the menus after it: a menu opened with the mouse while
// a title is typed into, and closed with Escape, gives the keys back to the
// title. The letters typed next land there, and BackSpace takes back the
// last of them rather than deleting the title from the timeline.
TEST(CanvasHost, AMenuClosedWhileTypingGivesTheKeysBackToTheTitleAfterACommandThatOpenedAPopupOrAWindow)
{
    TitleWindow f(0);
    CancelledFilePanels answering;

    using How = CloseWhatOpens::How;
    struct Command {
        QString menu;
        const char* action;
        How how = How::escape;
    };
    const QString application = displayName();
    const Command commands[] = {
        {"Modify", "recordVoiceover:"},
        {"Modify", "recordVoiceover:", How::clickBeside},
        {"File", "exportVideo:"},
        {"File", "newDocument:"},
        {"File", "openDocument:"},
        {"File", "saveDocument:"},
        {"File", "duplicateDocument:"},
        {"File", "renameDocument:"},
        {"File", "moveDocument:"},
        {"File", "importMedia:"},
        {application, "showAboutPanel:"},
        {application, "checkForUpdates:"},
        {"View", "toggleFullScreenPreview:"},
    };
    // A title gives the movie the length Export needs.
    f.addTitle();
    f.escape();
    ASSERT_TRUE(f.waitUntilTypingEnds());
    TimelineView* timeline = f.editor().timeline()->timelineView();
    for (const Command& c : commands) {
        SCOPED_TRACE(std::string(c.action) + (c.how == How::escape ? ", closed with Escape" : ", closed by a click"));
        // The keyboard is on the timeline, as after a click on its ruler.
        QTest::mouseClick(timeline, Qt::LeftButton, {}, QPoint(timeline->width() / 2, 8));
        ASSERT_TRUE(f.waitUntilTypingEnds());
        {
            CloseWhatOpens closing(f.window, c.how);
            f.choose(c.menu, c.action);
            ASSERT_TRUE(testing::turnUntil([&] { return !closing.closed().empty(); })) << "nothing opened";
        }
        ASSERT_TRUE(testing::turnUntil([] { return QApplication::activePopupWidget() == nullptr; }));
        // The editor window is active again, as the desktop leaves it once
        // what opened over it has closed.
        if (QApplication::activeWindow() != f.window)
            f.window->activateWindow();
        ASSERT_TRUE(testing::turnUntil([&] { return QApplication::activeWindow() == f.window; }))
            << "active: " << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none");
        ASSERT_TRUE(f.keyboardBack());

        // Add Title at Playhead from its keys, typed into at once.
        QTest::keyClick(f.window->windowHandle(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
        const auto added = singleSelection(f.editor().selection());
        ASSERT_TRUE(added && f.canvas()->editingID() == added->id) << "Add Title did not open the title for typing";
        f.type("ab");
        QMenu* view = f.openMenu("View");
        ASSERT_TRUE(view);
        QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_Escape);
        ASSERT_TRUE(testing::turnUntil([] { return QApplication::activePopupWidget() == nullptr; }));
        ASSERT_TRUE(f.keyboardBack());
        f.type("cd");
        QTest::keyClick(f.window->windowHandle(), Qt::Key_Backspace);
        EXPECT_EQ(f.stored(added->id), "abc");
        EXPECT_EQ(f.canvas()->editingID(), added->id) << "the typing ended";
    }
}

// Whether typing into the title goes on with the editor showing `text`,
// as the project holds it, and the insertion point after its end.
::testing::AssertionResult typingShows(TitleWindow& f, const UUID& id, const std::string& text)
{
    if (f.canvas()->editingID() != id)
        return ::testing::AssertionFailure() << "the typing ended";
    if (f.stored(id) != text)
        return ::testing::AssertionFailure() << "the title holds \"" << f.stored(id) << "\"";
    TitleTextEditor* editor = f.canvas()->textEditor();
    if (!editor || !editor->isVisible())
        return ::testing::AssertionFailure() << "the editor is gone or hidden";
    // The window's keys go there (the offscreen platform leaves no window
    // active after a menu has been).
    if (f.window->focusWidget() != editor)
        return ::testing::AssertionFailure()
            << "the window's keys go to "
            << (f.window->focusWidget() ? f.window->focusWidget()->metaObject()->className() : "nothing");
    if (editor->toPlainText().toStdString() != text)
        return ::testing::AssertionFailure() << "the editor shows \"" << editor->toPlainText().toStdString() << "\"";
    const QTextCursor cursor = editor->textCursor();
    if (cursor.hasSelection() || cursor.position() != editor->toPlainText().size())
        return ::testing::AssertionFailure() << "the insertion point is at " << cursor.position() << " of "
                                             << editor->toPlainText().size() << " with \""
                                             << cursor.selectedText().toStdString() << "\" selected";
    return ::testing::AssertionSuccess();
}

void undoKey(TitleWindow& f)
{
    QTest::keyClick(f.window->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
}

void redoKey(TitleWindow& f)
{
    QTest::keyClick(f.window->windowHandle(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
}

// Undo and Redo, by their keys in the title or from the Edit menu, take back
// and make again the document's steps while the typing goes on: the editor
// shows the title's text as the step left it, the insertion point at its
// end, and keys typed next go on from there as a step of their own; keys
// less than the coalescing window apart make one step, a menu opened midway
// or not. An undo that takes the title away ends the typing and leaves no
// editor over the viewer; made again, the title is drawn by the preview.
TEST(CanvasHost, UndoAndRedoWhileTypingIntoATitleTakeBackTheDocumentsStepsAndTheTypingGoesOn)
{
    TitleWindow f(120);
    const ProjectHistory& steps = f.window->document().history();
    const UUID id = f.addTitle();
    const std::string preset = f.stored(id);
    ASSERT_FALSE(preset.empty());

    f.type("abc");
    ASSERT_TRUE(typingShows(f, id, "abc"));
    ASSERT_EQ(steps.undoText(), "Edit Title Text");
    const int typed = steps.count();

    undoKey(f);
    EXPECT_TRUE(typingShows(f, id, preset)) << "after the undo key";
    EXPECT_EQ(steps.redoText(), "Edit Title Text");

    f.type("X");
    f.openAndClose("View");
    f.type("Y");
    EXPECT_TRUE(typingShows(f, id, preset + "XY")) << "typing on after the undo, a menu opened midway";
    EXPECT_EQ(steps.count(), typed) << "the keys made more than one step, or left the undone one to redo";
    EXPECT_FALSE(steps.canRedo());

    f.choose("Edit", "undo:");
    EXPECT_TRUE(typingShows(f, id, preset)) << "after Edit ▸ Undo";
    redoKey(f);
    EXPECT_TRUE(typingShows(f, id, preset + "XY")) << "after the redo key";
    f.choose("Edit", "undo:");
    EXPECT_TRUE(typingShows(f, id, preset)) << "after Edit ▸ Undo again";

    // The step before the typing added the title itself.
    ASSERT_EQ(steps.undoText(), "Add Title");
    f.choose("Edit", "undo:");
    EXPECT_EQ(f.stored(id), "(gone)");
    EXPECT_TRUE(f.waitUntilTypingEnds()) << "the typing went on into a title that is gone";
    EXPECT_FALSE(f.editor().liveTextID());
    for (TitleTextEditor* left : f.canvas()->findChildren<TitleTextEditor*>())
        EXPECT_FALSE(left->isVisible()) << "an editor is left over the viewer";
    EXPECT_FALSE(EditorWindowController::isTextEntry(QApplication::focusWidget()))
        << "the keyboard went on to another field";

    // Made again, the title is the preview's to draw: nothing holds it back
    // as if typed into.
    f.editor().setPlayhead(60);
    PlayerView* player = f.editor().viewer()->playerView();
    EXPECT_TRUE(testing::turnUntil([&] { return !player->frame().isNull() && titleInk(player) == 0; }))
        << "the preview draws a title that is gone";
    f.choose("Edit", "redo:");
    EXPECT_EQ(f.stored(id), preset);
    EXPECT_TRUE(testing::turnUntil([&] { return titleInk(player) > 20; })) << "the title made again is not drawn";
}

// Undo and Redo in a title of 30 lines, taller than the viewer: the editor
// shows the whole text each step leaves, with the insertion point at its
// end, and typing goes on there.
TEST(CanvasHost, UndoAndRedoInAThirtyLineTitleShowTheTextEachStepLeaves)
{
    TitleWindow f(0);
    const ProjectHistory& steps = f.window->document().history();
    const UUID id = f.addTitle();
    const std::string preset = f.stored(id);
    std::string credits;
    for (int line = 1; line <= 30; ++line) {
        const std::string text = "Line " + std::to_string(line);
        f.type(text.c_str());
        credits += text;
        if (line < 30) {
            QTest::keyClick(f.window->windowHandle(), Qt::Key_Return);
            credits += '\n';
        }
    }
    ASSERT_TRUE(typingShows(f, id, credits));
    undoKey(f);
    EXPECT_TRUE(typingShows(f, id, preset));
    redoKey(f);
    EXPECT_TRUE(typingShows(f, id, credits));
    // Made again, the step is done with: what is typed next is a step of
    // its own.
    f.type("!");
    EXPECT_TRUE(typingShows(f, id, credits + "!"));
    f.choose("Edit", "undo:");
    EXPECT_TRUE(typingShows(f, id, credits));
    f.choose("Edit", "undo:");
    EXPECT_TRUE(typingShows(f, id, preset)) << "the 30 lines typed are one step";
    EXPECT_EQ(steps.undoText(), "Add Title");
}

// The text of the title `id` as the package at `path` holds it.
std::string writtenTitle(const QString& path, const UUID& id)
{
    const auto read = readProjectPackage(path.toStdString());
    if (!read)
        return "(unreadable: " + read.error().message() + ")";
    const auto index = read.value().textIndex(id);
    return index ? read.value().texts[*index].string : std::string("(gone)");
}

// Whatever writes the project while a title is typed blank writes it with
// the text the title gets back when the typing ends, never a title nobody
// can see or click: an autosave, Save, Duplicate, and the window closing by
// Close, Quit or its close button, with nothing left unsaved (an autosave
// wrote the blank) or the blank unsaved. A window that stays keeps the
// typing going in its blank field; one that closes ends it first. Given its
// text back, the title is where the typing began, however late it ends:
// the typing leaves no step, Undo after it takes back the typing before,
// and Save after that writes the text it leaves, not a blank left by half
// a step.
TEST(CanvasHost, WhateverWritesTheProjectWhileATitleIsTypedBlankWritesTheTextItGetsBack)
{
    enum class Writer { autosave, save, duplicate, close, quit, closeButton, saveAfterALateEndUndone };
    const struct Case {
        const char* what;
        Writer writer;
        bool autosavedFirst;
        bool untitled; // never saved: closing asks, and is answered Save
    } cases[] = {
        {"autosave", Writer::autosave, false, false},
        {"File ▸ Save", Writer::save, false, false},
        {"File ▸ Duplicate", Writer::duplicate, false, false},
        {"File ▸ Close after an autosave", Writer::close, true, false},
        {"File ▸ Close with the blank unsaved", Writer::close, false, false},
        {"File ▸ Close of an untitled project, answered Save", Writer::close, false, true},
        {"Quit after an autosave", Writer::quit, true, false},
        {"the window's close button after an autosave", Writer::closeButton, true, false},
        {"File ▸ Save after the typing ended late and was undone", Writer::saveAfterALateEndUndone, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        const QString package = folder.filePath("Trip.ravelmoss"), copy = folder.filePath("Trip copy.ravelmoss");
        QString panelAnswer = package;
        FileChooser chooser;
        chooser.chooseSaveLocation = [&](QWidget*, const QString&, const QString&, const QString&) {
            return panelAnswer;
        };
        ScopedFileChooser answering(chooser);
        TitleWindow f(0);
        QWindow* handle = f.window->windowHandle();
        const UUID id = f.addTitle();
        const std::string preset = f.stored(id);
        f.type("Hello");
        f.escape();
        ASSERT_TRUE(f.waitUntilTypingEnds());
        if (!c.untitled) {
            QTest::keyClick(handle, Qt::Key_S, Qt::ControlModifier);
            ASSERT_EQ(writtenTitle(package, id), "Hello") << "the project was saved before the typing";
        }
        f.window->setClosePrompt(
            [](QWidget*, const EditorWindow::CloseQuestion&) { return EditorWindow::CloseAnswer::save; });

        // Typed into again, its text selected and deleted; later than the
        // first typing's coalescing window where the typing ends late too, so
        // that its undo has the step of this typing alone to take back.
        const bool endsLate = c.writer == Writer::saveAfterALateEndUndone;
        const auto pause = ProjectDocument::coalescingWindow + std::chrono::milliseconds(500);
        if (endsLate)
            f.clockAhead += pause;
        f.canvas()->beginEditingTitle(id, true);
        QTest::keyClick(handle, Qt::Key_Backspace);
        ASSERT_TRUE(typingShows(f, id, ""));
        if (c.autosavedFirst) {
            f.window->autosaveNow();
            ASSERT_FALSE(f.window->document().isModified());
        }

        panelAnswer = copy;
        const QString written = c.writer == Writer::duplicate || c.untitled ? copy : package;
        switch (c.writer) {
        case Writer::autosave:
            f.window->autosaveNow();
            break;
        case Writer::save:
            QTest::keyClick(handle, Qt::Key_S, Qt::ControlModifier);
            break;
        case Writer::duplicate:
            QTest::keyClick(handle, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
            break;
        case Writer::close:
            QTest::keyClick(handle, Qt::Key_W, Qt::ControlModifier);
            break;
        case Writer::quit: {
            // In the event loop, where alone the application quits.
            QTimer::singleShot(0, [handle] { QTest::keyClick(handle, Qt::Key_Q, Qt::ControlModifier); });
            QTimer giveUp;
            giveUp.callOnTimeout([] { QCoreApplication::exit(2); });
            giveUp.start(10000);
            EXPECT_EQ(QApplication::exec(), 0) << "the application did not quit";
            break;
        }
        case Writer::closeButton:
            // As the desktop sends it: through the window system.
            handle->close();
            break;
        case Writer::saveAfterALateEndUndone:
            f.clockAhead += pause;
            f.escape();
            ASSERT_TRUE(f.waitUntilTypingEnds());
            ASSERT_EQ(f.stored(id), "Hello");
            undoKey(f);
            EXPECT_EQ(f.stored(id), preset) << "the undo did not take back the typing before";
            QTest::keyClick(handle, Qt::Key_S, Qt::ControlModifier);
            break;
        }
        EXPECT_EQ(writtenTitle(written, id), endsLate ? preset : "Hello");

        const bool closes = c.writer == Writer::close || c.writer == Writer::quit || c.writer == Writer::closeButton;
        if (closes) {
            EXPECT_TRUE(testing::turnUntil([&] { return !f.window || !f.window->isVisible(); }))
                << "the window stayed";
            continue;
        }
        if (endsLate)
            continue; // the typing has ended
        // The copy opens in a window of its own, holding the text.
        QList<QPointer<EditorWindow>> others;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* other = qobject_cast<EditorWindow*>(w); other && other != f.window)
                others.append(other);
        EXPECT_EQ(others.size(), c.writer == Writer::duplicate ? 1 : 0) << "windows opened";
        for (const QPointer<EditorWindow>& other : others)
            delete other.data();
        f.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(f.window));
        EXPECT_TRUE(typingShows(f, id, "")) << "the typing in the blank field did not go on";
    }
}

// What an input method is still composing when the typing ends is typed,
// as any field keeps it when the keyboard leaves, however the typing ends:
// a click elsewhere, a command that edits (Add Title), or the window
// closing, whose package then holds it. No input method runs here to give
// anything of its own, as none does that drops what it composes when the
// keyboard leaves: what is shown is what is kept.
TEST(CanvasHost, WhatAnInputMethodComposesIsKeptHoweverTheTypingEnds)
{
    enum class End { clickElsewhere, addTitle, close };
    const std::pair<const char*, End> ends[] = {
        {"a click elsewhere", End::clickElsewhere}, {"Edit ▸ Add Title", End::addTitle}, {"File ▸ Close", End::close}};
    for (const auto& [what, end] : ends) {
        SCOPED_TRACE(what);
        const SavePanelsAnswer saving("Composed.ravelmoss");
        const QString& package = saving.package;
        TitleWindow f(0);
        QWindow* keys = f.window->windowHandle();
        const UUID id = f.addTitle();
        f.type("ab");
        QTest::keyClick(keys, Qt::Key_S, Qt::ControlModifier);
        ASSERT_EQ(writtenTitle(package, id), "ab") << "the project was not saved";

        TitleTextEditor* text = f.canvas()->textEditor();
        ASSERT_TRUE(text);
        QInputMethodEvent composing(QStringLiteral("日本語"), {{QInputMethodEvent::Cursor, 3, 1, {}}});
        QApplication::sendEvent(text, &composing);
        ASSERT_TRUE(text->hasMarkedText());
        ASSERT_EQ(f.stored(id), "ab") << "what is composed counted as typed before the typing ended";

        switch (end) {
        case End::clickElsewhere: {
            TimelineView* timeline = f.editor().timeline()->timelineView();
            QTest::mouseClick(timeline, Qt::LeftButton, {}, QPoint(timeline->width() - 10, timeline->height() - 10));
            ASSERT_TRUE(f.waitUntilTypingEnds()) << "the click did not end the typing";
            break;
        }
        case End::addTitle:
            f.choose("Edit", "addTitle:");
            ASSERT_NE(f.canvas()->editingID(), id) << "the typing in the first title went on";
            break;
        case End::close:
            QTest::keyClick(keys, Qt::Key_W, Qt::ControlModifier);
            ASSERT_TRUE(testing::turnUntil([&] { return !f.window || !f.window->isVisible(); }))
                << "the window stayed";
            EXPECT_EQ(writtenTitle(package, id), "ab日本語");
            continue;
        }
        EXPECT_EQ(f.stored(id), "ab日本語");
    }
}

// A typing is one edit of the history once it ends, however it ends and
// whatever went on while it did: pauses longer than the coalescing window,
// the title blanked, Undo and Redo, a menu or the title's own menu, an
// import finishing. Walked by Undo to the start of the history and by Redo
// back to its end, each step shows the title with the text a user left it
// with, never blank, each Undo changes something, and the window is marked
// modified exactly when the project differs from what its package holds.
// A script's steps: "add" (Add Title, typing into it with its text
// selected), "type <letters>", "key <key>", "pause <ms>" (the documents'
// clock moved on), "save", "double-click" (on the title, typing at its
// end), "click elsewhere" (on the timeline), "menu" (Edit, opened and closed
// again), "right-click" (the title's own menu, closed again) and "import"
// (a movie imported, waited for). `history` is the title's text at each
// step of the history from its start, after a save of the empty project,
// and `at` where the script leaves it.
TEST(CanvasHost, ATypingIsOneEditOfTheHistoryHoweverItEnds)
{
    const struct Row {
        const char* name;
        std::vector<std::string> script;
        std::vector<std::string> history;
        int at;
    } rows[] = {
        {"blanked, paused and typed on, ended by Escape",
         {"add", "type abc", "key Ctrl+A", "key Backspace", "pause 4000", "type de", "key Esc"},
         {"(gone)", "Title", "de"},
         2},
        {"blanked, paused, typed on and undone to its blank, ended by Escape",
         {"add", "key Ctrl+A", "key Backspace", "pause 3500", "type x", "key Ctrl+Z", "key Esc"},
         {"(gone)", "Title", "x"},
         1},
        {"blanked and undone past its start, which takes the title away",
         {"add", "key Ctrl+A", "key Backspace", "key Ctrl+Z", "key Ctrl+Z"},
         {"(gone)", "Title"},
         0},
        {"a saved title blanked and ended at once, where it began",
         {"add", "type Hello", "key Esc", "save", "double-click", "key Ctrl+A", "key Backspace", "key Esc"},
         {"(gone)", "Title", "Hello"},
         2},
        {"paused twice, a menu and the title's own menu midway, ended by a click elsewhere",
         {"add", "type one", "pause 4000", "menu", "type 2", "pause 4000", "right-click", "type 3",
          "click elsewhere"},
         {"(gone)", "Title", "one23"},
         2},
        {"blanked after a pause, undone and redone, typed on, ended by Add Title",
         {"add", "type ab", "pause 4000", "key Ctrl+A", "key Backspace", "key Ctrl+Z", "key Ctrl+Shift+Z",
          "pause 4000", "type cd", "add", "key Esc"},
         {"(gone)", "Title", "cd", "cd"},
         3},
        {"blanked, paused, undone past its start after its steps were undone",
         {"add", "type ab", "pause 4000", "key Ctrl+A", "key Backspace", "pause 4000", "key Ctrl+Z", "key Ctrl+Z",
          "key Ctrl+Z"},
         {"(gone)", "Title"},
         0},
        {"blanked while an import finished, typed on after a pause, ended by Escape",
         {"add", "type ab", "pause 4000", "key Ctrl+A", "key Backspace", "import", "pause 4000", "type cd",
          "key Esc"},
         {"(gone)", "Title", "Title", "cd"},
         3},
        {"typed, then undone past the title's start",
         {"add", "key Ctrl+A", "type Hello", "key Ctrl+Z", "key Ctrl+Z"},
         {"(gone)", "Title", "Hello"},
         0},
        {"typed with a pause, then undone past the title's start",
         {"add", "key Ctrl+A", "type Hello", "pause 4000", "type  world", "key Ctrl+Z", "key Ctrl+Z", "key Ctrl+Z"},
         {"(gone)", "Title", "Hello world"},
         0},
        {"typed with a pause, undone once, ended by Escape",
         {"add", "key Ctrl+A", "type Hello", "pause 4000", "type  world", "key Ctrl+Z", "key Esc"},
         {"(gone)", "Title", "Hello", "Hello world"},
         2},
        {"typed with a pause while an import finished, undone twice, ended by Escape",
         {"add", "key Ctrl+A", "type Hello", "pause 4000", "type  world", "import", "key Ctrl+Z", "key Ctrl+Z",
          "key Esc"},
         {"(gone)", "Title", "Hello", "Hello world", "Hello world"},
         2},
        {"typed on after an import finished, undone past the title's start",
         {"add", "key Ctrl+A", "type Hello", "import", "type  world", "key Ctrl+Z", "key Ctrl+Z", "key Ctrl+Z",
          "key Ctrl+Z"},
         {"(gone)", "Title", "Title", "Hello world"},
         0},
    };
    const std::string media = av::fixtures::temporaryFolder();
    const std::string movie = media + "/clip.mov";
    ASSERT_EQ(av::fixtures::write(movie, av::fixtures::Movie{}), "");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const SavePanelsAnswer saving("Typing.ravelmoss");
        const QString& package = saving.package;
        TitleWindow f(0);
        QWindow* keys = f.window->windowHandle();
        ProjectDocument& document = f.window->document();
        const ProjectHistory& steps = document.history();
        QTest::keyClick(keys, Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(readProjectPackage(package.toStdString())) << "the empty project was not saved";

        std::optional<UUID> id;
        // What the window showed before the user last began to undo from
        // the top of the history, or after the last edit made since: where
        // Undo to the bottom and Redo to the top must come back to.
        std::optional<Project> top;
        for (const std::string& step : row.script) {
            SCOPED_TRACE(step);
            const bool stepping = step == "key Ctrl+Z" || step == "key Ctrl+Shift+Z";
            if (step == "key Ctrl+Z" && !steps.canRedo())
                top = document.writtenProject();
            const Project shownBefore = document.writtenProject();
            const auto space = step.find(' ');
            const std::string verb = step.substr(0, space), rest = space == std::string::npos ? "" : step.substr(space + 1);
            if (step == "add") {
                f.choose("Edit", "addTitle:");
                if (!id)
                    id = singleSelection(f.editor().selection())->id;
            } else if (verb == "type") {
                f.type(rest.c_str());
            } else if (verb == "key") {
                const QKeyCombination key = QKeySequence::fromString(QString::fromStdString(rest))[0];
                QTest::keyClick(keys, key.key(), key.keyboardModifiers());
            } else if (verb == "pause") {
                f.clockAhead += std::chrono::milliseconds(std::stoi(rest));
            } else if (step == "save") {
                QTest::keyClick(keys, Qt::Key_S, Qt::ControlModifier);
                ASSERT_FALSE(f.window->isWindowModified());
            } else if (step == "double-click") {
                doubleClick(f.window, f.titleCentre(*id));
                ASSERT_EQ(f.canvas()->editingID(), *id) << "the double-click did not start typing";
            } else if (step == "click elsewhere") {
                TimelineView* timeline = f.editor().timeline()->timelineView();
                QTest::mouseClick(timeline, Qt::LeftButton, {}, QPoint(timeline->width() - 10, timeline->height() - 10));
            } else if (step == "menu") {
                f.openAndClose("Edit");
            } else if (step == "right-click") {
                TitleTextEditor* text = f.canvas()->textEditor();
                ASSERT_TRUE(text);
                QTimer::singleShot(100, [] {
                    if (QWidget* menu = QApplication::activePopupWidget())
                        QTest::keyClick(menu, Qt::Key_Escape);
                });
                QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(2, 2),
                                       text->viewport()->mapToGlobal(QPoint(2, 2)));
                QApplication::sendEvent(text->viewport(), &menu);
                ASSERT_TRUE(testing::turnUntil([] { return QApplication::activePopupWidget() == nullptr; }));
                ASSERT_TRUE(f.keyboardBack());
            } else if (step == "import") {
                f.editor().importFiles({QString::fromStdString(movie)});
                ASSERT_TRUE(testing::turnUntil([&] { return document.project().media.size() == 1; }))
                    << "the import did not finish";
            } else {
                FAIL() << "no such step";
            }
            if (!stepping && document.writtenProject() != shownBefore)
                top = document.writtenProject();
        }
        ASSERT_TRUE(id);
        ASSERT_TRUE(f.waitUntilTypingEnds());

        // Where the history stands: the title's text, never blank, and the
        // window's mark against the package.
        const auto stands = [&](const char* after) -> ::testing::AssertionResult {
            const int at = steps.index();
            if (at < int(row.history.size()) && f.stored(*id) != row.history[std::size_t(at)])
                return ::testing::AssertionFailure() << after << ", at step " << at << " the title holds \""
                                                     << f.stored(*id) << "\"";
            for (const TextOverlay& title : document.project().texts)
                if (ProjectDocument::isBlankTitleText(title.string))
                    return ::testing::AssertionFailure() << after << ", at step " << at << " a title is blank";
            const auto onDisk = readProjectPackage(package.toStdString());
            if (!onDisk)
                return ::testing::AssertionFailure() << "the package can't be read";
            const bool differs = document.writtenProject() != onDisk.value();
            if (f.window->isWindowModified() != differs)
                return ::testing::AssertionFailure() << after << ", at step " << at << " the window is marked "
                                                     << (differs ? "unmodified" : "modified");
            return ::testing::AssertionSuccess();
        };
        EXPECT_EQ(steps.count() + 1, int(row.history.size())) << "steps in the history";
        EXPECT_EQ(steps.index(), row.at);
        EXPECT_TRUE(stands("after the script"));
        while (steps.canUndo()) {
            const Project before = document.project();
            undoKey(f);
            EXPECT_NE(document.project(), before) << "an undo changed nothing at step " << steps.index();
            EXPECT_TRUE(stands("after Undo"));
        }
        while (steps.canRedo()) {
            const Project before = document.project();
            redoKey(f);
            EXPECT_NE(document.project(), before) << "a redo changed nothing at step " << steps.index();
            EXPECT_TRUE(stands("after Redo"));
        }
        EXPECT_EQ(steps.index(), steps.count());
        ASSERT_TRUE(top);
        EXPECT_EQ(document.project(), *top) << "Redo to the top did not come back to where the user stood";
    }
    std::filesystem::remove_all(media);
}

// Whether the open menu's item is on.
bool itemOn(QMenu* menu, const char* action)
{
    QAction* item = testing::menuItem(menu, QString::fromUtf8(action));
    return item && item->isEnabled();
}

// The Edit menu's Cut, Copy and Paste, chosen with the mouse, act on the
// title being typed into, and the typing goes on through them as one step;
// they are on only when the title can do them, and off when no field has
// the keyboard. Paste in the timecode field goes to the time pasted.
TEST(CanvasHost, TheEditMenusCutCopyAndPasteActOnTheFieldTypedIntoAndTheTypingGoesOn)
{
    TitleWindow f(120);
    const ProjectHistory& steps = f.window->document().history();
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    const UUID id = f.addTitle();
    f.type("Hello");
    const int typed = steps.count();
    QWindow* keys = f.window->windowHandle();

    QMenu* edit = f.openMenu("Edit");
    ASSERT_TRUE(edit);
    EXPECT_FALSE(itemOn(edit, "cut:")) << "nothing is selected";
    EXPECT_FALSE(itemOn(edit, "copy:")) << "nothing is selected";
    EXPECT_FALSE(itemOn(edit, "paste:")) << "the clipboard is empty";
    QTest::keyClick(edit, Qt::Key_Escape);
    ASSERT_TRUE(testing::turnUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    ASSERT_TRUE(f.keyboardBack());

    for (int i = 0; i < 3; ++i)
        QTest::keyClick(keys, Qt::Key_Left, Qt::ShiftModifier);
    f.choose("Edit", "copy:");
    EXPECT_EQ(clipboard->text().toStdString(), "llo");
    QTest::keyClick(keys, Qt::Key_End);
    f.choose("Edit", "paste:");
    EXPECT_TRUE(typingShows(f, id, "Hellollo")) << "after Edit ▸ Paste";
    QTest::keyClick(keys, Qt::Key_Home, Qt::ShiftModifier);
    f.choose("Edit", "cut:");
    EXPECT_EQ(clipboard->text().toStdString(), "Hellollo");
    f.type("Bye");
    EXPECT_TRUE(typingShows(f, id, "Bye")) << "typing on after Edit ▸ Cut";
    EXPECT_EQ(steps.count(), typed) << "the commands made steps of their own, or ended the typing";
    f.choose("Edit", "undo:");
    EXPECT_TRUE(typingShows(f, id, "Title")) << "the typing with its cut and pastes is one step";

    // With no field at the keyboard, none of the three is on.
    f.escape();
    ASSERT_TRUE(f.waitUntilTypingEnds());
    edit = f.openMenu("Edit");
    ASSERT_TRUE(edit);
    for (const char* action : {"cut:", "copy:", "paste:"})
        EXPECT_FALSE(itemOn(edit, action)) << action << " is on with no field at the keyboard";
    // Escape leaves the menu, and again the menu bar.
    QTest::keyClick(edit, Qt::Key_Escape);
    ASSERT_TRUE(testing::turnUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    QTest::keyClick(f.window->menuBar(), Qt::Key_Escape);

    // The timecode field: Copy takes the time shown, Paste goes to the time
    // pasted.
    f.editor().setPlayhead(45);
    TimecodeField* time = f.editor().viewer()->currentField();
    ASSERT_TRUE(time);
    QTest::mouseClick(time, Qt::LeftButton, {}, time->rect().center());
    ASSERT_TRUE(time->hasFocus());
    f.choose("Edit", "copy:");
    EXPECT_EQ(clipboard->text().toStdString(), "00:01:15");
    clipboard->setText(QStringLiteral("00:03:10"));
    f.choose("Edit", "paste:");
    EXPECT_EQ(f.editor().playhead(), 100);
    EXPECT_FALSE(time->hasFocus()) << "a time pasted ends the editing of the field";
}


// A command of the window, found where the user finds it: the menus along
// `path` (a menu of the bar, then its submenus), or no menu at all for one
// only the panes send.
struct CommandAt {
    QStringList path;
    QString action;
};

// Every command of the window's menu bar, built from the application's
// menus, and then every command of the editor's table that no menu sends;
// each once, where it first appears.
std::vector<CommandAt> everyCommand(QMenuBar* bar)
{
    std::vector<CommandAt> found;
    QSet<QString> seen;
    const std::function<void(QMenu*, QStringList)> walk = [&](QMenu* menu, QStringList path) {
        path << menu->objectName();
        for (QAction* item : menu->actions()) {
            if (item->menu())
                walk(item->menu(), path);
            else if (item->objectName().endsWith(QLatin1Char(':')) && !seen.contains(item->objectName())) {
                seen.insert(item->objectName());
                found.push_back({path, item->objectName()});
            }
        }
    };
    for (QAction* item : bar->actions())
        if (item->menu())
            walk(item->menu(), {});
    for (const EditorAction& action : editorActions())
        if (!seen.contains(QString::fromUtf8(action.name)))
            found.push_back({{}, QString::fromUtf8(action.name)});
    return found;
}

// Opens the menus along the path with the mouse; the last one, or null.
QMenu* openMenus(TitleWindow& f, const QStringList& path)
{
    QMenu* menu = nullptr;
    for (QAction* item : f.window->menuBar()->actions())
        if (item->menu() && item->menu()->objectName() == path.front())
            menu = f.openMenu(item->text());
    for (qsizetype i = 1; menu && i < path.size(); ++i) {
        QAction* opener = nullptr;
        for (QAction* item : menu->actions())
            if (item->menu() && item->menu()->objectName() == path[i])
                opener = item;
        if (!opener)
            return nullptr;
        const QPoint at = menu->actionGeometry(opener).center();
        QTest::mouseMove(menu, at);
        QTest::mouseClick(menu, Qt::LeftButton, {}, at);
        if (!testing::turnUntil([&] { return opener->menu()->isVisible(); }))
            return nullptr;
        menu = opener->menu();
    }
    return menu;
}

// Typing into a title goes on through every command that changes neither
// the project, the selection nor the playhead and leaves the viewer's canvas
// shown: what it opens is closed again (Escape or a click beside a popover,
// Cancel in a panel or a question, a window closed) and the keys come back
// to the title, where BackSpace takes back the letter typed next instead of
// deleting the title. Any other command ends the typing, keeping what was
// typed. The commands are those of the application's menu bar and of the
// editor's table; which kind each is, is seen from what running it did.
// Commands that would take the window away are answered so that it stays:
// Close and Quit get Cancel to their question about the unsaved project, a
// window minimised (Minimize, Hide) is shown again as from the task bar.
// Edit ▸ Delete and Select All act on the title's text.
TEST(CanvasHost, EveryCommandWhileTypingIntoATitleLetsTheTypingGoOnUnlessItEditsOrHidesTheCanvas)
{
    // The commands change what the next windows open with (their place,
    // looping, the meters): the settings are put back as they were found.
    struct KeptSettings {
        std::map<QString, QVariant> values;
        KeptSettings()
        {
            QSettings settings;
            for (const QString& key : settings.allKeys())
                values[key] = settings.value(key);
        }
        ~KeptSettings()
        {
            QSettings settings;
            settings.clear();
            for (const auto& [key, value] : values)
                settings.setValue(key, value);
        }
    } keptSettings;
    CancelledFilePanels answering;

    // Another title's look, twice the size, for Paste Style; text for Paste.
    TextOverlay other = TitlePreset::all().front().make(0, 30);
    other.fontSize *= 2;
    const auto look = encodeJSON(TextStyle{other});
    ASSERT_TRUE(look);

    // Edit ▸ Delete and Select All act on the title's text, and the typing
    // goes on: what the text shows after them, the last letter typed being
    // selected as they run.
    struct FieldOutcome {
        const char* text;
        const char* selected;
    };
    const std::map<QString, FieldOutcome> onTheText = {
        {"delete:", {"a", ""}},
        {"selectAll:", {"ab", "ab"}},
    };

    std::vector<CommandAt> commands;
    {
        TitleWindow f(0);
        commands = everyCommand(f.window->menuBar());
    }
    ASSERT_GT(commands.size(), 50u);
    // The commands that opened a popover, tried again closing it with a
    // click beside it.
    std::vector<CommandAt> openPopovers;
    // A row's fatal failure ends that row alone.
    const auto row = [&](const CommandAt& c, CloseWhatOpens::How how) {
        // A 4-second movie, and the playhead inside it, a second in.
        TitleWindow f(120);
        f.editor().setPlayhead(30);
        auto* clipboard = new QMimeData;
        clipboard->setText(QStringLiteral("xy"));
        clipboard->setData(mime::textStyle, QByteArray::fromStdString(*look));
        QApplication::clipboard()->setMimeData(clipboard);
        QTest::keyClick(f.window->windowHandle(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
        const auto added = singleSelection(f.editor().selection());
        ASSERT_TRUE(added && f.canvas()->editingID() == added->id) << "Add Title did not open the title for typing";
        const UUID id = added->id;
        f.type("ab");
        QTest::keyClick(f.window->windowHandle(), Qt::Key_Left, Qt::ShiftModifier);
        ASSERT_EQ(f.stored(id), "ab");

        const ProjectHistory& steps = f.window->document().history();
        const int stepsBefore = steps.count();
        const SelectionSet selectionBefore = f.editor().selection();
        const std::int64_t playheadBefore = f.editor().playhead();
        // The canvas is hidden when it is, when the live camera's picture
        // comes over it, or when the full-screen preview is up.
        bool canvasHidden = false;
        const auto watchCanvas = [&] {
            canvasHidden = canvasHidden || !f.canvas()->isVisible() || f.editor().fullScreenPreview();
        };
        QObject::connect(&f.editor(), &EditorWindowController::cameraChanged, f.window,
                         [&](bool on) { canvasHidden = canvasHidden || on; });
        bool off = false;
        {
            CloseWhatOpens closing(f.window, how, watchCanvas);
            if (c.path.isEmpty()) {
                f.window->perform(c.action, nullptr);
            } else {
                QMenu* menu = openMenus(f, c.path);
                ASSERT_TRUE(menu) << "the menu did not open";
                QAction* item = testing::menuItem(menu, c.action);
                ASSERT_TRUE(item);
                off = !item->isEnabled();
                if (off) {
                    // Off while typing, or in this project: nothing to run.
                    while (QWidget* open = QApplication::activePopupWidget())
                        QTest::keyClick(open, Qt::Key_Escape);
                } else {
                    ASSERT_TRUE(testing::clickMenuItem(menu, item));
                }
            }
            watchCanvas();
            // What the command opens is closed as it shows; one that opens
            // nothing is given as long to show that it doesn't.
            (void)QTest::qWaitFor([&] { return !closing.closed().empty(); }, 100);
            if (closing.closedAPopup() && how == CloseWhatOpens::How::escape)
                openPopovers.push_back(c);
        }
        ASSERT_TRUE(testing::turnUntil([] { return QApplication::activePopupWidget() == nullptr; }));
        if (f.window->isMinimized())
            f.window->showNormal();
        ASSERT_TRUE(f.keyboardBack());
        watchCanvas();

        const bool edited = steps.count() > stepsBefore || f.editor().selection() != selectionBefore
                            || f.editor().playhead() != playheadBefore;
        ASSERT_NE(f.stored(id), "(gone)") << "the title was lost";
        const auto onText = onTheText.find(c.action);
        if (off) {
            EXPECT_EQ(onText, onTheText.end()) << "off with a letter of the title selected";
            EXPECT_EQ(f.canvas()->editingID(), id) << "the typing ended";
            EXPECT_EQ(f.stored(id), "ab");
            return;
        }
        if (onText == onTheText.end() && (edited || canvasHidden)) {
            EXPECT_NE(f.canvas()->editingID(), id) << "the typing went on through a command that "
                                                   << (canvasHidden ? "hid the canvas" : "edited");
            EXPECT_EQ(f.stored(id), "ab") << "what was typed was not kept";
            return;
        }
        if (f.canvas()->editingID() != id) {
            ADD_FAILURE() << "the typing ended";
            f.type("c");
            QTest::keyClick(f.window->windowHandle(), Qt::Key_Backspace);
            EXPECT_NE(f.stored(id), "(gone)") << "BackSpace deleted the title";
            return;
        }
        TitleTextEditor* text = f.canvas()->textEditor();
        ASSERT_TRUE(text);
        if (onText != onTheText.end()) {
            EXPECT_EQ(f.stored(id), onText->second.text);
            EXPECT_EQ(text->textCursor().selectedText().toStdString(), onText->second.selected);
        }
        // The next letter replaces what is selected, and BackSpace takes
        // the letter back.
        const std::string shown = text->toPlainText().toStdString();
        const QTextCursor cursor = text->textCursor();
        const std::string kept = shown.substr(0, std::size_t(cursor.selectionStart()))
                                 + shown.substr(std::size_t(cursor.selectionEnd()));
        const std::string typed = shown.substr(0, std::size_t(cursor.selectionStart())) + "c"
                                  + shown.substr(std::size_t(cursor.selectionEnd()));
        f.type("c");
        EXPECT_EQ(f.stored(id), typed) << "the letter did not land in the title";
        QTest::keyClick(f.window->windowHandle(), Qt::Key_Backspace);
        EXPECT_EQ(f.stored(id), kept) << "BackSpace did not take the letter back";
        EXPECT_EQ(f.canvas()->editingID(), id) << "the typing ended";
    };
    const auto named = [](const CommandAt& c) {
        return ((c.path.isEmpty() ? QStringLiteral("(no menu)") : c.path.join(" ▸ ")) + " ▸ " + c.action).toStdString();
    };
    for (const CommandAt& c : commands) {
        SCOPED_TRACE(named(c) + ", what it opened closed with Escape or Cancel");
        row(c, CloseWhatOpens::How::escape);
    }
    EXPECT_FALSE(openPopovers.empty()) << "no command opened a popover";
    for (const CommandAt& c : openPopovers) {
        SCOPED_TRACE(named(c) + ", its popover closed by a click beside it");
        row(c, CloseWhatOpens::How::clickBeside);
    }
}

// A middle-click on the title being typed pastes the desktop's selection
// where it is clicked, as in any text field, and only its plain text; the
// typing goes on, so the next letter lands beside what was pasted and
// BackSpace takes that letter back, not the title. A middle-click elsewhere
// on the canvas ends the typing as a click there does. The offscreen
// platform the tests run on keeps no selection (Qt's clipboard supports
// none there and drops what is put in it): the click then pastes nothing,
// as on a desktop without one, and the typing goes on all the same; run on
// a display (the xcb platform), the paste is checked too.
TEST(CanvasHost, AMiddleClickOnTheTitleBeingTypedPastesTheSelectionThereAndTheTypingGoesOn)
{
    TitleWindow f(0);
    const UUID id = f.addTitle();
    f.type("Hello");
    ASSERT_EQ(f.stored(id), "Hello");
    QClipboard* clipboard = QApplication::clipboard();
    const bool selection = clipboard->supportsSelection();
    if (selection) {
        auto held = std::make_unique<QMimeData>();
        held->setHtml(QStringLiteral("<b>bold</b>"));
        held->setText(QStringLiteral("MID"));
        clipboard->setMimeData(held.release(), QClipboard::Selection);
    }
    TitleTextEditor* text = f.canvas()->textEditor();
    ASSERT_TRUE(text);
    const QPoint onTitle = text->mapTo(f.window, text->insertionPointRect(2).center().toPoint());
    QWindow* handle = f.window->windowHandle();
    QTest::mousePress(handle, Qt::MiddleButton, {}, onTitle);
    QTest::mouseRelease(handle, Qt::MiddleButton, {}, onTitle);
    const std::string pasted = selection ? "HeMIDllo" : "Hello";
    EXPECT_EQ(f.stored(id), pasted) << (selection ? "with a selection held" : "on a desktop without a selection");
    EXPECT_EQ(f.canvas()->editingID(), id) << "the typing ended";
    f.type("x");
    EXPECT_EQ(f.stored(id), selection ? "HeMIDxllo" : "Hellox") << "the letter did not land in the title";
    QTest::keyClick(handle, Qt::Key_Backspace);
    EXPECT_EQ(f.stored(id), pasted) << "BackSpace did not take the letter back";
    EXPECT_EQ(f.canvas()->editingID(), id) << "the typing ended";

    const QPoint besideTitle = f.canvas()->mapTo(f.window, QPoint(8, 8));
    QTest::mousePress(handle, Qt::MiddleButton, {}, besideTitle);
    QTest::mouseRelease(handle, Qt::MiddleButton, {}, besideTitle);
    EXPECT_TRUE(f.waitUntilTypingEnds()) << "a middle-click beside the title left the typing going";
    EXPECT_EQ(f.stored(id), pasted);
    if (selection)
        clipboard->clear(QClipboard::Selection);
}

} // namespace
} // namespace ravelmoss

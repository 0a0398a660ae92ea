// Where each key goes from each place the keyboard rests in an editor
// window: every key the menus show, read from the menus' definition, and
// the window's own keys, from every field and control of the inspector and
// its popovers, the popups of the viewer and the timeline, the library's
// search field and grid, the timecode field, the timeline, the viewer and a
// title being typed into.
#include "InspectorPlaces.h"
#include "PaneWindow.h"
#include "Ravelmoss/document/AppDelegate.h"
#include "Ravelmoss/document/DocumentController.h"
#include "Ravelmoss/canvas/CanvasOverlayView.h"
#include "Ravelmoss/canvas/TitleTextEditor.h"
#include "Ravelmoss/controls/AppConstants.h"
#include "Ravelmoss/controls/Popover.h"
#include "Ravelmoss/controls/ScrubbableComboBox.h"
#include "Ravelmoss/controls/ScrubbableField.h"
#include "Ravelmoss/controls/TimecodeField.h"
#include "Ravelmoss/document/MainMenu.h"
#include "Ravelmoss/document/ProjectFormatView.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/editor/EditorVoiceover.h"
#include "Ravelmoss/editor/ExportSheetController.h"
#include "Ravelmoss/editor/VoiceoverPopover.h"
#include "Ravelmoss/inspector/ColorWell.h"
#include "Ravelmoss/inspector/InspectorPanel.h"
#include "Ravelmoss/inspector/InspectorViewController.h"
#include "Ravelmoss/inspector/OptionsPopover.h"
#include "Ravelmoss/inspector/SegmentedControl.h"
#include "Ravelmoss/inspector/TextPanel.h"
#include "Ravelmoss/library/LibraryGridController.h"
#include "Ravelmoss/library/LibraryViewController.h"
#include "Ravelmoss/timeline/TimelineView.h"
#include "Ravelmoss/timeline/TimelineViewController.h"
#include "Ravelmoss/viewer/ProjectSettingsView.h"
#include "Ravelmoss/viewer/ViewerViewController.h"
#include "core/analysis/Transcription.h"
#include "core/model/EffectLayer.h"
#include "core/model/TextEffect.h"
#include "core/model/Transition.h"
#include "platform/foundation/testing/EventLoopWait.h"
#include "ScriptedVoiceover.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QColorDialog>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ravelmoss {
namespace keyRoutingTests {
namespace {

// A key pressed, and the menu command that shows it (none for the window's
// own keys that no menu item shows).
struct Key {
    QKeyCombination combination;
    QString action;
};

bool isWindowKey(QKeyCombination key)
{
    const Qt::KeyboardModifiers held = key.keyboardModifiers() & ~Qt::ShiftModifier;
    if (held != Qt::NoModifier)
        return false;
    for (Qt::Key k : {Qt::Key_Space, Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Home, Qt::Key_End, Qt::Key_Left,
                      Qt::Key_Right, Qt::Key_Up, Qt::Key_Down})
        if (key.key() == k)
            return true;
    return false;
}

bool isPlain(QKeyCombination key)
{
    return !(key.keyboardModifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

// The window's key handler's keys, then every key of every menu item.
std::vector<Key> everyKey()
{
    std::vector<Key> keys;
    for (Qt::Key k : {Qt::Key_Space, Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Home, Qt::Key_End, Qt::Key_Left,
                      Qt::Key_Right, Qt::Key_Up, Qt::Key_Down})
        keys.push_back({QKeyCombination(k), {}});
    const std::function<void(const std::vector<MenuItemDefinition>&)> walk =
        [&](const std::vector<MenuItemDefinition>& items) {
            for (const MenuItemDefinition& item : items) {
                walk(item.items);
                for (const QKeySequence& sequence : keySequences(item)) {
                    const QKeyCombination combination = sequence[0];
                    const auto same = std::find_if(keys.begin(), keys.end(),
                                                   [&](const Key& k) { return k.combination == combination; });
                    if (same != keys.end())
                        same->action = item.action;
                    else
                        keys.push_back({combination, item.action});
                }
            }
        };
    for (const MenuDefinition& menu : mainMenuDefinition(displayName(), Transcription::isAvailable()))
        walk(menu.items);
    return keys;
}

// The text fields' own commands, which go where Qt sends them: the field
// when it can, else the menu item (which hands them to the field).
bool isFieldCommand(const QString& action)
{
    return QStringList{"cut:", "copy:", "paste:", "undo:", "redo:", "selectAll:"}.contains(action);
}

// The window's menu items run nothing: each records that it was chosen,
// and is on whatever validation made of it, so that a key that reaches an
// item is seen to.
struct CommandSpy {
    QStringList heard;
    std::vector<QPointer<QAction>> items;

    explicit CommandSpy(QMenuBar* bar)
    {
        for (QAction* action : bar->findChildren<QAction*>()) {
            if (!action->objectName().endsWith(QLatin1Char(':')))
                continue;
            QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
            QObject::connect(action, &QAction::triggered, [this, action] { heard << action->objectName(); });
            items.push_back(action);
        }
    }
    void enableAll()
    {
        for (QAction* action : items)
            if (action)
                action->setEnabled(true);
    }
};

// Counts the presses of one key that reach a widget.
class PressCounter : public QObject {
public:
    explicit PressCounter(QWidget* widget, QKeyCombination key) : key_(key) { widget->installEventFilter(this); }
    int presses = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->keyCombination() == key_)
            ++presses;
        return false;
    }

private:
    QKeyCombination key_;
};

// What the window's key handler changes: playback, the playhead, the items
// (the delete keys) and the selected title's place (the arrows).
struct Scene {
    bool playing = false;
    std::int64_t playhead = 0;
    std::size_t items = 0;
    double titleX = 0, titleY = 0;
    bool operator==(const Scene&) const = default;
};

// Every popup window that shows, menus and lists' drop-downs aside: each
// must be a popover, which shares the keys of the window it opens from.
struct PopupWatch : QObject {
    QStringList notPopovers;
    PopupWatch() { qApp->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() != QEvent::Show || !widget || widget->windowType() != Qt::Popup || qobject_cast<QMenu*>(widget)
            || qobject_cast<QComboBox*>(widget->parentWidget()))
            return false;
        if (!qobject_cast<Popover*>(widget) && !notPopovers.contains(widget->metaObject()->className()))
            notPopovers << widget->metaObject()->className();
        return false;
    }
};

// The popups that the viewer's and the timeline's buttons open, shown as a
// user opens them; each found while shown.
struct Popup {
    const char* name;
    std::function<void(EditorWindowController&)> open;
    std::function<QWidget*(EditorWindowController&)> shown;
    // Only the fields and colour wells are tried: a key its other controls
    // take acts there (a frame rate chosen with an arrow moves the playhead
    // to the same moment at the new rate).
    bool fieldsOnly = false;
};

const Popup popups[] = {
    {"the project settings popup", [](EditorWindowController& editor) { editor.viewer()->infoButton()->click(); },
     [](EditorWindowController& editor) -> QWidget* {
         ProjectSettingsView* view = editor.viewer()->projectSettings();
         return view && view->isVisible() ? view->window() : nullptr;
     },
     true},
    {"the voiceover popover", [](EditorWindowController& editor) { editor.perform("recordVoiceover:"); },
     [](EditorWindowController& editor) -> QWidget* {
         QWidget* popover = editor.voiceover().popover();
         return popover && popover->isVisible() ? popover : nullptr;
     }},
};

// The popup shown, opened when it is not.
QWidget* openPopup(EditorWindowController& editor, const Popup& popup)
{
    if (QWidget* shown = popup.shown(editor))
        return shown;
    popup.open(editor);
    QWidget* shown = nullptr;
    if (!testing::turnUntil([&] { return (shown = popup.shown(editor)) != nullptr; }))
        return nullptr;
    return shown;
}

using testing::FieldKind;
using testing::focusOn;
using testing::kindOf;
using testing::lineOf;
using testing::Place;
using testing::shownPopovers;
using testing::typesText;
using Movie = testing::InspectedMovie;

// The window with the application's menu bar, active.
struct OpenWindow : QObject {
    DocumentController documents;
    AppDelegate delegate{documents};
    // Gone once closed.
    QPointer<EditorWindow> window;
    // The project as the export sheet showed.
    std::optional<Project> sheetShowed;

    explicit OpenWindow(const Project& project)
    {
        documents.setMenuBarFactory([this] { return delegate.makeMenuBar(); });
        window = documents.openUntitled(project);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        qApp->installEventFilter(this);
    }
    ~OpenWindow() override { delete window.data(); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<ExportSheetController*>(watched) && !sheetShowed)
            sheetShowed = document().project();
        return false;
    }
    EditorWindowController& editor() { return window->controller(); }
    ProjectDocument& document() { return window->document(); }
};

struct KeyWindow : Movie {
    PopupWatch popupsShown;
    OpenWindow f{project};
    CommandSpy spy{f.window->menuBar()};

    KeyWindow()
    {
        const av::CaptureDevice microphone{av::CaptureDevice::Kind::microphone, "usb-1", "Desk Microphone"};
        editor().voiceover().setDevices(testing::scriptedMicrophone(microphone));
    }

    EditorWindowController& editor() { return f.editor(); }
    ProjectDocument& document() { return f.document(); }
    InspectorViewController* inspector() { return f.window->findChild<InspectorViewController*>(); }

    Scene scene()
    {
        const Project& p = document().project();
        Scene s{editor().preview().isPlaying(), editor().playhead(),
                p.clips.size() + p.texts.size() + p.overlays.size() + p.audioClips.size()};
        s.items += p.effects.size();
        for (const Clip& clip : p.clips)
            s.items += clip.transitionOut ? 1 : 0;
        for (const TextOverlay& title : p.texts)
            s.items += title.effects ? title.effects->size() : 0;
        if (const auto at = p.textIndex(titleID)) {
            s.titleX = p.texts[*at].centerX;
            s.titleY = p.texts[*at].centerY;
        }
        return s;
    }

    // The title selected and on screen: each of the window's keys does
    // something there.
    void selectTitle()
    {
        editor().setSelection({Selection::text(titleID)});
        editor().setPlayhead(40);
    }

    std::vector<Place> places()
    {
        std::vector<Place> found = testing::inspectorPlaces(editor(), document(), *this);
        auto* library = f.window->findChild<LibraryViewController*>();
        found.push_back({"the library's search field",
                         [this, library]() -> QWidget* {
                             selectTitle();
                             for (QLineEdit* field : library->findChildren<QLineEdit*>())
                                 if (field->isVisible())
                                     return field;
                             return nullptr;
                         },
                         true});
        found.push_back({"the media grid",
                         [this, library]() -> QWidget* {
                             selectTitle();
                             return library->mediaGrid().view();
                         }});
        found.push_back({"the timecode field",
                         [this]() -> QWidget* {
                             selectTitle();
                             return editor().viewer()->currentField();
                         },
                         true});
        found.push_back({"the timeline",
                         [this]() -> QWidget* {
                             selectTitle();
                             return editor().timeline()->timelineView();
                         }});
        found.push_back({"the viewer",
                         [this]() -> QWidget* {
                             selectTitle();
                             return editor().viewer();
                         }});
        // The fields and controls of the popups, but the Record button,
        // which would record.
        for (const Popup& popup : popups) {
            QWidget* opened = openPopup(editor(), popup);
            if (!opened) {
                ADD_FAILURE() << popup.name << " never opened";
                continue;
            }
            const std::vector<QWidget*> stops = testing::keyboardStops(opened);
            for (std::size_t i = 0; i < stops.size(); ++i) {
                if (qobject_cast<QPushButton*>(stops[i]) && !qobject_cast<ColorWell*>(stops[i]))
                    continue;
                const FieldKind kind = kindOf(stops[i]);
                if (popup.fieldsOnly && !typesText(kind) && kind != FieldKind::colour)
                    continue;
                auto last = std::make_shared<QPointer<QWidget>>(stops[i]);
                found.push_back({std::string(popup.name) + ": " + testing::name(kind) + " " + std::to_string(i) + " ("
                                     + stops[i]->metaObject()->className() + ")",
                                 [this, &popup, i, last]() -> QWidget* {
                                     selectTitle();
                                     QWidget* at = openPopup(editor(), popup);
                                     if (*last && at && (*last)->isVisibleTo(at))
                                         return *last;
                                     const std::vector<QWidget*> again =
                                         at ? testing::keyboardStops(at) : std::vector<QWidget*>{};
                                     *last = i < again.size() ? again[i] : nullptr;
                                     return *last;
                                 },
                                 typesText(kind), true, kind});
            }
            opened->close();
            EXPECT_TRUE(testing::turnUntil([] { return !QApplication::activePopupWidget(); })) << popup.name;
        }
        f.window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(f.window));
        found.push_back({"a title being typed into",
                         [this]() -> QWidget* {
                             CanvasOverlayView* canvas = editor().viewer()->canvas();
                             if (canvas->editingID() != titleID) {
                                 selectTitle();
                                 canvas->beginEditingTitle(titleID, false);
                             }
                             return canvas->textEditor();
                         },
                         true});
        return found;
    }
};

// Closes the colour pickers that are shown; whether there was one.
bool closeColourPickers()
{
    bool shown = false;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* picker = qobject_cast<QColorDialog*>(window); picker && picker->isVisible()) {
            shown = true;
            picker->close();
        }
    return shown;
}

// Every key from every place: a text field, and each control of a popover
// (a window of its own, as the colour wells are), keeps the keys it types
// and edits with, the window's keys among them (BackSpace never deletes a
// clip while a number is typed; Space presses a colour well there, and opens
// its picker); the window's key handler answers its keys everywhere else;
// every other key the menus show reaches its item from everywhere, the
// Ctrl+E that Qt's line field takes for the end of the line on X11 among
// them. The test's field claims every key Qt asks it about before the
// shortcuts, as the line field does with its editing alternates on X11
// (offscreen, Qt uses other bindings), so that a key the fields take is
// seen to be kept from them.
TEST(EditorKeyRouting, EveryKeyReachesItsCommandOrTheFieldFromEveryPlace)
{
    testing::keepEditorWindowFrame(QSize(1400, 900));
    KeyWindow w;
    const std::vector<Key> keys = everyKey();
    ASSERT_GE(keys.size(), 40u);
    const std::vector<Place> places = w.places();
    const int steps = w.document().history().index();
    // Where every key was tried: the inspector's kinds of field, and the
    // places named.
    std::vector<std::string> tried;
    std::vector<FieldKind> kindsTried;
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        // Found afresh and given the keyboard: a panel is made anew when
        // what it shows comes back.
        const auto reach = [&]() -> QWidget* {
            QWidget* target = place.find();
            QWidget* focus = target ? focusOn(target) : nullptr;
            if (!target)
                ADD_FAILURE() << "not found";
            else if (!focus)
                ADD_FAILURE() << "takes no keyboard";
            return focus;
        };
        QWidget* focus = reach();
        if (!focus)
            continue;

        // A value typed and mended: 57, BackSpace.
        if (QLineEdit* line = place.typesText ? lineOf(place.find()) : nullptr) {
            line->selectAll();
            QTest::keyClicks(focus, "57");
            QTest::keyClick(focus, Qt::Key_Backspace);
            EXPECT_EQ(line->text().toStdString(), "5");
        }

        bool allKeys = true;
        for (const Key& key : keys) {
            SCOPED_TRACE(QKeySequence(key.combination).toString().toStdString());
            if (!focus || QApplication::focusWidget() != focus) {
                focus = reach();
                if (!focus) {
                    allKeys = false;
                    break;
                }
            }
            const Scene before = w.scene();
            w.spy.heard.clear();
            w.spy.enableAll();
            // As X11's bindings take Ctrl+E for a line field: the field
            // claims whatever it is asked about.
            struct Claim : QObject {
                bool eventFilter(QObject*, QEvent* event) override
                {
                    if (event->type() == QEvent::ShortcutOverride)
                        event->accept();
                    return false;
                }
            } claim;
            if (place.typesText)
                focus->installEventFilter(&claim);
            PressCounter pressed(focus, key.combination);
            QTest::keyClick(focus, key.combination.key(), key.combination.keyboardModifiers());
            const bool handled = !(w.scene() == before);
            const QStringList heard = w.spy.heard;
            const bool picked = closeColourPickers();

            const bool plain = isPlain(key.combination);
            if ((place.typesText || place.inPopover) && plain) {
                EXPECT_TRUE(heard.isEmpty()) << "the menu's " << heard.join(' ').toStdString() << " ran";
                EXPECT_FALSE(handled) << "the window's key handler answered";
                EXPECT_EQ(pressed.presses, 1) << "the field never had the key";
                if (place.kind == FieldKind::colour) {
                    EXPECT_EQ(picked, key.combination.key() == Qt::Key_Space) << "the well's picker";
                }
            } else if (isWindowKey(key.combination)) {
                EXPECT_TRUE(heard.isEmpty()) << "the menu's " << heard.join(' ').toStdString() << " ran";
                // Up and Down with no title to nudge go on to the view.
                const bool passedOn = (key.combination.key() == Qt::Key_Up || key.combination.key() == Qt::Key_Down)
                                   && pressed.presses == 1;
                EXPECT_TRUE(handled || passedOn) << "the window's key handler never answered";
            } else if (place.typesText && isFieldCommand(key.action)) {
                // The timecode field's Paste goes to the time pasted.
                EXPECT_TRUE((heard == QStringList{key.action}) != (pressed.presses == 1))
                    << "heard " << heard.join(' ').toStdString() << ", the field had it " << pressed.presses
                    << " times";
            } else {
                EXPECT_EQ(heard, QStringList{key.action}) << "the item never ran";
                EXPECT_FALSE(handled) << "the window's key handler answered";
                EXPECT_EQ(pressed.presses, 0) << "the field had the key as well";
            }

            // Space opens a pop-up list, which then has the keys.
            if (auto* box = qobject_cast<QComboBox*>(focus))
                box->hidePopup();
            // Back as it was: what the handler did, or what a control did
            // with a key passed on to it (an arrow choosing the next mode).
            if (handled || picked || (!place.typesText && w.document().history().index() != steps)) {
                while (w.document().history().index() > steps)
                    w.document().undo();
                w.editor().preview().pause();
                focus = nullptr;
            }
        }
        // Return presses a well as Space does, in a popover or not.
        if (place.kind == FieldKind::colour && allKeys && (focus = reach())) {
            QTest::keyClick(focus, Qt::Key_Return);
            EXPECT_TRUE(closeColourPickers()) << "Return never opened the well's picker";
        }
        if (allKeys) {
            tried.push_back(place.name);
            if (place.kind)
                kindsTried.push_back(*place.kind);
        }
        if (QWidget* target = place.find())
            if (target->window()->windowType() == Qt::Popup || qobject_cast<OptionsPopover*>(target->window()))
                target->window()->close();
    }
    for (FieldKind kind : {FieldKind::numberWithPopup, FieldKind::plainNumber, FieldKind::popup, FieldKind::colour})
        EXPECT_NE(std::find(kindsTried.begin(), kindsTried.end(), kind), kindsTried.end())
            << "no " << testing::name(kind) << " field of the inspector was tried";
    for (const char* place : {"title, popover Type: plain number", "the library's search field", "the media grid",
                              "the timecode field", "the timeline", "the viewer", "a title being typed into",
                              "the project settings popup: text", "the project settings popup: colour",
                              "the voiceover popover"})
        EXPECT_NE(std::find_if(tried.begin(), tried.end(),
                               [&](const std::string& name) { return name.find(place) != std::string::npos; }),
                  tried.end())
            << place << " was not tried";
    EXPECT_TRUE(w.popupsShown.notPopovers.isEmpty())
        << "popups that share no keys: " << w.popupsShown.notPopovers.join(", ").toStdString();
}


// A number typed into a field and not yet committed (no Return, the field
// still has the keyboard) counts for a command its keys run: the field's
// edit ends and commits first, so that the project saved, or the one the
// export sheet shows, holds the typed value. From the inspector, from a
// popover it opens, and from the project settings popup.
TEST(EditorKeyRouting, ANumberTypedCountsForTheCommandItsFieldRuns)
{
    testing::keepEditorWindowFrame(QSize(1400, 900));
    struct Field {
        const char* name;
        std::function<QWidget*(EditorWindowController&, const Movie&)> show;
        const char* typed;
        // The value the project holds, as the field shows it.
        std::function<double(const Project&, const Movie&)> value;
    };
    const auto inspectorPanel = [](EditorWindowController& editor) -> QWidget* {
        auto* inspector = editor.window()->findChild<InspectorViewController*>();
        QCoreApplication::processEvents();
        return inspector ? inspector->panel() : nullptr;
    };
    const Field fields[] = {
        {"a clip's Speed",
         [&](EditorWindowController& editor, const Movie& movie) -> QWidget* {
             editor.setSelection({Selection::clip(movie.clip(0).id)});
             editor.window()->findChild<InspectorViewController*>()->speedTool();
             QWidget* panel = inspectorPanel(editor);
             for (auto* field : panel ? panel->findChildren<ScrubbableComboBox*>() : QList<ScrubbableComboBox*>{})
                 if (field->isVisibleTo(panel))
                     return field;
             return nullptr;
         },
         "57", [](const Project& p, const Movie&) { return p.clips[0].speed.value_or(1) * 100; }},
        {"an overlay's Opacity, in its popover",
         [&](EditorWindowController& editor, const Movie& movie) -> QWidget* {
             editor.setSelection({Selection::overlay(movie.overlayID)});
             editor.window()->findChild<InspectorViewController*>()->overlayTool();
             QWidget* panel = inspectorPanel(editor);
             for (QPushButton* button : panel ? panel->findChildren<QPushButton*>() : QList<QPushButton*>{})
                 if (button->accessibleName() == QLatin1String("Opacity and Fades") && button->isVisibleTo(panel))
                     button->click();
             for (OptionsPopover* popover : shownPopovers())
                 if (auto* field = popover->findChild<ScrubbableComboBox*>())
                     return field;
             return nullptr;
         },
         "40",
         [](const Project& p, const Movie& movie) {
             return p.overlays[*p.overlayIndex(movie.overlayID)].opacity * 100;
         }},
        {"the project's Width, in the project settings popup",
         [](EditorWindowController& editor, const Movie&) -> QWidget* {
             QWidget* popup = openPopup(editor, popups[0]);
             ProjectSettingsView* view = popup ? editor.viewer()->projectSettings() : nullptr;
             return view ? view->format()->widthField() : nullptr;
         },
         "1000", [](const Project& p, const Movie&) { return double(p.width); }},
    };
    const auto press = [](Qt::Key key) {
        return [key](OpenWindow&, QWidget* focus) { QTest::keyClick(focus, key, Qt::ControlModifier); };
    };
    // The project as saved, once the command has run.
    const auto saved = [](OpenWindow&, const QString& package) -> std::optional<Project> {
        ProjectDocument saved;
        if (saved.read(package))
            return std::nullopt;
        return saved.project();
    };
    struct Command {
        const char* name;
        std::function<void(OpenWindow&, QWidget* focus)> run;
        // What the command acted on, once it has.
        std::function<std::optional<Project>(OpenWindow&, const QString& package)> actedOn;
        // The field has the keyboard still: nothing the command opened took it.
        bool keepsKeyboard = false;
    };
    const Command commands[] = {
        {"Save", press(Qt::Key_S), saved, true},
        {"Export Video…", press(Qt::Key_E),
         [](OpenWindow& f, const QString&) -> std::optional<Project> {
             if (!f.editor().exportSheet())
                 return std::nullopt;
             return f.sheetShowed;
         }},
        // A saved project keeps its edits as its window closes, however it
        // closes: the menu's Close, the window's own close button.
        {"Close", press(Qt::Key_W), saved},
        {"the window closed", [](OpenWindow& f, QWidget*) { f.window->close(); }, saved},
    };
    for (const Field& field : fields) {
        for (const Command& command : commands) {
            SCOPED_TRACE(std::string(field.name) + ", " + command.name);
            Movie movie;
            OpenWindow f{movie.project};
            QTemporaryDir folder;
            const QString package = folder.filePath(QStringLiteral("Trip.ravelmoss"));
            ASSERT_FALSE(f.document().save(package));
            QWidget* shown = field.show(f.editor(), movie);
            ASSERT_TRUE(shown);
            QWidget* focus = focusOn(shown);
            ASSERT_TRUE(focus);
            QLineEdit* line = lineOf(shown);
            ASSERT_TRUE(line);
            line->selectAll();
            QTest::keyClicks(focus, field.typed);
            ASSERT_EQ(line->text().toStdString(), field.typed);
            const double before = field.value(f.document().project(), movie);
            ASSERT_NE(before, std::stod(field.typed));

            command.run(f, focus);
            const std::optional<Project> acted = command.actedOn(f, package);
            ASSERT_TRUE(acted) << "the command never ran";
            EXPECT_DOUBLE_EQ(field.value(*acted, movie), std::stod(field.typed));
            if (!f.window || !f.window->isVisible())
                continue;
            EXPECT_FALSE(line->isModified()) << "the typing goes on uncommitted";
            if (command.keepsKeyboard) {
                EXPECT_EQ(QApplication::focusWidget(), focus) << "the field lost the keyboard";
            }
            if (QPointer<ExportSheetController> sheet = f.editor().exportSheet()) {
                sheet->cancel();
                EXPECT_TRUE(testing::turnUntil([&] { return sheet.isNull(); })) << "the sheet closes";
            }
            for (OptionsPopover* popover : shownPopovers())
                popover->close();
        }
    }
}

} // namespace
} // namespace keyRoutingTests
} // namespace ravelmoss

/*
 * Builds the real menu bar from its definition and checks what a user would meet there: titles,
 * shortcuts, the effects list, header widths and the command each item sends. The helpers flatten
 * the bar's nested menus into a list of actions and look one up by object name, which holds the
 * command's name. Tests that only read the bar pass a plain QObject as its router; the last one
 * passes a recording router and triggers items. In each test the router is declared before the
 * bar, so it outlives it.
 */
#include "Ravelmoss/document/MainMenu.h"

#include "Ravelmoss/controls/AppStyle.h"

#include "core/model/EffectKind.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace ravelmoss {
namespace mainMenuTests {
namespace {

// Stands in for the application's router. The menu code knows nothing of this class, so perform is
// reached through the meta-object: it has to stay a slot with this name and these parameters, and
// Q_OBJECT needs the .moc included at the end.
class RecordingRouter : public QObject {
    Q_OBJECT
public:
    QStringList heard;
public slots:
    void perform(const QString& action, QAction*) { heard << action; }
};

// Walks depth first, in menu order. An action that opens a submenu is replaced by that submenu's
// items, and separators are dropped, section headers among them, so only actions that can send a
// command are left.
void collect(const QMenu* menu, std::vector<QAction*>& out)
{
    for (QAction* action : menu->actions()) {
        if (action->menu())
            collect(action->menu(), out);
        else if (!action->isSeparator())
            out.push_back(action);
    }
}

std::vector<QAction*> everyAction(QMenuBar& bar)
{
    std::vector<QAction*> actions;
    for (QAction* top : bar.actions())
        collect(top->menu(), actions);
    return actions;
}

QAction* find(QMenuBar& bar, const QString& action)
{
    for (QAction* a : everyAction(bar))
        if (a->objectName() == action)
            return a;
    return nullptr;
}

TEST(MainMenu, NoTwoCommandsShareAShortcut)
{
    // Captions add a command with keys of its own, so both forms of the bar are checked, each
    // against a fresh map.
    for (bool captions : {false, true}) {
        QObject router;
        std::unique_ptr<QMenuBar> bar(buildMenuBar(mainMenuDefinition("Ravelmoss", captions), &router));
        std::map<QString, QString> seen;
        for (QAction* action : everyAction(*bar)) {
            // A disabled item may hold the same keys as another.
            if (!action->isEnabled())
                continue;
            // Alternatives count too: Zoom In enters both Ctrl++ and Ctrl+=, and neither may
            // belong to another command.
            for (const QKeySequence& shortcut : action->shortcuts()) {
                const QString keys = shortcut.toString();
                // Super belongs to the desktop on Linux: a command that needs
                // it can't be reached by its keys.
                EXPECT_FALSE(shortcut[0].keyboardModifiers() & Qt::MetaModifier)
                    << action->text().toStdString() << " needs Super: " << keys.toStdString();
                // emplace leaves an entry that is already there alone, so on a clash the message
                // names the first holder of the keys and then this one.
                auto [it, fresh] = seen.emplace(keys, action->text());
                EXPECT_TRUE(fresh) << keys.toStdString() << " is both " << it->second.toStdString() << " and "
                                   << action->text().toStdString();
            }
        }
        // Keeps the test from passing on a bar that has few shortcuts or none.
        EXPECT_GE(seen.size(), 39u);
    }
}

TEST(MainMenu, ItemsCarryTheirTitlesAndLinuxShortcuts)
{
    QObject router;
    std::unique_ptr<QMenuBar> bar(buildMenuBar(mainMenuDefinition("Ravelmoss", true), &router));
    struct Case {
        const char* action;
        const char* title;
        const char* keys;
    };
    const Case cases[] = {
        {"showAboutPanel:", "About Ravelmoss", ""},
        {"terminate:", "Quit Ravelmoss", "Ctrl+Q"},
        {"newDocument:", "New Project…", "Ctrl+N"},
        {"saveDocument:", "Save…", "Ctrl+S"},
        {"duplicateDocument:", "Duplicate", "Ctrl+Shift+S"},
        {"detachAudio:", "Detach Audio", "Ctrl+Alt+S"},
        {"redo:", "Redo", "Ctrl+Shift+Z"},
        {"addCrossDissolve:", "Add Cross Dissolve", "Ctrl+T"},
        {"addTitle:", "Add Title at Playhead", "Ctrl+Shift+T"},
        {"addOverlay:", "Add as Overlay", "Q"},
        {"addCaptions:", "Add Captions", "Alt+C"},
        {"recordVoiceover:", "Record Voiceover", "Alt+Shift+A"},
        {"togglePlayback:", "Play", "Space"},
        {"goToBeginning:", "Go to Beginning", "Home"},
        {"goToEnd:", "Go to End", "End"},
        {"toggleMediaBrowser:", "Hide Media Browser", "Ctrl+Alt+1"},
        {"toggleTimeline:", "Hide Timeline", "Ctrl+Alt+2"},
        {"toggleCamera:", "Show Live Camera", "Ctrl+Alt+C"},
        {"toggleAudioMeters:", "Hide Audio Meters", "Ctrl+Shift+8"},
        {"toggleFullScreenPreview:", "Full-Screen Preview", "Ctrl+Shift+F"},
        {"checkForUpdates:", "Check for Updates…", ""},
        {"delete:", "Delete", "Del"},
        // + is typed with Shift on most keyboards: the key under it zooms in too.
        {"zoomIn:", "Zoom In", "Ctrl++; Ctrl+="},
    };
    for (const Case& c : cases) {
        QAction* action = find(*bar, QString::fromUtf8(c.action));
        ASSERT_NE(action, nullptr) << c.action;
        EXPECT_EQ(action->text().toStdString(), c.title);
        // The list is joined with "; " in the order the action holds it, so the order of
        // alternatives is checked as well; an action without shortcuts gives an empty string.
        EXPECT_EQ(QKeySequence::listToString(action->shortcuts()).toStdString(), c.keys) << c.action;
    }
    // Nothing fills Help on Linux: a menu that would open on nothing is not there.
    const QStringList menus{"Ravelmoss", "File", "Edit", "Modify", "View", "Window"};
    ASSERT_EQ(bar->actions().size(), menus.size());
    for (int i = 0; i < menus.size(); ++i) {
        EXPECT_EQ(bar->actions()[i]->text(), menus[i]);
        EXPECT_FALSE(bar->actions()[i]->menu()->isEmpty()) << menus[i].toStdString();
    }
}

TEST(MainMenu, ClosedCaptionsOnlyWhenCaptionsCanBeMade)
{
    QObject router;
    std::unique_ptr<QMenuBar> without(buildMenuBar(mainMenuDefinition("Ravelmoss", false), &router));
    EXPECT_EQ(find(*without, "addCaptions:"), nullptr);
    // The submenu has to go too, not just its item, or it would open on nothing.
    EXPECT_EQ(without->findChild<QMenu*>("Closed Captions"), nullptr);
}

// Names such as "Light & Shadow" and "Blur & Glow" keep their ampersand: an
// item's iconText() is its text as the menu shows it, without mnemonic marks;
// section headers show their text as it stands.
TEST(MainMenu, AddEffectListsEveryKindByCategoryWithItsDeclarationIndex)
{
    QObject router;
    std::unique_ptr<QMenuBar> bar(buildMenuBar(mainMenuDefinition("Ravelmoss", false), &router));
    QMenu* effects = bar->findChild<QMenu*>("Add Effect");
    ASSERT_NE(effects, nullptr);
    int headers = 0, items = 0, ampersands = 0;
    for (QAction* action : effects->actions()) {
        ampersands += action->text().contains('&');
        // Headers are separators with text, and the nth must name the nth category: a plain
        // separator in this menu would fail here.
        if (action->isSeparator()) { // a section header
            ASSERT_LT(headers, int(EffectKind::Category::count));
            EXPECT_EQ(action->text().toStdString(), EffectKind::Category::allCases()[headers].rawValue());
            ++headers;
            continue;
        }
        ++items;
        const int tag = action->data().toInt();
        ASSERT_GE(tag, 0);
        ASSERT_LT(tag, int(EffectKind::count));
        const EffectKind kind = EffectKind::allCases()[tag];
        // A literal ampersand has to be doubled in the item's text: "Blur && Glow" gives the
        // iconText "Blur & Glow", while a single one would be taken as a mnemonic mark and
        // dropped.
        EXPECT_EQ(action->iconText().toStdString(), kind.displayName());
    }
    EXPECT_GE(ampersands, 4) << "the catalogue's names with an ampersand are among them";
    EXPECT_EQ(headers, int(EffectKind::Category::count));
    EXPECT_EQ(items, int(EffectKind::count));
}

// A long category name ("Retro Games & Computers") over a column of short
// effect names: the column is as wide as the header needs, in the
// application's style, however many columns the screen's height makes.
TEST(MainMenu, EveryHeaderOfAddEffectShowsWhole)
{
    QObject router;
    std::unique_ptr<QMenuBar> bar(buildMenuBar(mainMenuDefinition("Ravelmoss", false), &router));
    QMenu* effects = bar->findChild<QMenu*>("Add Effect");
    ASSERT_NE(effects, nullptr);
    const std::unique_ptr<QStyle> style(makeAppStyle());
    effects->setStyle(style.get());
    int headers = 0;
    for (QAction* action : effects->actions()) {
        if (!action->isSeparator() || action->text().isEmpty())
            continue;
        ++headers;
        // The style draws a header's text inset by 5 points on each side.
        const int needed = effects->fontMetrics().horizontalAdvance(action->text()) + 2 * 5;
        EXPECT_GE(effects->actionGeometry(action).width(), needed) << action->text().toStdString();
    }
    EXPECT_EQ(headers, int(EffectKind::Category::count));
    // setStyle takes no ownership, and the style, declared after the bar, is destroyed before it:
    // the menu must let go of it first. An ASSERT added after setStyle could return past this
    // line.
    effects->setStyle(nullptr);
}

TEST(MainMenu, CommandsReachTheRouterByName)
{
    RecordingRouter router;
    std::unique_ptr<QMenuBar> bar(buildMenuBar(mainMenuDefinition("Ravelmoss", false), &router));
    find(*bar, "splitClip:")->trigger();
    find(*bar, "saveDocument:")->trigger();
    // Compared with no turn of the event loop, so the commands must arrive during trigger(), in
    // order; trigger() sends nothing for a disabled item, so both must be enabled in a new bar.
    EXPECT_EQ(router.heard, (QStringList{"splitClip:", "saveDocument:"}));
}

} // namespace
} // namespace mainMenuTests
} // namespace ravelmoss

#include "MainMenuTests.moc"

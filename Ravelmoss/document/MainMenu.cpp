/*
 * Describes the menu bar as plain data, then turns that data into Qt menus. mainMenuDefinition
 * assembles the menus, and buildMenuBar walks them, calling fill for the items and keySequences
 * for their shortcuts. A triggered item reaches the router only as its action string and its
 * QAction, so that string must match what the router expects. isApplicationCommand answers from a
 * separate table, so an application command's name stands in both places and has to be changed in
 * both.
 */
#include "Ravelmoss/document/MainMenu.h"

#include "Ravelmoss/controls/MenuText.h"
#include "Ravelmoss/document/CommandReach.h"
#include "Ravelmoss/document/TextFieldCommands.h"
#include "core/model/EffectKind.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <iterator>

namespace ravelmoss {

namespace {

using Item = MenuItemDefinition;

// With only a key given, the modifier is command, so "n" ends up as Ctrl+N. An item without a key
// carries command too, which has no effect because keySequences skips empty keys.
Item cmd(const char* title, const char* action, const char* key = "", unsigned modifiers = command)
{
    return {Item::Kind::command, QString::fromUtf8(title), QString::fromUtf8(action), QString::fromUtf8(key),
            modifiers};
}

Item submenu(const char* title, std::vector<Item> items)
{
    // The fields are filled by position, in the order MenuItemDefinition declares them: the 0 is
    // the tag, and the items follow it. Reordering that struct's fields would break these lists.
    return {Item::Kind::submenu, QString::fromUtf8(title), {}, {}, noModifier, 0, std::move(items)};
}

// Every category in order, each with its header and its kinds by display
// name; an item's tag is the kind's place in declaration order.
Item effectSubmenu()
{
    std::vector<Item> items;
    for (EffectKind::Category category : EffectKind::Category::allCases()) {
        // The header goes in before any kind is looked at, so a category that no kind belongs to
        // would still show one.
        items.push_back({Item::Kind::header, QString::fromUtf8(category.rawValue().data(), category.rawValue().size()),
                         {}, {}, noModifier});
        // Walking the name-ordered list once for each category keeps the kinds alphabetical under
        // their own header.
        for (EffectKind kind : EffectKind::byName()) {
            if (kind.category() != category)
                continue;
            // The title is set afterwards because the display name comes as a pointer and a
            // length, while cmd reads its title up to a terminating null.
            Item item = cmd("", "addEffectFromMenu:");
            item.title = QString::fromUtf8(kind.displayName().data(), kind.displayName().size());
            item.tag = static_cast<int>(static_cast<EffectKind::Value>(kind));
            items.push_back(std::move(item));
        }
    }
    return {Item::Kind::submenu, QStringLiteral("Add Effect"), {}, {}, noModifier, 0, std::move(items)};
}

} // namespace

// The menus come back in the order they stand in the bar. The name serves four times: as the first
// menu's title and in its About, Hide and Quit items. These start with an empty title because cmd
// takes a C string and the name is a QString.
std::vector<MenuDefinition> mainMenuDefinition(const QString& name, bool captionsAvailable)
{
    const Item sep = Item::separator();

    // Hiding other applications and the Services menu have no counterpart on
    // a Linux desktop; "Hide" minimises the application's windows.
    Item about = cmd("", "showAboutPanel:");
    about.title = QStringLiteral("About ") + name;
    Item hide = cmd("", "hide:", "h");
    hide.title = QStringLiteral("Hide ") + name;
    Item quit = cmd("", "terminate:", "q");
    quit.title = QStringLiteral("Quit ") + name;
    MenuDefinition application{name, {about, cmd("Check for Updates…", "checkForUpdates:"), sep, hide,
                                cmd("Show All", "unhideAllApplications:"), sep, quit}};

    MenuDefinition file{QStringLiteral("File"),
                  {cmd("New Project…", "newDocument:", "n"), cmd("Open…", "openDocument:", "o"),
                   submenu("Open Recent", {cmd("Clear Menu", "clearRecentDocuments:")}), sep,
                   cmd("Close", "performClose:", "w"), cmd("Save…", "saveDocument:", "s"),
                   cmd("Duplicate", "duplicateDocument:", "s", shift | command),
                   cmd("Rename…", "renameDocument:"), cmd("Move To…", "moveDocument:"),
                   cmd("Revert to Saved", "revertDocumentToSaved:"), sep,
                   cmd("Import Media…", "importMedia:", "i"), cmd("Export Video…", "exportVideo:", "e")}};

    // A vector of its own, unlike the other menus, because the captions submenu may be added and
    // the effects always follow it.
    std::vector<Item> edit{cmd("Undo", "undo:", "z"),
                           cmd("Redo", "redo:", "z", shift | command),
                           sep,
                           cmd("Cut", "cut:", "x"),
                           cmd("Copy", "copy:", "c"),
                           cmd("Paste", "paste:", "v"),
                           cmd("Copy Style", "copyStyle:", "c", shift | command),
                           cmd("Paste Style", "pasteStyle:", "v", shift | command),
                           // The key the editor window deletes with, shown beside the item; the window
                           // claims it first where no text field has the focus.
                           cmd("Delete", "delete:", "delete", noModifier),
                           sep,
                           cmd("Select All", "selectAll:", "a"),
                           cmd("Deselect All", "deselectAll:", "a", shift | command),
                           sep,
                           cmd("Add Cross Dissolve", "addCrossDissolve:", "t"),
                           // Control-T elsewhere; Super is the desktop's here.
                           cmd("Add Title at Playhead", "addTitle:", "t", shift | command),
                           cmd("Add as Overlay", "addOverlay:", "q", noModifier)};
    // Availability is read only while the definition is built. If it changes later, a new
    // definition and a new bar are needed to show or drop this submenu.
    if (captionsAvailable)
        edit.push_back(submenu("Closed Captions", {cmd("Add Captions", "addCaptions:", "c", option), sep}));
    edit.push_back(effectSubmenu());

    MenuDefinition modify{QStringLiteral("Modify"),
                    {cmd("Split Clip at Playhead", "splitClip:", "b"), cmd("Detach Transition", "removeTransition:"),
                     sep, cmd("Add Freeze Frame", "addFreezeFrame:", "f", option),
                     cmd("Trim Freeze Frames", "trimFreezeFrames:"), sep,
                     // Control-Shift-S elsewhere; Ctrl+Shift+S is Duplicate.
                     cmd("Detach Audio", "detachAudio:", "s", option | command),
                     cmd("Record Voiceover", "recordVoiceover:", "a", shift | option)}};

    Item zoomIn = cmd("Zoom In", "zoomIn:", "+");
    zoomIn.alternateKey = QStringLiteral("=");
    MenuDefinition view{QStringLiteral("View"),
                  {cmd("Play", "togglePlayback:", " ", noModifier),
                   cmd("Go to Beginning", "goToBeginning:", "home", noModifier),
                   cmd("Go to End", "goToEnd:", "end", noModifier),
                   cmd("Loop Playback", "toggleLoopPlayback:", "l"), sep, zoomIn,
                   cmd("Zoom Out", "zoomOut:", "-"), cmd("Zoom to Fit", "zoomToFit:", "0"), sep,
                   // Control-Command-1 and -2 elsewhere.
                   cmd("Hide Media Browser", "toggleMediaBrowser:", "1", option | command),
                   cmd("Hide Timeline", "toggleTimeline:", "2", option | command),
                   cmd("Show Live Camera", "toggleCamera:", "c", option | command),
                   cmd("Hide Audio Meters", "toggleAudioMeters:", "8", shift | command), sep,
                   cmd("Full-Screen Preview", "toggleFullScreenPreview:", "f", shift | command)}};

    MenuDefinition window{QStringLiteral("Window"),
                    {cmd("Minimize", "performMiniaturize:", "m"), cmd("Zoom", "performZoom:"), sep,
                     cmd("Bring All to Front", "arrangeInFront:")}};

    return {application, file, {QStringLiteral("Edit"), std::move(edit)}, modify, view, window,
            {QStringLiteral("Help"), {}}};
}

// The key gives one Qt key code and the modifiers are bits laid over it. Detach Audio has "s" with
// option | command, 4 + 1 = 5: the bits for 1 and 4 are set and the one for 2 is not, so it
// becomes Ctrl+Alt+S.
QKeySequence keySequence(const QString& key, unsigned modifiers)
{
    // No key means no shortcut, whatever the modifiers say.
    if (key.isEmpty())
        return {};
    int code = 0;
    // The named keys and the space are matched exactly, in lower case. Anything else is
    // upper-cased and parsed by Qt, and only the key of the first combination is kept: "z" gives
    // Key_Z.
    if (key == QLatin1String("home"))
        code = Qt::Key_Home;
    else if (key == QLatin1String("end"))
        code = Qt::Key_End;
    else if (key == QLatin1String("delete"))
        code = Qt::Key_Delete;
    else if (key == QLatin1String(" "))
        code = Qt::Key_Space;
    else
        code = QKeySequence(key.toUpper())[0].key();
    // Command is Ctrl and option Alt; no two commands share a sequence (a
    // test walks the whole menu bar and an editor window to keep it so).
    int mods = 0;
    if (modifiers & command)
        mods |= Qt::CTRL;
    if (modifiers & shift)
        mods |= Qt::SHIFT;
    if (modifiers & option)
        mods |= Qt::ALT;
    return QKeySequence(code | mods);
}

// Zoom In yields Ctrl++ and then Ctrl+=. The order matters, since QAction treats the first
// shortcut as the primary one. An item with neither key yields an empty list.
QList<QKeySequence> keySequences(const MenuItemDefinition& item)
{
    QList<QKeySequence> sequences;
    for (const QString& key : {item.key, item.alternateKey})
        if (!key.isEmpty())
            sequences << keySequence(key, item.modifiers);
    return sequences;
}

namespace {

// The application's own commands, with what each changes. None reaches into
// a project, so none ends typing into a title: the router hands them to no
// editor (a window that Quit closes ends its typing as it goes).
struct ApplicationCommand {
    const char* name;
    CommandReach reach;
};
constexpr ApplicationCommand applicationCommands[] = {
    {"newDocument:", CommandReach::opens},       {"openDocument:", CommandReach::opens},
    {"clearRecentDocuments:", CommandReach::outside}, {"showAboutPanel:", CommandReach::opens},
    {"checkForUpdates:", CommandReach::opens},   {"terminate:", CommandReach::windows},
    {"hide:", CommandReach::windows},            {"unhideAllApplications:", CommandReach::windows},
    {"arrangeInFront:", CommandReach::windows}};
// Checked while compiling, so a new entry whose reach doesn't keep title typing stops the build.
static_assert(std::all_of(std::begin(applicationCommands), std::end(applicationCommands),
                          [](const ApplicationCommand& c) { return keepsTitleTyping(c.reach); }),
              "an application command that edits would have to end the active window's typing first");

} // namespace

// The whole name must match, case and trailing colon included: "newDocument:" is found,
// "newDocument" is not.
bool isApplicationCommand(const QString& action)
{
    return std::any_of(std::begin(applicationCommands), std::end(applicationCommands),
                       [&](const ApplicationCommand& c) { return action == QLatin1String(c.name); });
}

namespace {

// Adds the items in order and calls itself for submenus, so they can nest to any depth. The object
// names keep the raw title or action, while literalMenuText prepares only the text shown; code
// that looks up a menu or action by name should use the raw form.
void fill(QMenu* menu, const std::vector<MenuItemDefinition>& items, QObject* router)
{
    for (const MenuItemDefinition& item : items) {
        switch (item.kind) {
        case MenuItemDefinition::Kind::separator:
            menu->addSeparator();
            break;
        case MenuItemDefinition::Kind::header:
            menu->addSection(item.title);
            break;
        case MenuItemDefinition::Kind::submenu: {
            QMenu* sub = menu->addMenu(literalMenuText(item.title));
            sub->setObjectName(item.title);
            fill(sub, item.items, router);
            break;
        }
        case MenuItemDefinition::Kind::command: {
            QAction* action = menu->addAction(literalMenuText(item.title));
            action->setObjectName(item.action);
            // The router can read the tag back from the action it is handed. Commands that set
            // none store 0.
            action->setData(item.tag);
            action->setShortcuts(keySequences(item));
            // Copied because the lambda outlives this call, and the definition may be gone by the
            // time the item is triggered.
            const QString name = item.action;
            // The router is the connection's context object, so Qt drops the connection when the
            // router is destroyed and the captured pointer is not used after that.
            QObject::connect(action, &QAction::triggered, router, [router, name, action] {
                // The slot is looked up by name at run time, so the compiler can't check it. The
                // router needs an invokable perform taking a QString and a QAction*, in that
                // order. Choosing Undo calls it with "undo:" and the Undo action.
                QMetaObject::invokeMethod(router, "perform", Q_ARG(QString, name), Q_ARG(QAction*, action));
            });
            break;
        }
        }
    }
}

} // namespace

QMenuBar* buildMenuBar(const std::vector<MenuDefinition>& menus, QObject* router)
{
    // Made without a parent, so the caller takes ownership. The menus added below belong to the
    // bar and go with it.
    auto* bar = new QMenuBar;
    for (const MenuDefinition& menuDefinition : menus) {
        // Help is filled by the system elsewhere; nothing fills it here, and
        // a menu that opens on nothing is not shown.
        if (menuDefinition.items.empty())
            continue;
        QMenu* menu = bar->addMenu(literalMenuText(menuDefinition.title));
        menu->setObjectName(menuDefinition.title);
        fill(menu, menuDefinition.items, router);
    }
    // Called after the loop, so that the bar it receives already holds its menus and actions.
    validateTextFieldCommands(bar);
    return bar;
}

} // namespace ravelmoss

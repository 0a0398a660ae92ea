// The editor's command table against the menu bar: every command a menu
// item sends has exactly one handler, so none is dead and none is handled
// twice.

#include "Ravelmoss/editor/EditorActions.h"
#include "Ravelmoss/editor/EditorWindow.h"
#include "Ravelmoss/document/MainMenu.h"
#include "Ravelmoss/document/TextFieldCommands.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace ravelmoss {
namespace {

void collectCommands(const std::vector<MenuItemDefinition>& items, std::vector<QString>& names)
{
    for (const MenuItemDefinition& item : items) {
        if (item.kind == MenuItemDefinition::Kind::command)
            names.push_back(item.action);
        collectCommands(item.items, names);
    }
}

TEST(EditorActions, EveryMainMenuCommandIsClaimedExactlyOnce)
{
    // Cut, Copy and Paste act on the focused text or timecode field.
    std::vector<QString> names;
    for (const MenuDefinition& menu : mainMenuDefinition(QStringLiteral("Ravelmoss"), true))
        collectCommands(menu.items, names);
    ASSERT_GT(names.size(), 40u);
    for (const QString& name : names) {
        int claims = isApplicationCommand(name) + EditorWindow::windowCommands().contains(name) +
                     isTextFieldCommand(name);
        for (const EditorAction& action : editorActions())
            claims += name == QLatin1String(action.name);
        EXPECT_EQ(claims, 1) << name.toStdString();
    }
    // Commands only the toolbar and the panes send are named once as well.
    std::set<std::string> seen;
    for (const EditorAction& action : editorActions()) {
        EXPECT_TRUE(seen.insert(action.name).second) << action.name;
        EXPECT_TRUE(action.perform) << action.name;
        EXPECT_EQ(editorAction(QString::fromUtf8(action.name)), &action);
    }
    EXPECT_EQ(editorAction(QStringLiteral("saveDocument:")), nullptr);
}

} // namespace
} // namespace ravelmoss

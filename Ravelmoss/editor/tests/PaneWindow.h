#pragma once

#include "EditorFixtures.h"
#include "Ravelmoss/document/AppDelegate.h"
#include "Ravelmoss/document/DocumentController.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/editor/EditorWindow.h"
#include "Ravelmoss/editor/EditorWindowController.h"

#include <QSettings>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace ravelmoss::testing {

// The frame the next editor window opens with, as a window the user left at
// that size keeps it. A test that needs room for its panes asks for it here
// instead of relying on a window an earlier test left behind.
inline void keepEditorWindowFrame(QSize size)
{
    QWidget frame;
    frame.resize(size);
    QSettings().setValue(QStringLiteral("EditorWindow"), frame.saveGeometry());
}

// An open, active window on the two-clip project (media first.mov,
// second.mov, music.m4a and still.png at positions 0 to 3; clips 0 ..< 60 and
// 60 ..< 120), or on a project of the test's own.
struct PaneWindow : TwoClipProject {
    DocumentController documents;
    // Routes the menu bar's commands as the application does, when the
    // window has the application's menu bar.
    std::unique_ptr<AppDelegate> delegate;
    EditorWindow* window = nullptr;

    PaneWindow() { open(project); }
    explicit PaneWindow(const Project& own) { open(own); }
    // With the application's menu bar: its key equivalents run the commands.
    struct WithMenuBar {};
    explicit PaneWindow(WithMenuBar) : delegate(std::make_unique<AppDelegate>(documents))
    {
        documents.setMenuBarFactory([this] { return delegate->makeMenuBar(); });
        open(project);
    }
    PaneWindow(WithMenuBar, const Project& own) : delegate(std::make_unique<AppDelegate>(documents))
    {
        documents.setMenuBarFactory([this] { return delegate->makeMenuBar(); });
        open(own);
    }
    ~PaneWindow() { delete window; }

    EditorWindowController& editor() { return window->controller(); }
    ProjectDocument& document() { return window->document(); }
    QString undoName() { return document().history().undoText(); }

private:
    void open(const Project& shown)
    {
        window = documents.openUntitled(shown);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    }
};

} // namespace ravelmoss::testing

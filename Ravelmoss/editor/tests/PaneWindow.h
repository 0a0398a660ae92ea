#pragma once

#include "EditorFixtures.h"
#include "Ravelmoss/document/DocumentController.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/editor/EditorWindow.h"
#include "Ravelmoss/editor/EditorWindowController.h"

#include <QTest>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace ravelmoss::testing {

// An open, active window on the two-clip project (media first.mov,
// second.mov, music.m4a and still.png at positions 0 to 3; clips 0 ..< 60 and
// 60 ..< 120), or on a project of the test's own.
struct PaneWindow : TwoClipProject {
    DocumentController documents;
    EditorWindow* window = nullptr;

    PaneWindow() { open(project); }
    explicit PaneWindow(const Project& own) { open(own); }
    ~PaneWindow() { delete window; }

    EditorWindowController& editor() { return window->controller(); }
    ProjectDocument& document() { return window->document(); }
    QString undoName() { return document().undoStack().undoText(); }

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

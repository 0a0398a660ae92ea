#include "Ravelmoss/editor/EditorWindow.h"

#include "Ravelmoss/document/DocumentController.h"
#include "Ravelmoss/document/FilePanels.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/document/ProjectPackage.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QDir>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

#include <gtest/gtest.h>

namespace ravelmoss {
namespace {

namespace fs = std::filesystem;

std::int64_t widthIn(const QString& package)
{
    auto project = readProjectPackage(package.toStdString());
    return project ? project.value().width : -1;
}

void setWidth(EditorWindow& window, std::int64_t width)
{
    window.document().edit("Change Width", std::nullopt, [&](Project& p) { p.width = width; });
}

// Closes the window without a question, its edits the test's own.
void closeQuietly(QPointer<EditorWindow>& window)
{
    if (!window)
        return;
    window->setClosePrompt([](QWidget*, const EditorWindow::CloseQuestion&) { return EditorWindow::CloseAnswer::discard; });
    window->document().setChangedPackagePrompt([](const QString&) { return ProjectDocument::ChangedPackageAnswer::revert; });
    window->close();
    EXPECT_TRUE(testing::turnUntil([&] { return !window; })) << "the window stays";
}

// Renamed in the file manager while open: the window names the project by
// its new name as soon as the rename is done, Open Recent lists it there,
// and Save writes it there, making nothing under the old name. Opened again
// where it now is, even after a rename further up its path that no watch
// sees, it is the same window that comes forward.
TEST(MovedProjectWindow, ARenamedProjectIsNamedListedAndSavedWhereItNowIs)
{
    QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkdir("Projects"));
    const QString before = folder.filePath("Projects/Draft.ravelmoss");
    const QString after = folder.filePath("Projects/Final.ravelmoss");
    ASSERT_FALSE(writeProjectPackage(before.toStdString(), Project(640, 360, 30)));
    DocumentController documents;
    QString error;
    QPointer<EditorWindow> window = documents.openDocument(before, &error);
    ASSERT_TRUE(window) << error.toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    fs::rename(before.toStdString(), after.toStdString());
    EXPECT_TRUE(testing::turnUntil([&] { return window->windowTitle().startsWith("Final"); }))
        << "the window still says " << window->windowTitle().toStdString();
    EXPECT_EQ(documents.recentDocuments().value(0).toStdString(), after.toStdString());
    EXPECT_FALSE(documents.recentDocuments().contains(before));

    setWidth(*window, 320);
    ASSERT_TRUE(window->save());
    EXPECT_FALSE(fs::exists(before.toStdString())) << "the old name is not made again";
    EXPECT_EQ(widthIn(after), 320);
    EXPECT_FALSE(window->isWindowModified());

    ASSERT_TRUE(QDir(folder.path()).rename("Projects", "Done"));
    const QString moved = folder.filePath("Done/Final.ravelmoss");
    EXPECT_EQ(documents.openDocument(moved), window.data()) << "a second window on one package";
    EXPECT_EQ(window->document().filePath().toStdString(), moved.toStdString());
    closeQuietly(window);
}

// Deleted while open: the save says so and offers Save As, once from the
// autosave, and again each time the user saves or closes, one question at
// a time; the project is never made again where it was.
TEST(MovedProjectWindow, ADeletedProjectIsSaidOnSaveWithSaveAsOffered)
{
    QTemporaryDir folder;
    const QString opened = folder.filePath("Trip.ravelmoss");
    const QString chosen = folder.filePath("Kept.ravelmoss");
    ASSERT_FALSE(writeProjectPackage(opened.toStdString(), Project(640, 360, 30)));
    DocumentController documents;
    QPointer<EditorWindow> window = documents.openDocument(opened);
    ASSERT_TRUE(window);
    fs::remove_all(opened.toStdString());
    setWidth(*window, 320);

    const QString gone =
        "The project \u201CTrip.ravelmoss\u201D couldn't be saved because it is no longer where it was opened.";
    QStringList told;
    bool saveElsewhere = false;
    window->setGonePackagePrompt([&](QWidget*, const QString& text, const QString& informativeText) {
        told << text;
        EXPECT_TRUE(informativeText.contains("somewhere else"));
        return saveElsewhere;
    });
    QStringList closeQuestions;
    window->setClosePrompt([&](QWidget*, const EditorWindow::CloseQuestion& question) {
        closeQuestions << question.text;
        EXPECT_EQ(question.saveButton, "Save As\u2026");
        return EditorWindow::CloseAnswer::cancel;
    });
    int panels = 0;
    FileChooser chooser;
    chooser.chooseSaveLocation = [&](QWidget*, const QString&, const QString&, const QString&) {
        ++panels;
        return chosen;
    };
    ScopedFileChooser answering(chooser);

    window->autosaveNow();
    EXPECT_EQ(told, QStringList{gone});
    window->autosaveNow();
    EXPECT_EQ(told.size(), 1) << "the autosave says it once";
    window->close();
    EXPECT_EQ(closeQuestions, QStringList{gone}) << "closing asks where to save, one question";
    EXPECT_EQ(told.size(), 1);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(fs::exists(opened.toStdString())) << "the project is not made again where it was";
    EXPECT_TRUE(window->isWindowModified());

    saveElsewhere = true;
    EXPECT_TRUE(window->save());
    EXPECT_EQ(told.size(), 2) << "Save says it again";
    EXPECT_EQ(panels, 1) << "and Save As follows";
    EXPECT_FALSE(fs::exists(opened.toStdString()));
    EXPECT_EQ(widthIn(chosen), 320);
    EXPECT_TRUE(window->windowTitle().startsWith("Kept"));
    EXPECT_FALSE(window->isWindowModified());
    closeQuietly(window);
}

// Another instance saved over the package: the question about it comes
// once, whatever turns while it is open (the autosave of the edit), and a
// declined question is not asked again by the autosave nor followed by
// another when the window closes.
TEST(MovedProjectWindow, TheQuestionAboutAProjectChangedElsewhereIsAskedOnce)
{
    using Answer = ProjectDocument::ChangedPackageAnswer;
    QTemporaryDir folder;
    const QString path = folder.filePath("Trip.ravelmoss");
    ASSERT_FALSE(writeProjectPackage(path.toStdString(), Project(640, 360, 30)));
    DocumentController documents;
    QPointer<EditorWindow> window = documents.openDocument(path);
    ASSERT_TRUE(window);
    {
        ProjectDocument other;
        ASSERT_FALSE(other.read(path));
        other.edit("Change Width", std::nullopt, [](Project& p) { p.width = 100; });
        ASSERT_FALSE(other.save(path));
    }
    setWidth(*window, 320);

    int asked = 0;
    Answer answer = Answer::cancel;
    window->document().setChangedPackagePrompt([&](const QString&) {
        ++asked;
        // The question's event loop turns, and the edit's autosave comes due.
        window->autosaveNow();
        return answer;
    });
    int closeAsked = 0;
    window->setClosePrompt([&](QWidget*, const EditorWindow::CloseQuestion&) {
        ++closeAsked;
        return EditorWindow::CloseAnswer::discard;
    });

    EXPECT_FALSE(window->save());
    EXPECT_EQ(asked, 1);
    window->autosaveNow();
    EXPECT_EQ(asked, 1) << "declined, the autosave asks no more";
    window->close();
    EXPECT_EQ(asked, 2) << "closing asks";
    EXPECT_EQ(closeAsked, 0) << "and asks nothing more about the same package";
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible()) << "Cancel keeps the window";
    EXPECT_EQ(widthIn(path), 100);

    answer = Answer::revert;
    window->close();
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(testing::turnUntil([&] { return !window; })) << "reverted, the window closes";
    EXPECT_EQ(widthIn(path), 100);
}

} // namespace
} // namespace ravelmoss

// A window may keep its panes after its controller is deleted (here the
// controller is deleted on its own, before the window): library, viewer,
// inspector and canvas then take resizes, clicks, drags, keys, their own
// timers and the notifications they listen to without reaching into the
// controller that is gone, and commit nothing.

#include "Ravelmoss/editor/EditorWindowController.h"

#include "EditorFixtures.h"
#include "Ravelmoss/canvas/CanvasOverlayView.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/inspector/InspectorPanel.h"
#include "Ravelmoss/inspector/InspectorViewController.h"
#include "Ravelmoss/library/LibraryViewController.h"
#include "Ravelmoss/library/RenderedIcons.h"
#include "Ravelmoss/library/Thumbnailer.h"
#include "Ravelmoss/viewer/EnginePreview.h"
#include "Ravelmoss/viewer/ViewerViewController.h"
#include "core/media/MediaCatalog.h"
#include "platform/foundation/NotificationCenter.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QMainWindow>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace ravelmoss {
namespace {

using testing::TwoClipProject;

// Closes whatever menu, popover or dialog a click opens, so that no nested
// event loop waits for a person.
class PopupCloser {
public:
    PopupCloser()
    {
        QObject::connect(&timer_, &QTimer::timeout, [] {
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        timer_.start(20);
    }

private:
    QTimer timer_;
};

void settle(int milliseconds)
{
    QTest::qWait(milliseconds);
}

// Every visible button clicked, every slider and scrubbable field dragged,
// and a few keys pressed on the pane and on each of its focusable children.
void pokeEverything(QWidget* pane)
{
    std::vector<QPointer<QWidget>> targets;
    for (QWidget* child : pane->findChildren<QWidget*>())
        targets.emplace_back(child);
    for (const QPointer<QWidget>& target : targets) {
        if (!target || !target->isVisible() || !target->isEnabled())
            continue;
        const QPoint middle = target->rect().center();
        if (qobject_cast<QAbstractButton*>(target.data())) {
            QTest::mouseClick(target.data(), Qt::LeftButton, {}, middle);
        } else if (qobject_cast<QAbstractSlider*>(target.data()) ||
                   QString(target->metaObject()->className()).contains("Scrubbable")) {
            QTest::mousePress(target.data(), Qt::LeftButton, {}, middle);
            if (target)
                QTest::mouseMove(target.data(), middle + QPoint(12, 0));
            if (target)
                QTest::mouseRelease(target.data(), Qt::LeftButton, {}, middle + QPoint(12, 0));
        }
        if (target && target->focusPolicy() != Qt::NoFocus)
            for (Qt::Key key : {Qt::Key_Space, Qt::Key_Right, Qt::Key_Backspace})
                if (target)
                    QTest::keyClick(target.data(), key);
        settle(1);
    }
}

TEST(EditorWindowController, EveryPaneOutlivesItsController)
{
    TwoClipProject two;
    Project project = two.project;
    TextOverlay title = TitlePreset::all().front().make(30, 30);
    const UUID titleID = title.id;
    project.addTitle(title);
    ProjectDocument document;
    document.setInitialProject(project);
    QMainWindow window;
    window.resize(1280, 820);
    auto editor = std::make_unique<EditorWindowController>(&document, &window, std::make_unique<EnginePreview>());
    editor->setUp();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QPointer<LibraryViewController> library = editor->library();
    QPointer<ViewerViewController> viewer = editor->viewer();
    ASSERT_TRUE(library && viewer);
    QPointer<InspectorViewController> inspector = viewer->findChild<InspectorViewController*>();
    QPointer<CanvasOverlayView> canvas = viewer->canvas();
    ASSERT_TRUE(inspector && canvas);
    // The title selected on its frames: the inspector shows its panel and
    // the canvas its handles.
    editor->setPlayhead(40);
    editor->setSelection({Selection::text(titleID)});
    settle(50);
    ASSERT_TRUE(inspector->panel());

    editor.reset();
    PopupCloser closer;
    const int undoSteps = document.history().count();

    window.resize(1000, 700);
    settle(20);
    for (QWidget* pane : {static_cast<QWidget*>(library.data()), static_cast<QWidget*>(viewer.data())}) {
        ASSERT_TRUE(pane);
        pane->resize(pane->width() - 40, pane->height() - 30);
    }
    settle(20);

    // First the title's panel, while the inspector still shows it (with the
    // editor gone it collapses at its next refresh, nothing being selected).
    ASSERT_TRUE(inspector && inspector->isVisible() && inspector->panel());
    pokeEverything(inspector->panel());
    if (inspector)
        pokeEverything(inspector);

    // The canvas: a drag over the middle of the picture (where the title
    // stands), a double click that would start typing, and keys.
    ASSERT_TRUE(canvas);
    const QPoint centre = canvas->rect().center();
    QTest::mousePress(canvas.data(), Qt::LeftButton, {}, centre);
    QTest::mouseMove(canvas.data(), centre + QPoint(30, 20));
    QTest::mouseRelease(canvas.data(), Qt::LeftButton, {}, centre + QPoint(30, 20));
    QTest::mouseDClick(canvas.data(), Qt::LeftButton, {}, centre);
    QTest::keyClicks(canvas.data(), "hello");
    QTest::keyClick(canvas.data(), Qt::Key_Escape);

    for (QWidget* pane : {static_cast<QWidget*>(library.data()), static_cast<QWidget*>(viewer.data())})
        if (pane)
            pokeEverything(pane);

    // What the panes listen to besides the controller.
    auto& notifications = foundation::NotificationCenter::defaultCenter();
    notifications.post(std::string(MediaCatalog::didChange), &document.catalog());
    notifications.post(Thumbnailer::didLoad, nullptr);
    notifications.post(RenderedIcons::didLoad, nullptr);
    settle(300); // the panes' own timers: lingering handles, thumbnails, the meter

    for (QWidget* pane : {static_cast<QWidget*>(library.data()), static_cast<QWidget*>(inspector.data()),
                          static_cast<QWidget*>(viewer.data()), static_cast<QWidget*>(canvas.data())}) {
        ASSERT_TRUE(pane) << "a pane went away with the controller";
        if (pane->isVisible()) {
            EXPECT_FALSE(pane->grab().isNull()) << pane->metaObject()->className();
        }
    }
    EXPECT_EQ(document.project(), project) << "a pane without its editor commits nothing";
    EXPECT_EQ(document.history().count(), undoSteps);
}

} // namespace
} // namespace ravelmoss

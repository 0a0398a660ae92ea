#pragma once

// An inspector over the sample project in a shown window, on a clock the
// test moves by hand, with the ways a user changes its controls.

#include "InspectorTestSupport.h"

#include "Ravelmoss/controls/ScrubbableComboBox.h"
#include "Ravelmoss/controls/Scrubbable.h"
#include "Ravelmoss/inspector/InspectorViewController.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

namespace ravelmoss::testing {

struct InspectorFixture : ::testing::Test {
    SampleProject sample;
    std::chrono::system_clock::time_point now{std::chrono::hours(1000)};
    std::shared_ptr<FakeEditor> editor = std::make_shared<FakeEditor>();
    QWidget window;
    InspectorViewController* inspector;
    QLineEdit* elsewhere;

    InspectorFixture()
    {
        editor->doc = std::make_unique<ProjectDocument>([this] { return now; });
        editor->doc->setInitialProject(sample.project);
        inspector = new InspectorViewController(editor);
        elsewhere = new QLineEdit;
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(elsewhere);
        layout->addWidget(inspector);
        // The document's notice comes back as a refresh, as the editor does it.
        QObject::connect(editor->doc.get(), &ProjectDocument::projectDidChange, inspector,
                         &InspectorViewController::refresh);
        editor->onRefreshInspector = [this] { inspector->refresh(); };
        window.resize(1100, 300);
        window.show();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        elsewhere->setFocus(Qt::TabFocusReason);
    }

    // A document of its own on `start`, its notices coming back as refreshes.
    void openProject(const Project& start)
    {
        editor->doc = std::make_unique<ProjectDocument>([this] { return now; });
        editor->doc->setInitialProject(start);
        QObject::connect(editor->doc.get(), &ProjectDocument::projectDidChange, inspector,
                         &InspectorViewController::refresh);
    }

    const Project& project() const { return editor->doc->project(); }
    const ProjectHistory& history() { return editor->doc->history(); }
    template <class Panel>
    Panel* select(InspectedItem::Kind kind, const UUID& id)
    {
        editor->selected = {InspectedItem{kind, id}};
        inspector->refresh();
        auto* panel = dynamic_cast<Panel*>(inspector->panel());
        EXPECT_NE(panel, nullptr);
        return panel;
    }
    // Types into a number control as a user does and presses Return.
    void type(QWidget* control, const QString& text)
    {
        control->setFocus(Qt::MouseFocusReason);
        QLineEdit* edit = qobject_cast<QLineEdit*>(control);
        if (!edit)
            edit = qobject_cast<QComboBox*>(control)->lineEdit();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(control, Qt::Key_Return);
        elsewhere->setFocus(Qt::TabFocusReason);
    }
    // One drag step of a number control, as the scrub reports it.
    static void drag(Scrubbable& control, double value)
    {
        control.setDoubleValue(value);
        if (control.onScrub)
            control.onScrub(value);
    }
    // A drag of a number control as the mouse makes it: a press on the
    // number, moves to heights above the press, the release.
    class MouseDrag {
    public:
        explicit MouseDrag(Scrubbable& control)
        {
            auto* box = dynamic_cast<ScrubbableComboBox*>(&control);
            target_ = box ? box->scrubArea() : dynamic_cast<QWidget*>(&control);
            send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
        }
        void moveTo(double height)
        {
            height_ = height;
            send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
        }
        void release() { send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton); }

    private:
        void send(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons)
        {
            const QPointF at(5, 200 - height_);
            QMouseEvent event(type, at, at, target_->mapToGlobal(at), button, buttons, Qt::NoModifier);
            QApplication::sendEvent(target_, &event);
        }
        QWidget* target_;
        double height_ = 0;
    };
    // Picks a preset from a combo box's menu; the action comes a turn later.
    static void pickPreset(ScrubbableComboBox* box, double preset)
    {
        const auto& presets = box->presets();
        const int index = int(std::find(presets.begin(), presets.end(), preset) - presets.begin());
        ASSERT_LT(index, int(presets.size()));
        box->setCurrentIndex(index);
        emit box->activated(index);
        QApplication::processEvents();
    }
};

} // namespace ravelmoss::testing

// The Edit menu's Cut, Copy and Paste, chosen with the mouse from the
// application's menu bar, act on the field the window's keyboard is in, are
// on only when that field can do them, and reach it also after the keyboard
// went to the menu bar on the way.

#include "Ravelmoss/controls/TimecodeField.h"
#include "Ravelmoss/document/AppDelegate.h"
#include "Ravelmoss/document/DocumentController.h"
#include "Ravelmoss/document/TextFieldCommands.h"
#include "Ravelmoss/document/tests/MenuFixtures.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ravelmoss {
namespace {

// A window with the application's menu bar and a column of fields.
struct FieldsWindow {
    DocumentController documents;
    AppDelegate delegate{documents};
    QMainWindow window;
    QVBoxLayout* column;

    FieldsWindow()
    {
        window.setMenuBar(delegate.makeMenuBar());
        auto* content = new QWidget;
        column = new QVBoxLayout(content);
        window.setCentralWidget(content);
        window.resize(400, 400);
    }
    template <typename Field>
    Field* add(Field* field)
    {
        column->addWidget(field);
        return field;
    }
    void show()
    {
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // After a menu: the window is active again, as the desktop leaves it
    // (the offscreen platform leaves the closed menu active).
    bool activeAgain()
    {
        if (QApplication::activeWindow() != &window)
            window.activateWindow();
        return testing::turnUntil([&] { return QApplication::activeWindow() == &window; });
    }
    // Which of Cut, Copy and Paste the Edit menu shows on.
    std::string itemsOn()
    {
        QMenu* edit = testing::openMenu(window.menuBar(), QStringLiteral("Edit"));
        if (!edit)
            return "(the menu did not open)";
        std::string on;
        for (const char* action : {"cut:", "copy:", "paste:"})
            if (QAction* item = testing::menuItem(edit, QString::fromUtf8(action)); item && item->isEnabled())
                on += action;
        QTest::keyClick(edit, Qt::Key_Escape);
        QTest::keyClick(window.menuBar(), Qt::Key_Escape);
        EXPECT_TRUE(testing::turnUntil([] { return QApplication::activePopupWidget() == nullptr; }));
        EXPECT_TRUE(activeAgain());
        return on;
    }
    // Chooses Edit ▸ `action` with the mouse; false when it is off.
    bool choose(const char* action)
    {
        QMenu* edit = testing::openMenu(window.menuBar(), QStringLiteral("Edit"));
        QAction* item = edit ? testing::menuItem(edit, QString::fromUtf8(action)) : nullptr;
        if (!item || !item->isEnabled()) {
            if (edit)
                QTest::keyClick(edit, Qt::Key_Escape);
            QTest::keyClick(window.menuBar(), Qt::Key_Escape);
            EXPECT_TRUE(testing::turnUntil([] { return QApplication::activePopupWidget() == nullptr; }));
            EXPECT_TRUE(activeAgain());
            return false;
        }
        const bool closed = testing::clickMenuItem(edit, item);
        return activeAgain() && closed;
    }
};

// A text field of any kind, as the rows below set it up and read it.
struct TextField {
    QWidget* widget;
    std::function<void(const QString& text, int selectFrom, int selectLength)> set;
    std::function<QString()> text;
};

// `focused`: the widget that takes the keyboard for it, when not the field.
TextField lineField(QLineEdit* line, QWidget* focused = nullptr)
{
    return {focused ? focused : line,
            [line](const QString& text, int from, int length) {
                line->setText(text);
                line->setSelection(from, length);
                if (length == 0)
                    line->setCursorPosition(text.size());
            },
            [line] { return line->text(); }};
}

TextField plainField(QPlainTextEdit* plain)
{
    return {plain,
            [plain](const QString& text, int from, int length) {
                plain->setPlainText(text);
                QTextCursor cursor = plain->textCursor();
                cursor.setPosition(from);
                cursor.setPosition(from + length, QTextCursor::KeepAnchor);
                if (length == 0)
                    cursor.movePosition(QTextCursor::End);
                plain->setTextCursor(cursor);
            },
            [plain] { return plain->toPlainText(); }};
}

// "Hello" with "ell" selected (or the insertion point at its end), "clip"
// on the clipboard: Copy takes the selection, Cut takes it away, Paste
// puts the clipboard in its place. A field that can't leaves all as it was.
TEST(TextFieldCommands, CutCopyAndPasteActOnTheFieldWithTheKeyboardWhenItCan)
{
    FieldsWindow f;
    auto* readOnly = new QLineEdit;
    readOnly->setReadOnly(true);
    auto* password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    auto* box = new QComboBox;
    box->setEditable(true);
    const TextField line = lineField(f.add(new QLineEdit));
    const TextField shown = lineField(f.add(readOnly));
    const TextField hidden = lineField(f.add(password));
    const TextField number = lineField(f.add(box)->lineEdit(), box);
    const TextField plain = plainField(f.add(new QPlainTextEdit));
    auto* button = f.add(new QPushButton(QStringLiteral("OK")));
    f.show();

    struct Case {
        const char* name;
        TextField field;
        bool selected;
        const char* clipboard; // null: nothing on it
        const char* on;        // the items on
        const char* cut;       // the text after Cut; null: Cut is off
        const char* pasted;    // the text after Paste; null: Paste is off
    };
    const Case cases[] = {
        {"a line field", line, true, "clip", "cut:copy:paste:", "Ho", "Hclipo"},
        {"a line field, nothing selected", line, false, "clip", "paste:", nullptr, "Helloclip"},
        {"a line field, nothing on the clipboard", line, true, nullptr, "cut:copy:", "Ho", nullptr},
        {"a line field, empty text on the clipboard", line, true, "", "cut:copy:", "Ho", nullptr},
        {"a field that can't be typed into", shown, true, "clip", "copy:", nullptr, nullptr},
        {"a password field", hidden, true, "clip", "paste:", nullptr, "Hclipo"},
        {"an editable list's field", number, true, "clip", "cut:copy:paste:", "Ho", "Hclipo"},
        {"a text view", plain, true, "clip", "cut:copy:paste:", "Ho", "Hclipo"},
        {"a button", {button, [](const QString&, int, int) {}, [] { return QStringLiteral("Hello"); }}, true, "clip",
         "", nullptr, nullptr},
    };
    QClipboard* clipboard = QApplication::clipboard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto prepare = [&] {
            c.field.set(QStringLiteral("Hello"), 1, c.selected ? 3 : 0);
            if (c.clipboard)
                clipboard->setText(QString::fromUtf8(c.clipboard));
            else
                clipboard->setMimeData(new QMimeData);
            c.field.widget->setFocus(Qt::OtherFocusReason);
        };
        prepare();
        EXPECT_EQ(f.itemsOn(), c.on);

        prepare();
        const bool copyOn = std::string(c.on).find("copy:") != std::string::npos;
        EXPECT_EQ(f.choose("copy:"), copyOn);
        if (copyOn) {
            EXPECT_EQ(clipboard->text().toStdString(), "ell");
        }

        prepare();
        EXPECT_EQ(f.choose("cut:"), c.cut != nullptr);
        EXPECT_EQ(c.field.text().toStdString(), c.cut ? c.cut : "Hello");
        if (c.cut) {
            EXPECT_EQ(clipboard->text().toStdString(), "ell");
        }

        prepare();
        EXPECT_EQ(f.choose("paste:"), c.pasted != nullptr);
        EXPECT_EQ(c.field.text().toStdString(), c.pasted ? c.pasted : "Hello");
        EXPECT_EQ(c.field.widget, f.window.focusWidget()) << "the field lost the keyboard";
    }
}

// The timecode field: Copy takes the time on screen, typed digits and all;
// Paste goes to a time, and leaves a text that is no time as it was. Cut is
// never on. The keyboard may go to the menu bar on the way (an arrow key
// moves from one menu to the next): the digits typed stay, and the command
// still reaches the field.
TEST(TextFieldCommands, TheTimecodeFieldCopiesTheTimeShownAndGoesToATimePasted)
{
    FieldsWindow f;
    auto* time = f.add(new TimecodeField);
    f.add(new QLineEdit);
    time->setFps(30);
    time->setCurrentFrame(1234);
    std::vector<std::int64_t> commits;
    time->onCommit = [&](std::int64_t frame) { commits.push_back(frame); };
    f.show();
    QClipboard* clipboard = QApplication::clipboard();

    time->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(time, "29");
    clipboard->setText(QStringLiteral("abc"));
    EXPECT_EQ(f.itemsOn(), "copy:paste:");
    ASSERT_TRUE(time->hasFocus());

    QMenu* file = testing::openMenu(f.window.menuBar(), QStringLiteral("File"));
    ASSERT_TRUE(file);
    QTest::keyClick(file, Qt::Key_Right);
    ASSERT_TRUE(testing::turnUntil(
        [&] { return QApplication::activePopupWidget() && QApplication::activePopupWidget() != file; }))
        << "the arrow key did not move along the menu bar";
    auto* edit = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(edit);
    QAction* copy = testing::menuItem(edit, QStringLiteral("copy:"));
    ASSERT_TRUE(copy && copy->isEnabled()) << "Copy is off once the menu bar had the keyboard";
    ASSERT_TRUE(testing::clickMenuItem(edit, copy));
    ASSERT_TRUE(f.activeAgain());
    EXPECT_EQ(clipboard->text().toStdString(), "00:29:04") << "the digits typed were dropped on the way";

    clipboard->setText(QStringLiteral("abc"));
    EXPECT_TRUE(f.choose("paste:")) << "a text that is no time";
    EXPECT_TRUE(commits.empty());
    EXPECT_EQ(time->displayString().toStdString(), "00:29:04");

    clipboard->setText(QStringLiteral("12.05"));
    EXPECT_TRUE(f.choose("paste:"));
    EXPECT_EQ(commits, std::vector<std::int64_t>{365});
    EXPECT_FALSE(time->hasFocus()) << "a time pasted ends the editing";
    EXPECT_EQ(f.itemsOn(), "") << "with no field at the keyboard";
}

} // namespace
} // namespace ravelmoss

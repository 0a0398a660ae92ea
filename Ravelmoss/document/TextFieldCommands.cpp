#include "Ravelmoss/document/TextFieldCommands.h"

#include "Ravelmoss/controls/TimecodeField.h"
#include "Ravelmoss/document/CommandResponder.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <optional>
#include <type_traits>

namespace ravelmoss {

namespace {

// Cut, Copy and Paste are the field's alone; Delete and Select All are the
// field's while one has the keyboard, and the window's otherwise.
enum class Command { cut, copy, paste, deleteSelection, selectAll };

std::optional<Command> commandNamed(const QString& action)
{
    if (action == QLatin1String("cut:"))
        return Command::cut;
    if (action == QLatin1String("copy:"))
        return Command::copy;
    if (action == QLatin1String("paste:"))
        return Command::paste;
    if (action == QLatin1String("delete:"))
        return Command::deleteSelection;
    if (action == QLatin1String("selectAll:"))
        return Command::selectAll;
    return std::nullopt;
}

bool belongsToFieldAlone(Command command)
{
    switch (command) {
    case Command::cut:
    case Command::copy:
    case Command::paste:
        return true;
    case Command::deleteSelection:
    case Command::selectAll:
        return false;
    }
    return false;
}

// Where the keyboard was when a menu bar took it (moving along the bar with
// the arrow keys): the field it goes back to when a command is chosen.
QPointer<QWidget>& keyboardBeforeMenuBar()
{
    static QPointer<QWidget> widget;
    return widget;
}

void followKeyboardIntoMenuBars()
{
    static bool following = false;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (following || !app)
        return;
    following = true;
    QObject::connect(app, &QApplication::focusChanged, app, [](QWidget* old, QWidget* now) {
        if (qobject_cast<QMenuBar*>(now) && old && !qobject_cast<QMenuBar*>(old))
            keyboardBeforeMenuBar() = old;
    });
}

// The widget `window`'s keys go to (or come back to, from its menu bar).
QWidget* keyboardOf(const QWidget* window)
{
    QWidget* focus = window ? window->focusWidget() : QApplication::focusWidget();
    if (qobject_cast<QMenuBar*>(focus)) {
        QWidget* before = keyboardBeforeMenuBar();
        focus = before && before->window() == focus->window() && before->isVisible() ? before : nullptr;
    }
    return focus;
}

// The field the keyboard is in: at most one member is set.
struct Field {
    QLineEdit* line = nullptr;
    QTextEdit* text = nullptr;
    QPlainTextEdit* plain = nullptr;
    TimecodeField* timecode = nullptr;
};

Field fieldAt(QWidget* focus)
{
    for (QWidget* widget = focus; widget; widget = widget->parentWidget()) {
        if (auto* line = qobject_cast<QLineEdit*>(widget))
            return {.line = line};
        // A number box or an editable list types into a line field of its own.
        if (auto* box = qobject_cast<QComboBox*>(widget))
            return {.line = box->lineEdit()};
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget))
            return {.line = spin->findChild<QLineEdit*>()};
        if (auto* text = qobject_cast<QTextEdit*>(widget))
            return {.text = text};
        if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
            return {.plain = plain};
        if (auto* timecode = qobject_cast<TimecodeField*>(widget))
            return {.timecode = timecode};
        if (widget->isWindow())
            break;
    }
    return {};
}

// What the text fields' own context menus allow. Fields that hide what is
// typed (passwords) give nothing away.
template <typename TextView>
bool textViewCan(const TextView& view, Command command)
{
    const bool selected = view.textCursor().hasSelection();
    switch (command) {
    case Command::cut: return selected && !view.isReadOnly();
    case Command::copy: return selected;
    case Command::paste: return view.canPaste();
    case Command::deleteSelection: return selected && !view.isReadOnly();
    case Command::selectAll: return !view.document()->isEmpty();
    }
    return false;
}

bool can(const Field& field, Command command)
{
    if (field.line) {
        const bool shown = field.line->echoMode() == QLineEdit::Normal;
        switch (command) {
        case Command::cut: return shown && field.line->hasSelectedText() && !field.line->isReadOnly();
        case Command::copy: return shown && field.line->hasSelectedText();
        case Command::paste: return !field.line->isReadOnly() && !QApplication::clipboard()->text().isEmpty();
        case Command::deleteSelection: return field.line->hasSelectedText() && !field.line->isReadOnly();
        case Command::selectAll: return !field.line->text().isEmpty();
        }
    }
    if (field.text)
        return textViewCan(*field.text, command);
    if (field.plain)
        return textViewCan(*field.plain, command);
    // The time shown is always there to copy; a paste that isn't a time is
    // refused with a beep, as typed.
    if (field.timecode)
        return command == Command::copy || command == Command::paste;
    return false;
}

// Whether the field takes the command before the window does: the field's
// own always, Delete and Select All where it has text to act on (the
// timecode field has none).
bool takes(const Field& field, Command command)
{
    return belongsToFieldAlone(command) || field.line || field.text || field.plain;
}

template <typename Target>
void perform(Target& target, Command command)
{
    switch (command) {
    case Command::cut: target.cut(); break;
    case Command::copy: target.copy(); break;
    case Command::paste: target.paste(); break;
    case Command::deleteSelection:
        if constexpr (std::is_same_v<Target, QLineEdit>) {
            target.del();
        } else {
            QTextCursor cursor = target.textCursor();
            cursor.removeSelectedText();
            target.setTextCursor(cursor);
        }
        break;
    case Command::selectAll: target.selectAll(); break;
    }
}

} // namespace

bool isTextFieldCommand(const QString& action)
{
    const auto command = commandNamed(action);
    return command && belongsToFieldAlone(*command);
}

bool textFieldTakes(const QString& action, const QWidget* window)
{
    const auto command = commandNamed(action);
    return command && takes(fieldAt(keyboardOf(window)), *command);
}

bool canPerformTextFieldCommand(const QString& action, const QWidget* window)
{
    const auto command = commandNamed(action);
    return command && can(fieldAt(keyboardOf(window)), *command);
}

bool performTextFieldCommand(const QString& action, QWidget* window)
{
    const auto command = commandNamed(action);
    if (!command)
        return false;
    const Field field = fieldAt(keyboardOf(window));
    if (!takes(field, *command) || !can(field, *command))
        return false;
    if (field.line)
        perform(*field.line, *command);
    else if (field.text)
        perform(*field.text, *command);
    else if (field.plain)
        perform(*field.plain, *command);
    else if (*command == Command::copy)
        field.timecode->copy();
    else if (*command == Command::paste)
        field.timecode->pasteTimecode();
    return true;
}

QWidget* menuOwnerWindow(const QMenu* menu)
{
    // A menu is a window of its own; its owner is the bar, or the menu, it
    // opens from.
    const QWidget* widget = menu;
    while (widget && widget->windowType() == Qt::Popup)
        widget = widget->parentWidget();
    return widget ? widget->window() : nullptr;
}

QWidget* menuOwnerWindow(const QAction* item)
{
    if (!item)
        return nullptr;
    for (QObject* object : item->associatedObjects()) {
        if (auto* menu = qobject_cast<QMenu*>(object)) {
            if (QWidget* window = menuOwnerWindow(menu))
                return window;
        } else if (auto* widget = qobject_cast<QWidget*>(object)) {
            return widget->window();
        }
    }
    return nullptr;
}

void validateTextFieldCommands(QMenuBar* bar)
{
    followKeyboardIntoMenuBars();
    for (QMenu* menu : bar->findChildren<QMenu*>()) {
        QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
            const QWidget* window = menuOwnerWindow(menu);
            // A window that handles no commands has nothing to give Delete
            // and Select All to when no field takes them.
            const bool responds = dynamic_cast<const CommandResponder*>(window) != nullptr;
            for (QAction* item : menu->actions()) {
                if (textFieldTakes(item->objectName(), window))
                    item->setEnabled(canPerformTextFieldCommand(item->objectName(), window));
                else if (commandNamed(item->objectName()) && !responds)
                    item->setEnabled(false);
            }
        });
    }
}

} // namespace ravelmoss

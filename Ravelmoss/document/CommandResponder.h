#pragma once

#include <QString>

class QAction;

namespace ravelmoss {

// A window that handles menu commands. The menu asks the window whose menu
// bar sent the command (the active one) first and the application after it,
// so a command goes to the project it concerns. Cut, Copy and Paste go to
// the window's text field instead (see TextFieldCommands).
class CommandResponder {
public:
    virtual ~CommandResponder() = default;
    // True when the command was handled here.
    virtual bool perform(const QString& action, QAction* sender) = 0;
};

} // namespace ravelmoss
